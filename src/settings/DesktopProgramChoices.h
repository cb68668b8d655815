#pragma once
// The programs seen capturing a microphone, in the order first seen, each with the user's choice
// whether it starts a desktop recording by itself (a program newly seen does). Kept in the
// settings as text, one program a line: "+name" records automatically, "-name" does not.
#include <QString>
#include <QStringList>

#include <vector>

class DesktopProgramChoices {
public:
    struct Program {
        QString name;
        bool automatic = true;
    };

    static DesktopProgramChoices FromText(const QString& text);
    QString ToText() const;

    // Adds a program not seen before (ticked); false when it is known already or has no name.
    bool Add(const QString& name);
    // Whether the program starts a recording by itself; true for one not seen yet.
    bool IsAutomatic(const QString& name) const;
    void SetAutomatic(const QString& name, bool automatic);
    const std::vector<Program>& Programs() const { return m_programs; }

private:
    Program* Find(const QString& name);
    const Program* Find(const QString& name) const;

    std::vector<Program> m_programs;
};

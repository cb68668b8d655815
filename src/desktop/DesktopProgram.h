#pragma once
// A program seen capturing from a microphone on the sound server: what a desktop call is named
// after, and whose own playback and microphone a recording of it takes.
#include <QString>
#include <QStringList>

#include <vector>

struct DesktopProgram {
    QString name;   // application.name; empty when the program gives none
    QString binary; // application.process.binary; empty when unknown
    QString source; // the name of the source its capture stream records from; empty while unknown

    // What the user sees it as: its name, else its binary.
    QString Label() const { return name.isEmpty() ? binary : name; }
};

// The same program: the same name, or where either has no name, the same binary (a program
// may play from another process than the one that captures).
inline bool SameProgram(const DesktopProgram& a, const DesktopProgram& b)
{
    if (!a.name.isEmpty() && !b.name.isEmpty())
        return a.name == b.name;
    return !a.binary.isEmpty() && a.binary == b.binary;
}

using DesktopPrograms = std::vector<DesktopProgram>;

// The labels of programs, in order, each once.
inline QStringList ProgramLabels(const DesktopPrograms& programs)
{
    QStringList labels;
    for (const DesktopProgram& program : programs)
        if (!labels.contains(program.Label()))
            labels << program.Label();
    return labels;
}

/*
 * Parses, looks up and writes back the per-program choices; names are compared exactly after
 * newlines become spaces, and FromText, Add and ToText keep the list in first-seen order.
 */
#include "settings/DesktopProgramChoices.h"

namespace {
constexpr QChar kAutomatic = u'+';
constexpr QChar kNotAutomatic = u'-';

// A name as it can stand on one line of the text.
QString OneLine(const QString& name)
{
    QString line = name;
    // Otherwise a name holding a newline would come back from ToText and FromText as two programs.
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    return line;
}
} // namespace

DesktopProgramChoices DesktopProgramChoices::FromText(const QString& text)
{
    DesktopProgramChoices choices;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        // A line needs its mark and a name, so "+" alone is skipped.
        if (line.size() < 2 || (line[0] != kAutomatic && line[0] != kNotAutomatic))
            continue; // not a line this class wrote
        const QString name = line.mid(1);
        // A repeated name keeps its first line: "+a\n-a" leaves a automatic.
        if (!choices.Find(name))
            choices.m_programs.push_back({name, line[0] == kAutomatic});
    }
    return choices;
}

QString DesktopProgramChoices::ToText() const
{
    QStringList lines;
    for (const Program& program : m_programs)
        lines << (program.automatic ? kAutomatic : kNotAutomatic) + program.name;
    // There is no trailing newline, and an empty list gives empty text.
    return lines.join(u'\n');
}

bool DesktopProgramChoices::Add(const QString& name)
{
    const QString line = OneLine(name);
    if (line.isEmpty() || Find(line))
        return false;
    m_programs.push_back({line, true});
    return true;
}

bool DesktopProgramChoices::IsAutomatic(const QString& name) const
{
    const Program* program = Find(OneLine(name));
    return !program || program->automatic;
}

void DesktopProgramChoices::SetAutomatic(const QString& name, bool automatic)
{
    // A name not in the list is not added here.
    if (Program* program = Find(OneLine(name)))
        program->automatic = automatic;
}

DesktopProgramChoices::Program* DesktopProgramChoices::Find(const QString& name)
{
    for (Program& program : m_programs)
        if (program.name == name)
            return &program;
    return nullptr;
}

const DesktopProgramChoices::Program* DesktopProgramChoices::Find(const QString& name) const
{
    return const_cast<DesktopProgramChoices*>(this)->Find(name);
}

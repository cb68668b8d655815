#include "settings/AutoStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/PlatformConstants.h"
#include "settings/SettingsConstants.h"

namespace {

// A path as one quoted argument of a desktop entry's Exec key: inside the quotes the characters
// ", `, $ and backslash take a backslash; the value itself escapes backslashes again, and % is doubled.
QString QuotedExec(const QString& path)
{
    QString quoted = "\"";
    for (QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    QString value;
    for (QChar c : quoted) {
        if (c == u'\\')
            value += QLatin1String("\\\\");
        else if (c == u'%')
            value += QLatin1String("%%");
        else
            value += c;
    }
    return value;
}

} // namespace

QString AutoStartEntryPath() { return Folders::ConfigHome() + "/autostart/" + kAutoStartName + ".desktop"; }

QString OldAutoStartEntryPath() { return Folders::ConfigHome() + "/autostart/" + kOldAutoStartName + ".desktop"; }

int EnableAutoStart()
{
    const QString entry = AutoStartEntryPath();
    if (!QDir().mkpath(QFileInfo(entry).absolutePath()))
        return 0;
    const QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty() || program.size() > kMaxExecutablePath || program.contains(u'\n') || program.contains(u'\r'))
        return 0;
    const QByteArray text = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=%1\n"
                                           "Exec=%2\n"
                                           "Icon=%3\n"
                                           "Terminal=false\n"
                                           "X-GNOME-Autostart-enabled=true\n")
                                .arg(QLatin1String(kProductName), QuotedExec(program), QLatin1String(kAutoStartIcon))
                                .toUtf8();
    QFile current(entry);
    const bool same = current.open(QIODevice::ReadOnly) && current.readAll() == text;
    current.close();
    if (!same && !AtomicFile::Write(entry, text))
        return 0;
    // The entry an older install left would start a second copy, or a program that is gone.
    if (QFileInfo::exists(OldAutoStartEntryPath()) && !QFile::remove(OldAutoStartEntryPath()))
        return 0;
    return 1;
}

int DisableAutoStart()
{
    bool removed = false;
    for (const QString& entry : {AutoStartEntryPath(), OldAutoStartEntryPath()})
        removed = QFile::remove(entry) || removed;
    return removed ? 1 : 0;
}

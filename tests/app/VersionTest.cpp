// `kestrel --version`: the real program prints its release and ends with status 0, without a
// display, a session bus or any of the user's folders; it makes no file and takes no lock.
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Version.h"

namespace {

// Every path under root, relative to it.
QStringList Contents(const QString& root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

} // namespace

TEST(KestrelVersion, PrintsTheReleaseAndEndsBeforeTheProgramStarts)
{
    const QString kestrel = qEnvironmentVariable("KESTREL_BINARY");
    ASSERT_FALSE(kestrel.isEmpty());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("runtime")));
    const QStringList before = Contents(home.path());

    // No display and no platform plugin named: were the application object made, Qt would end
    // the program with an error. No session bus either, and every folder Kestrel could write to
    // lies under the empty home.
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (inherited.contains(QLatin1String(name)))
            env.insert(QLatin1String(name), inherited.value(QLatin1String(name)));
    }
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + "/config");
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + "/data");
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + "/cache");
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + "/runtime");
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.path() + "/no-bus");

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.path());
    program.start(kestrel, {QStringLiteral("--version")});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput(), QByteArray("Kestrel ") + kVersion + "\n");
    EXPECT_EQ(program.readAllStandardError(), QByteArray());
    EXPECT_EQ(Contents(home.path()), before);
}

// Kestrel's application object when its single-instance lock cannot be made: the user is told
// why (the folder and the system's reason) and the program ends with a non-zero status, instead
// of ending silently as a second copy does.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/Application.h"
#include "app/MainWindowConstants.h"
#include "platform/SingleInstance.h"
#include "support/TestEnv.h"

namespace {

struct Outcome {
    int status = -1;
    QString text;
    MessageButtons buttons = MessageButtons::YesNo; // what no box of the lock asks
    MessageIcon icon = MessageIcon::NoIcon;
};

// Runs the application object with XDG_RUNTIME_DIR at folder, as uid (or as this user with -1).
Outcome RunApp(const QString& folder, int uid)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    auto& boxes = testenv::MessageBoxRecorder::Instance();
    boxes.Clear();
    Outcome outcome;
    if (uid < 0) {
        Application app;
        outcome.status = app.Run();
        const auto calls = boxes.Calls();
        if (calls.size() == 1) {
            outcome.text = calls[0].text;
            outcome.buttons = calls[0].buttons;
            outcome.icon = calls[0].icon;
        }
    } else {
        // Another user in a child process: the message comes back through a pipe.
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(99);
            Application app;
            const int status = app.Run();
            const auto calls = boxes.Calls();
            if (calls.size() == 1) {
                const QByteArray bytes = QByteArray::number(static_cast<int>(calls[0].buttons)) + " " +
                                         QByteArray::number(static_cast<int>(calls[0].icon)) + "\n" +
                                         calls[0].text.toUtf8();
                [[maybe_unused]] ssize_t n = ::write(pipeFds[1], bytes.constData(), size_t(bytes.size()));
            }
            ::_exit(status);
        }
        ::close(pipeFds[1]);
        QByteArray bytes;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, n);
        ::close(pipeFds[0]);
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const qsizetype newline = bytes.indexOf('\n');
        if (newline > 0) {
            const QList<QByteArray> kind = bytes.left(newline).split(' ');
            outcome.buttons = static_cast<MessageButtons>(kind.value(0).toInt());
            outcome.icon = static_cast<MessageIcon>(kind.value(1).toInt());
            outcome.text = QString::fromUtf8(bytes.mid(newline + 1));
        }
    }
    qputenv("XDG_RUNTIME_DIR", saved);
    boxes.Clear();
    return outcome;
}

} // namespace

TEST(AppLock, ALockThatCannotBeMadeIsReportedAndEndsWithAnError)
{
    // A runtime folder that cannot exist: its parent is a file.
    const QString file = testenv::Root() + "/not-a-folder";
    QFile(file).open(QIODevice::WriteOnly);
    const QString below = file + "/runtime";
    Outcome outcome = RunApp(below, -1);
    EXPECT_EQ(outcome.status, kExitLockFailed);
    EXPECT_TRUE(outcome.text.contains(below)) << outcome.text.toStdString();
    EXPECT_TRUE(outcome.text.contains(qt_error_string(ENOTDIR))) << outcome.text.toStdString();
    EXPECT_EQ(outcome.buttons, MessageButtons::Ok);
    EXPECT_EQ(outcome.icon, MessageIcon::Error);

    // A read-only runtime folder, for a user the folder's mode applies to.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a read-only folder binds only a user other than root";
    QTemporaryDir base(QDir::tempPath() + "/kestrel-ro-XXXXXX");
    ASSERT_TRUE(base.isValid());
    const QString readOnly = base.path() + "/runtime";
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
    outcome = RunApp(readOnly, 65534);
    EXPECT_EQ(outcome.status, kExitLockFailed);
    EXPECT_TRUE(outcome.text.contains(readOnly)) << outcome.text.toStdString();
    EXPECT_TRUE(outcome.text.contains(qt_error_string(EACCES))) << outcome.text.toStdString();
    EXPECT_EQ(outcome.buttons, MessageButtons::Ok);
    EXPECT_EQ(outcome.icon, MessageIcon::Error);
}

// A copy holds the lock but cannot be reached (hung, or on another bus; here the test holds the
// lock and offers no way in): a second start does not end in silence but tells the user, and ends
// with its own status.
TEST(AppLock, ASecondStartThatCannotReachTheRunningCopySaysSo)
{
    const QString folder = testenv::Root() + "/held-runtime";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    SingleInstance held(QString::fromLatin1(kSingleInstanceName));
    ASSERT_TRUE(held.Acquire());
    qputenv("XDG_RUNTIME_DIR", saved);

    const Outcome outcome = RunApp(folder, -1);
    EXPECT_EQ(outcome.status, kExitNotAnswering);
    EXPECT_TRUE(outcome.text.contains("already running but does not answer")) << outcome.text.toStdString();
    EXPECT_TRUE(outcome.text.contains(held.Path())) << outcome.text.toStdString();
    EXPECT_EQ(outcome.buttons, MessageButtons::Ok);
    EXPECT_EQ(outcome.icon, MessageIcon::Warning);
}

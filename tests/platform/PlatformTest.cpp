#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>

#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/ThreadName.h"
#include "support/TestEnv.h"

TEST(MessageBoxHook, CapturesCallsFromAnyThreadAndAnswers)
{
    auto& recorder = testenv::MessageBoxRecorder::Instance();
    recorder.Clear();
    recorder.SetAnswer(MessageAnswer::No);
    QObject owner;
    MessageAnswer answer = MessageAnswer::Ok;
    std::thread([&] {
        answer = ShowMessageBox(&owner, "Text", "Kestrel", MessageButtons::YesNo, MessageIcon::Question);
    }).join();
    EXPECT_EQ(answer, MessageAnswer::No);
    // Without buttons and icon: OK alone, no icon.
    EXPECT_EQ(ShowMessageBox(nullptr, "Plain", "Kestrel"), MessageAnswer::No);
    auto calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].owner, &owner);
    EXPECT_EQ(calls[0].caption, "Kestrel");
    EXPECT_EQ(calls[0].text, "Text");
    EXPECT_EQ(calls[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(calls[0].icon, MessageIcon::Question);
    EXPECT_EQ(calls[1].owner, nullptr);
    EXPECT_EQ(calls[1].buttons, MessageButtons::Ok);
    EXPECT_EQ(calls[1].icon, MessageIcon::NoIcon);
    recorder.Clear();
}

TEST(Folders, FollowTheXdgVariables)
{
    const QString root = testenv::Root();
    EXPECT_EQ(Folders::AppData(), root + "/data/Morvex");
    EXPECT_EQ(Folders::AppConfig(), root + "/config/Morvex");
    EXPECT_EQ(Folders::DefaultRecordings(), root + "/Documents/Morvex");
    EXPECT_EQ(Folders::RuntimeDir(), root + "/runtime");
    qputenv("XDG_DATA_HOME", "relative/path"); // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(Folders::DataHome(), root + "/.local/share");
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    EXPECT_TRUE(Folders::Ensure(Folders::AppData()));
    EXPECT_TRUE(QDir(Folders::AppData()).exists());
}

#include "platform/SingleInstance.h"

TEST(SingleInstance, SecondCopyIsRefusedAndALeftoverLockIsTakenOver)
{
    SingleInstance first("KESTREL_CALLRECORDER");
    ASSERT_TRUE(first.Acquire());
    EXPECT_TRUE(first.Path().startsWith(testenv::Root() + "/runtime/"));
    SingleInstance second("KESTREL_CALLRECORDER");
    EXPECT_FALSE(second.Acquire());

    // A lock left behind by a copy that died (its process no longer exists) does not count.
    QFile stale(testenv::Root() + "/runtime/KESTREL_STALE.lock");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("999999\nkestrel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    SingleInstance after("KESTREL_STALE");
    EXPECT_TRUE(after.Acquire());
}

#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Without $XDG_RUNTIME_DIR the lock lies in the shared temporary folder: a copy run by another
// user is not locked out by ours (nor by one of ours that was killed and left its file).
TEST(SingleInstance, WithoutARuntimeFolderEachUserHasTheirOwnLock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a copy as another user needs root";
    constexpr uid_t kOtherUser = 65534;
    QTemporaryDir base(QDir::tempPath() + "/kestrel-shared-XXXXXX");
    ASSERT_TRUE(base.isValid());
    const QString shared = base.path() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0); // as /tmp: sticky, open to all
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(shared));

    SingleInstance mine("KESTREL_CALLRECORDER");
    ASSERT_TRUE(mine.Acquire());
    EXPECT_EQ(QFileInfo(mine.Path()).absolutePath(), QFileInfo(shared).absoluteFilePath());

    // The other user's copy, twice: once while ours runs, once more after that copy was killed.
    for (int run = 0; run < 2; ++run) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
                ::_exit(3);
            SingleInstance theirs("KESTREL_CALLRECORDER");
            ::_exit(theirs.Acquire() ? 0 : theirs.Failed() ? 2 : 1); // ends without unlocking
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << run << " (1: refused, 2: lock not made, 3: no such user)";
    }
    // Our own second copy is still refused.
    SingleInstance second("KESTREL_CALLRECORDER");
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.Failed());

    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("TMPDIR", tmp);
}

// A thread's name as top and perf show it: kept whole up to 15 bytes, cut there beyond (the
// system refuses a longer name outright).
TEST(ThreadName, NamesTheCallingThread)
{
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {{"mixer", "mixer"}, {"history write", "history write"}, {"a-name-of-twenty-one", "a-name-of-twent"}};
    for (const auto& c : cases) {
        std::string shown;
        std::thread([&] {
            NameThisThread(c.given);
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            shown = name;
        }).join();
        EXPECT_EQ(shown, c.shown) << c.given;
    }
}

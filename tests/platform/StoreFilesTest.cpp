// The files Kestrel keeps personal data in, on a real file system: the modes they are created
// with and keep, a store file that is a symbolic link, and temporary files left by saves that a
// crash cut short. Both stores (history and settings) are driven the way the program drives them.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio/AudioConstants.h"
#include "audio/Mp3File.h"
#include "history/HistoryStore.h"
#include "platform/AtomicFile.h"
#include "settings/RegistryFile.h"
#include "settings/SettingsConstants.h"
#include "support/TestEnv.h"

namespace {

struct Store {
    const char* label;
    const char* fileName;
    // Opens the store at path and saves one change whose text is marker.
    std::function<void(const QString& path, const QString& marker)> openAndSave;
    QByteArray validContent;
};

const Store kStores[] = {
    {"history", "record.xml",
     [](const QString& path, const QString& marker) {
         HistoryStore store;
         store.Open(path);
         HistoryRecord record;
         record.name = marker;
         record.time = "1";
         ASSERT_TRUE(store.Add(record));
     },
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><morvex><list/></morvex>"},
    {"settings", "registry.reg",
     [](const QString& path, const QString& marker) {
         RegistryFile file;
         file.Load(path);
         file.Set("software\\Morvex\\config", "marker", REG_SZ, RegistryFile::TextBytes(marker));
         ASSERT_TRUE(file.Save());
     },
     "Windows Registry Editor Version 5.00\n\n[software\\Morvex\\config]\n\"x\"=dword:00000001\n"},
};

class StoreFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testenv::Root() + "/stores";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // A common umask: files would be readable by everyone unless created private.
        oldMask = ::umask(022);
    }
    void TearDown() override { ::umask(oldMask); }
    static unsigned Mode(const QString& path)
    {
        struct stat st { };
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString folder;
    mode_t oldMask = 022;
};

} // namespace

TEST_F(StoreFilesTest, NewFilesArePrivateAndASaveKeepsTheModeItFinds)
{
    for (const Store& store : kStores) {
        SCOPED_TRACE(store.label);
        const QString path = folder + "/" + store.fileName;
        QFile::remove(path);
        store.openAndSave(path, "first");
        EXPECT_EQ(Mode(path), 0600u);

        for (const unsigned mode : {0600u, 0640u}) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
            const QString marker = "mode " + QString::number(mode, 8);
            store.openAndSave(path, marker);
            EXPECT_EQ(Mode(path), mode);
            EXPECT_TRUE(Read(path).contains(marker.toUtf8()));
        }
    }

    // Recordings as well.
    Mp3File mp3;
    const QString recording = folder + "/call.mp3";
    ASSERT_TRUE(mp3.Open(ChannelMode::Mono, recording, 16000, 32));
    EXPECT_TRUE(mp3.Close());
    EXPECT_EQ(Mode(recording), 0600u);
}

// A store file kept in a dotfiles folder behind a relative link: saves reach the target and the
// link stays a link; nothing is left beside either.
TEST_F(StoreFilesTest, AStoreFileThatIsALinkStaysALink)
{
    QDir().mkpath(folder + "/dotfiles");
    QDir().mkpath(folder + "/app");
    for (const Store& store : kStores) {
        SCOPED_TRACE(store.label);
        const QString target = folder + "/dotfiles/" + store.fileName;
        const QString link = folder + "/app/" + store.fileName;
        Write(target, store.validContent);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link("../dotfiles/" + QString(store.fileName), link));

        store.openAndSave(link, "through the link");
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(Read(target).contains("through the link"));
        EXPECT_EQ(Mode(target), 0600u);
        store.openAndSave(link, "second save");
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(Read(target).contains("second save"));
        EXPECT_EQ(QDir(folder + "/app").entryList(QDir::Files | QDir::System), QStringList{store.fileName});
        EXPECT_EQ(QDir(folder + "/dotfiles").entryList(QDir::Files), QStringList{store.fileName});
        QFile::remove(link);
        QFile::remove(target);
    }
}

// Temporary files of saves cut short by a crash are removed when the store opens; those of a
// process that still runs, and other files, are left alone.
TEST_F(StoreFilesTest, LeftoversOfInterruptedSavesAreRemovedAtOpen)
{
    // A process id that surely belongs to no process: one that has ended.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const QString dead = QString::number(child);
    const QString running = QString::number(::getppid());

    for (const Store& store : kStores) {
        SCOPED_TRACE(store.label);
        const QString path = folder + "/" + store.fileName;
        Write(path, store.validContent);
        const QString name = store.fileName;
        const QStringList stale = {name + ".tmp-" + dead + "-0", name + ".tmp-" + dead + "-17", name + ".tmp-junk"};
        const QStringList kept = {name + ".tmp-" + running + "-3", name + ".unreadable-20240101000000",
                                  "other" + name + ".tmp-" + dead + "-0"};
        for (const QString& file : stale + kept)
            Write(folder + "/" + file, QByteArray(1000, 'x'));

        store.openAndSave(path, "after a crash");
        for (const QString& file : stale)
            EXPECT_FALSE(QFile::exists(folder + "/" + file)) << file.toStdString();
        for (const QString& file : kept)
            EXPECT_TRUE(QFile::exists(folder + "/" + file)) << file.toStdString();
        EXPECT_TRUE(Read(path).contains("after a crash"));
    }
}

// A store file kept behind a relative link whose target does not exist yet: the first save
// creates the target where the link points from its own folder, wherever Kestrel was started from.
TEST_F(StoreFilesTest, ARelativeLinkToAMissingStoreFileIsFollowedFromTheLinksFolder)
{
    QDir().mkpath(folder + "/dotfiles");
    QDir().mkpath(folder + "/app");
    // From the working folder, the link's text leads to elsewhere/dotfiles.
    QDir().mkpath(folder + "/elsewhere/dotfiles");
    QDir().mkpath(folder + "/elsewhere/started-here");
    const QString savedCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder + "/elsewhere/started-here"));
    for (const Store& store : kStores) {
        SCOPED_TRACE(store.label);
        const QString target = folder + "/dotfiles/" + store.fileName;
        const QString link = folder + "/app/" + store.fileName;
        ASSERT_TRUE(QFile::link("../dotfiles/" + QString(store.fileName), link));
        store.openAndSave(link, "first save");
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(Read(target).contains("first save"));
        EXPECT_TRUE(QDir(folder + "/elsewhere/dotfiles").isEmpty());
        QFile::remove(link);
        QFile::remove(target);
    }
    QDir::setCurrent(savedCwd);
}

// Something other than a regular file where a store file should be (a named pipe nobody writes
// to, a folder) is never opened: the store starts empty at once, the user is told what is there,
// and the first save moves it aside and writes a regular file in its place. A pipe that was
// opened would block here for good; the alarm turns that into a failure instead of a hang.
TEST_F(StoreFilesTest, AStoreFileThatIsNotARegularFileIsToldAndMovedAside)
{
    struct Kind {
        const char* words;
        std::function<bool(const QString&)> make;
    };
    const Kind kinds[] = {
        {"a named pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; }},
        {"a folder", [](const QString& path) { return QDir().mkdir(path); }},
    };
    auto& boxes = testenv::MessageBoxRecorder::Instance();
    for (const Store& store : kStores) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(store.label) + " as " + kind.words);
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            const QString path = folder + "/" + store.fileName;
            ASSERT_TRUE(kind.make(path));
            boxes.Clear();
            ::alarm(60);
            store.openAndSave(path, "fresh");
            ::alarm(0);

            const auto calls = boxes.Calls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_TRUE(calls[0].text.contains(path)) << calls[0].text.toStdString();
            EXPECT_TRUE(calls[0].text.contains(kind.words)) << calls[0].text.toStdString();
            EXPECT_TRUE(QFileInfo(path).isFile());
            EXPECT_EQ(Mode(path), 0600u); // a new file's mode, not the pipe's
            EXPECT_TRUE(Read(path).contains("fresh"));
            const QStringList aside = QDir(folder).entryList({QString(store.fileName) + ".unreadable-*"},
                                                             QDir::AllEntries | QDir::System | QDir::Hidden);
            EXPECT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
        }
    }
    boxes.Clear();
}

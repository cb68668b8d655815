// The history's writer thread and background load over real files: changes made while a write
// or the load is under way, changes that change nothing, and the two ways a file is read.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "history/HistoryFile.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"

namespace {

constexpr auto kGateTimeout = std::chrono::seconds(60);

// Holds the first thread that passes until the test opens it; later passes go straight through.
class Gate {
public:
    void Pass()
    {
        std::unique_lock lock(m_lock);
        if (m_passed++ > 0)
            return;
        m_changed.notify_all();
        m_changed.wait_for(lock, kGateTimeout, [this] { return m_open; });
    }
    bool WaitHeld()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, kGateTimeout, [this] { return m_passed > 0; });
    }
    void Open()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_passed = 0;
    bool m_open = false;
};

HistoryRecord Record(const QString& name, const QString& time)
{
    HistoryRecord r;
    r.name = name;
    r.time = time;
    r.file = "/home/ann/Documents/Morvex/" + name + ".mp3";
    r.type = RecordIncoming;
    r.duration = 12;
    return r;
}

// The messages logged while it lives (HistoryFile::Load logs on the calling thread).
class LogCapture {
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::Handle)) { Text().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QString& Text()
    {
        static QString text;
        return text;
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text) { Text() += text + u'\n'; }
    QtMessageHandler m_previous;
};

class HistoryWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(Folders::AppData()).removeRecursively();
        Folders::Ensure(Folders::AppData());
        path = Folders::AppData() + "/record.xml";
    }
    QByteArray ReadFile() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Each entry in the file as "name:new".
    QStringList EntriesInFile() const
    {
        pugi::xml_document doc;
        const QByteArray bytes = ReadFile();
        EXPECT_TRUE(doc.load_buffer(bytes.constData(), size_t(bytes.size())));
        QStringList entries;
        for (pugi::xml_node n : doc.child("morvex").child("list").children())
            entries << QString::fromUtf8(n.child("name").text().get()) + ":" + n.child("new").text().get();
        return entries;
    }
    static QStringList Names(const std::vector<HistoryRecord>& records)
    {
        QStringList names;
        for (const HistoryRecord& r : records)
            names << r.name;
        return names;
    }
    void WriteHistory(const QStringList& names)
    {
        HistoryStore store;
        store.Open(path);
        for (int i = 0; i < names.size(); ++i)
            ASSERT_TRUE(store.Add(Record(names[i], QString::number(100 + i))));
    }
    QString path;
};

} // namespace

// The writer takes what is there when it starts; whatever changes while it writes is written by
// the next write, all of it at once.
TEST_F(HistoryWriterTest, ChangesMadeWhileTheWriterIsBusyAreWrittenTogetherAfterIt)
{
    HistoryStore store;
    Gate gate;
    store.SetWriteGate([&] { gate.Pass(); });
    store.Open(path);
    ASSERT_TRUE(store.Add(Record("ann", "1")));
    ASSERT_TRUE(gate.WaitHeld());

    ASSERT_TRUE(store.Add(Record("bob", "2")));
    ASSERT_TRUE(store.MarkPlayed("ann", "1"));
    ASSERT_TRUE(store.Add(Record("cy", "3")));
    ASSERT_TRUE(store.Remove("CY", "3"));
    gate.Open();

    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(EntriesInFile(), (QStringList{"ann:false", "bob:true"}));
    EXPECT_EQ(store.Writes(), 2);
    EXPECT_TRUE(store.EntriesKept());
}

// Nothing is written for what changes nothing, reading included: opening and reading a history
// writes nothing, and the file stays byte for byte what it was.
TEST_F(HistoryWriterTest, ChangesThatChangeNothingWriteNothing)
{
    WriteHistory({"ann", "bob"});
    const QByteArray before = ReadFile();
    HistoryStore store;
    store.Open(path);
    ASSERT_TRUE(store.MarkPlayed("ann", "100"));
    ASSERT_TRUE(store.Flush());
    ASSERT_EQ(store.Writes(), 1);
    const QByteArray played = ReadFile();
    ASSERT_NE(played, before);

    struct Case {
        const char* label;
        std::function<bool(HistoryStore&)> change;
        bool answer;
    } cases[] = {
        {"marking a played entry played", [](HistoryStore& s) { return s.MarkPlayed("ANN", "100"); }, true},
        {"marking a missing entry", [](HistoryStore& s) { return s.MarkPlayed("ann", "101"); }, false},
        {"removing a missing entry", [](HistoryStore& s) { return s.Remove("nobody", "100"); }, false},
        {"adding an entry there is", [](HistoryStore& s) { return s.Add(Record("Bob", "101")); }, false},
        {"reading every entry", [](HistoryStore& s) { return s.Records().size() == 2; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.change(store), c.answer);
        EXPECT_TRUE(store.Flush());
        EXPECT_EQ(store.Writes(), 1);
        EXPECT_EQ(ReadFile(), played);
    }

    HistoryStore reader;
    reader.Open(path);
    EXPECT_EQ(Names(reader.Records()), (QStringList{"ann", "bob"}));
    EXPECT_TRUE(reader.Flush());
    EXPECT_EQ(reader.Writes(), 0);
}

// A call that ends while the history loads gets its entry after the loaded ones, once, and the
// file holds them all.
TEST_F(HistoryWriterTest, EntriesAddedWhileTheFileLoadsComeAfterTheLoadedOnes)
{
    WriteHistory({"ann", "bob"});
    HistoryStore store;
    Gate gate;
    std::atomic<int> loadedCalls{0};
    store.SetLoadGate([&] { gate.Pass(); });
    store.OpenInBackground(path, [&] { ++loadedCalls; });
    ASSERT_TRUE(gate.WaitHeld());
    EXPECT_FALSE(store.Loaded());
    EXPECT_TRUE(store.Add(Record("cy", "7")));
    EXPECT_TRUE(store.Add(Record("BOB", "101"))); // in the file, which is not read yet
    EXPECT_FALSE(store.Add(Record("cy", "7")));
    gate.Open();

    store.WaitLoaded();
    for (int waited = 0; loadedCalls.load() == 0 && waited < 60000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(loadedCalls.load(), 1);
    EXPECT_EQ(Names(store.Records()), (QStringList{"ann", "bob", "cy"}));
    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(EntriesInFile(), (QStringList{"ann:true", "bob:true", "cy:true"}));
}

// What Kestrel writes is read back by its own scanner exactly as the full XML parse reads it, and
// both give the same bytes when written again. Texts the scanner does not take on (escapes the
// writer never makes, control characters) go through the full parse.
TEST_F(HistoryWriterTest, KestrelsOwnLayoutReadsAsTheFullParseDoes)
{
    struct Case {
        const char* label;
        HistoryRecord record;
        bool ownLayout;
    };
    const auto with = [](auto change) {
        HistoryRecord r = Record("ann", "1");
        change(r);
        return r;
    };
    const Case cases[] = {
        {"plain", Record("ann", "1"), true},
        {"markup in every text", with([](HistoryRecord& r) {
             r.name = "a&b <c> d";
             r.note = "x<y & z>";
         }),
         true},
        {"non-ASCII", with([](HistoryRecord& r) { r.name = QString::fromUtf8("Zo\xC3\xAB \xE2\x82\xAC"); }), true},
        {"line breaks and blanks", with([](HistoryRecord& r) {
             r.note = "one\r\ntwo\nthree\r";
             r.file = " ";
         }),
         true},
        {"empty texts and extreme numbers", with([](HistoryRecord& r) {
             r.name.clear();
             r.file.clear();
             r.duration = -2147483647 - 1;
             r.type = 2147483647;
             r.isNew = false;
         }),
         true},
        {"quotes", with([](HistoryRecord& r) { r.note = "\"it's\""; }), true},
        {"a control character", with([](HistoryRecord& r) { r.note = QString("bell") + QChar(7); }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(path);
        {
            HistoryStore store;
            store.Open(path);
            ASSERT_TRUE(store.Add(c.record));
            ASSERT_TRUE(store.Add(Record("bob", "2")));
        }
        const QByteArray bytes = ReadFile();
        HistoryFile::Content own, parsed;
        EXPECT_EQ(HistoryFile::ReadOwnLayout(bytes, own), c.ownLayout);
        ASSERT_TRUE(HistoryFile::ReadParsed(bytes, parsed));
        ASSERT_EQ(parsed.entries.size(), 2u);
        const HistoryRecord& read = parsed.entries[0]->record;
        EXPECT_EQ(read.name, c.record.name);
        EXPECT_EQ(read.time, c.record.time);
        EXPECT_EQ(read.file, c.record.file);
        EXPECT_EQ(read.type, c.record.type);
        EXPECT_EQ(read.duration, c.record.duration);
        EXPECT_EQ(read.isNew, c.record.isNew);
        EXPECT_EQ(read.note, c.record.note);
        EXPECT_EQ(HistoryFile::Bytes(parsed), bytes);
        if (!c.ownLayout)
            continue;
        ASSERT_EQ(own.entries.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const HistoryRecord& a = own.entries[i]->record;
            const HistoryRecord& b = parsed.entries[i]->record;
            EXPECT_EQ(std::tie(a.name, a.time, a.file, a.type, a.duration, a.isNew, a.note),
                      std::tie(b.name, b.time, b.file, b.type, b.duration, b.isNew, b.note));
            EXPECT_EQ(own.entries[i]->element, parsed.entries[i]->element);
        }
        EXPECT_EQ(HistoryFile::Bytes(own), bytes);
    }
}

// The file is read in blocks as it is scanned, never whole beside its entries: an entry across the
// end of a block or longer than one reads as it does from the whole bytes, a file that leaves
// Kestrel's own layout only far into it goes through the full parse from its start, and one cut
// short in the middle of an entry is unreadable.
TEST_F(HistoryWriterTest, AFileReadInBlocksLoadsAsItsWholeBytes)
{
    HistoryFile::Content written = HistoryFile::NewContent();
    for (int i = 0; i < 6000; ++i) {
        HistoryRecord r = Record("partner" + QString::number(i % 7), QString::number(1700000000 + i));
        if (i == 3000)
            r.note = QString(600 * 1024, u'n');
        written.entries.push_back(HistoryFile::Made(r, "rec" + QByteArray::number(i)));
    }
    const QByteArray own = HistoryFile::Bytes(written);
    QByteArray foreign = own;
    foreign.insert(foreign.lastIndexOf("</list>"), "<!-- kept -->");
    const QByteArray marker = "is not in Kestrel's own layout";

    struct Case {
        const char* label;
        QByteArray bytes;
        HistoryFile::LoadResult result;
        size_t entries;
        bool fullParse;
    };
    const Case cases[] = {
        {"own layout", own, HistoryFile::LoadResult::Loaded, 6000, false},
        {"a comment at the end", foreign, HistoryFile::LoadResult::Loaded, 6000, true},
        {"cut short", own.left(own.size() * 2 / 3), HistoryFile::LoadResult::Unreadable, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        }
        LogCapture log;
        HistoryFile::Content content;
        ASSERT_EQ(HistoryFile::Load(path, content), c.result);
        EXPECT_EQ(LogCapture::Text().contains(QString::fromLatin1(marker)), c.fullParse);
        ASSERT_EQ(content.entries.size(), c.entries);
        if (c.result != HistoryFile::LoadResult::Loaded)
            continue;
        EXPECT_EQ(content.entries[3000]->record.note.size(), 600 * 1024);
        EXPECT_EQ(HistoryFile::Bytes(content), c.bytes);
    }
}

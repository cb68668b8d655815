// The history store over real files in the test's own data folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cerrno>

#include "history/HistoryStore.h"
#include "platform/Folders.h"

namespace {

// Each test starts from an emptied application data folder with path naming record.xml inside it.
// Tests write that file by hand with WriteFile and check it with ReadFile and EntriesInFile.
class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Removing the whole folder first keeps any file, moved-aside copy or temporary left by an
        // earlier test out of the directory listings counted below.
        QDir(Folders::AppData()).removeRecursively();
        Folders::Ensure(Folders::AppData());
        // Only the path is set here. The file itself is not created, so a test that opens the
        // store without calling WriteFile sees no file.
        path = Folders::AppData() + "/record.xml";
    }
    void WriteFile(const QByteArray& bytes)
    {
        QFile file(path);
        // An ASSERT inside a void helper returns only from this helper. The calling test goes on,
        // so a failed open shows up as this failure plus whatever the later checks find.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray ReadFile() const
    {
        QFile file(path);
        // A missing or unreadable file gives empty bytes rather than a failure, so byte
        // comparisons see an empty array when nothing was written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // As the history window reads them at start-up, then one by one.
    std::vector<HistoryRecord> LoadAll(HistoryStore& store)
    {
        // Records() is the read of all entries at once. The loop then reads each index through
        // GetRecord and checks that both ways agree on name and time.
        std::vector<HistoryRecord> records = store.Records();
        // qMax turns GetCount's -1, which a store without a document returns, into 0. So an
        // unopened store must give an empty vector.
        EXPECT_EQ(int(records.size()), qMax(store.GetCount(), 0));
        for (int i = 0; i < int(records.size()); ++i) {
            HistoryRecord one;
            EXPECT_TRUE(store.GetRecord(i, one));
            EXPECT_EQ(one.name, records[size_t(i)].name);
            EXPECT_EQ(one.time, records[size_t(i)].time);
        }
        return records;
    }
    // Builds an outgoing record with duration 65 and a file path made from the name, so "ann"
    // gives ".../ann.mp3". The exact bytes expected at 351 depend on these values.
    static HistoryRecord Record(const QString& name, const QString& time)
    {
        HistoryRecord r;
        r.name = name;
        r.time = time;
        r.file = "/home/ann/Documents/Morvex/" + name + ".mp3";
        r.type = RecordOutgoing;
        r.duration = 65;
        return r;
    }
    QStringList EntriesInFile() const
    {
        // pugixml parses the saved file separately from the store, so these checks see what is on
        // disk rather than what the store holds in memory.
        pugi::xml_document doc;
        const QByteArray bytes = ReadFile();
        EXPECT_TRUE(doc.load_buffer(bytes.constData(), size_t(bytes.size())));
        QStringList names;
        // Every child of morvex/list counts as an entry whatever its element name. An entry
        // without a name element adds an empty string.
        for (pugi::xml_node n : doc.child("morvex").child("list").children())
            names << QString::fromUtf8(n.child("name").text().get());
        return names;
    }
    QString path;
};

// Puts entries inside the declaration and the morvex/list root that the store writes itself, so
// hand-written entries sit in the layout the store reads.
QByteArray Wrap(const QByteArray& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><morvex><list>" + entries + "</list></morvex>";
}

} // namespace

TEST_F(HistoryTest, NoFileStartsEmptyAndTheFirstAddWritesTheWholeLayout)
{
    HistoryStore store;
    // A fixed clock at 2012-03-03 14:05:09 UTC makes the element name predictable: rec followed by
    // yyyyMMddhhmmss, here rec20120303140509.
    store.SetClock([] { return QDateTime(QDate(2012, 3, 3), QTime(14, 5, 9), Qt::UTC); });
    store.Open(path);
    EXPECT_EQ(store.GetCount(), 0);
    // Opening a missing file creates nothing. The file appears only when the first change is
    // saved.
    EXPECT_FALSE(QFile::exists(path));

    HistoryRecord record = Record("ann", "1330783509");
    record.note = "first line\r\nsecond & <third>";
    ASSERT_TRUE(store.Add(record));
    ASSERT_TRUE(store.Flush());
    // The file is compared byte for byte. There is no whitespace between elements, type is 2 for
    // RecordOutgoing, new is true for an added record, and the note's ampersand and angle brackets
    // are escaped. The CR LF pair is written as the letters shown, which the reopened store reads
    // back as CR LF at 370.
    EXPECT_EQ(ReadFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"
                          "<morvex><list><rec20120303140509>"
                          "<name>ann</name><time>1330783509</time><file>/home/ann/Documents/Morvex/ann.mp3</file>"
                          "<type>2</type><duration>65</duration><new>true</new>"
                          "<note>first linealineddsecond &amp; &lt;third&gt;</note>"
                          "</rec20120303140509></list></morvex>");

    // Entries added within the same second get names of their own; none replaces another.
    ASSERT_TRUE(store.Add(Record("bob", "1330783510")));
    // bob and cy are added under the same clock second as ann, so their element names get the
    // suffixes _2 and _3, with ann's plain name counted as the first.
    ASSERT_TRUE(store.Add(Record("cy", "1330783511")));
    ASSERT_TRUE(store.Flush());
    const QByteArray bytes = ReadFile();
    EXPECT_TRUE(bytes.contains("<rec20120303140509_2><name>bob</name>")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("<rec20120303140509_3><name>cy</name>")) << bytes.constData();

    // A second store on the same path reads only the file, so everything it checks must have been
    // saved by Flush.
    HistoryStore reopened;
    reopened.Open(path);
    const auto records = LoadAll(reopened);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].note, "first line\r\nsecond & <third>");
    EXPECT_EQ(records[0].file, record.file);
    EXPECT_EQ(records[0].type, RecordOutgoing);
    EXPECT_EQ(records[0].duration, 65);
    EXPECT_TRUE(records[0].isNew);
    EXPECT_EQ(records[1].name, "bob");
    EXPECT_EQ(records[2].name, "cy");
}

// Hand-written files: what each entry loads as, and what the reads leave in the file after the
// next save.
TEST_F(HistoryTest, LoadsHandWrittenEntries)
{
    // The four entries have different element names (rec1, entry, zzz, rec4), so entries are taken
    // by position, not by name. b has an empty type and a self-closed duration, c has a type with
    // trailing letters and a duration with a leading space, and rec4 has no children.
    WriteFile(Wrap("<rec1><name>a</name><time>1</time><file>/f/a.mp3</file><type>1</type><duration>12</duration>"
                   "<new>TRUE</new><note>x</note></rec1>"
                   "<entry><name>b</name><time>2</time><type></type><duration/><new>yes</new>"
                   "<note>one alinedd two\xC3\xA9</note></entry>"
                   "<zzz><name>c</name><time>3</time><type>2abc</type><duration> -7</duration><new>False</new></zzz>"
                   "<rec4/>"));
    HistoryStore store;
    store.Open(path);
    ASSERT_EQ(store.GetCount(), 4);
    const auto r = LoadAll(store);
    ASSERT_EQ(r.size(), 4u);

    struct Row {
        const char* name;
        int type;
        int duration;
        bool isNew;
        QString note;
    };
    // Expected reads: new is true only for "true" in any letter case, so "yes" and "False" give
    // false. Empty or missing numbers read as 0, "2abc" reads as 2 and " -7" as -7. The letters in
    // b's note read back as CR LF.
    const Row rows[] = {
        {"a", 1, 12, true, "x"},
        {"b", 0, 0, false, QString::fromUtf8("one \r\n two\xC3\xA9")},
        {"c", 2, -7, false, ""},
        {"", 0, 0, false, ""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(r[i].name, rows[i].name) << i;
        EXPECT_EQ(r[i].type, rows[i].type) << i;
        EXPECT_EQ(r[i].duration, rows[i].duration) << i;
        EXPECT_EQ(r[i].isNew, rows[i].isNew) << i;
        EXPECT_EQ(r[i].note, rows[i].note) << i;
    }
    EXPECT_EQ(r[0].file, "/f/a.mp3");

    // The next change writes the defaults the reads filled in, and the created elements.
    ASSERT_TRUE(store.MarkPlayed("A", "1"));
    // The MarkPlayed above matched "A" to entry a without regard to letter case. This save writes
    // the whole tree, which shows what the earlier reads left in it.
    ASSERT_TRUE(store.Flush());
    const QByteArray bytes = ReadFile();
    // b's empty type and self-closed duration now hold the default 0, and "yes" has become
    // "false", so reading these elements rewrote them.
    EXPECT_TRUE(
        bytes.contains("<entry><name>b</name><time>2</time><type>0</type><duration>0</duration><new>false</new>"))
        << bytes.constData();
    // In rec1 only new changes: marking it played sets it to false.
    EXPECT_TRUE(
        bytes.contains("<rec1><name>a</name><time>1</time><file>/f/a.mp3</file><type>1</type><duration>12</duration>"
                       "<new>false</new>"))
        << bytes.constData();
    // For rec4 every missing element was appended, in the order name, time, file, type, new,
    // duration, note.
    EXPECT_TRUE(
        bytes.contains("<rec4><name/><time/><file/><type>0</type><new>false</new><duration>0</duration><note/></rec4>"))
        << bytes.constData();
    // zzz keeps its odd texts. "2abc", " -7" and "False" still read as values, so they are not
    // rewritten, unlike b's empty elements.
    EXPECT_TRUE(
        bytes.contains("<zzz><name>c</name><time>3</time><type>2abc</type><duration> -7</duration><new>False</new>"))
        << bytes.constData();
}

TEST_F(HistoryTest, FindIgnoresLetterCaseAndMissingEntriesChangeNothing)
{
    HistoryStore store;
    store.Open(path);
    // One of the three names starts with a non-ASCII letter given as UTF-8 bytes, so matching
    // without letter case is checked beyond ASCII.
    ASSERT_TRUE(store.Add(Record("Ann.Smith", "100")));
    ASSERT_TRUE(store.Add(Record("bob", "200")));
    ASSERT_TRUE(store.Add(Record("\xC3\x89lise", "300")));
    ASSERT_TRUE(store.Flush());
    const QByteArray saved = ReadFile();

    // An entry is found by name and time together. Names match without regard to letter case, but
    // times must match exactly, so 101 does not find 100.
    EXPECT_FALSE(store.Add(Record("ANN.SMITH", "100"))); // same entry in other letters
    EXPECT_FALSE(store.Add(Record("\xC3\xA9LISE", "300")));
    EXPECT_FALSE(store.Remove("ann.smith", "101"));
    EXPECT_FALSE(store.Remove("nobody", "100"));
    EXPECT_FALSE(store.MarkPlayed("bob", "100"));
    // None of the refused calls changed anything, so the file is byte for byte what it was before
    // them.
    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(ReadFile(), saved);
    EXPECT_EQ(store.GetCount(), 3);

    // Upper-case BOB still finds bob at 200. Removing the same entry twice succeeds only the first
    // time.
    EXPECT_TRUE(store.MarkPlayed("BOB", "200"));
    EXPECT_TRUE(store.Remove("ann.SMITH", "100"));
    EXPECT_FALSE(store.Remove("ann.smith", "100"));
    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(EntriesInFile(), (QStringList{"bob", QString::fromUtf8("\xC3\x89lise")}));
    HistoryStore reopened;
    reopened.Open(path);
    const auto records = LoadAll(reopened);
    ASSERT_EQ(records.size(), 2u);
    // bob was marked played before the save and Élise never was. The records keep file order after
    // ann's removal.
    EXPECT_FALSE(records[0].isNew);
    EXPECT_TRUE(records[1].isNew);
}

TEST_F(HistoryTest, MarkPlayedCreatesAMissingNewElement)
{
    // The entry has only name and time. Marking it played appends a new element holding false
    // instead of failing.
    WriteFile(Wrap("<rec1><name>a</name><time>1</time></rec1>"));
    HistoryStore store;
    store.Open(path);
    ASSERT_TRUE(store.MarkPlayed("a", "1"));
    ASSERT_TRUE(store.Flush());
    EXPECT_TRUE(ReadFile().contains("<rec1><name>a</name><time>1</time><new>false</new></rec1>"))
        << ReadFile().constData();
}

TEST_F(HistoryTest, AnUnparsableFileIsMovedAsideAndTheNextSaveWritesAFreshOne)
{
    // The first 60 bytes of a wrapped entry end inside the document, so the file cannot be parsed.
    const QByteArray broken = Wrap("<rec1><name>a</name><time>1</time>").left(60);
    WriteFile(broken);
    HistoryStore store;
    store.Open(path);
    EXPECT_EQ(store.GetCount(), 0);
    // Open alone leaves an unreadable file where it is. The store starts empty, and the file is
    // moved only when a change is saved.
    EXPECT_EQ(ReadFile(), broken); // nothing is touched before a change

    ASSERT_TRUE(store.Add(Record("ann", "5")));
    ASSERT_TRUE(store.Flush());
    // The broken file is kept beside the new one as record.xml.unreadable- followed by fourteen
    // digits, as the pattern below checks, with its bytes unchanged.
    const QStringList aside = QDir(Folders::AppData()).entryList({"record.xml.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(QRegularExpression("^record\\.xml\\.unreadable-\\d{14}$").match(aside[0]).hasMatch());
    QFile moved(Folders::AppData() + "/" + aside[0]);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), broken);
    EXPECT_TRUE(
        ReadFile().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><morvex><list><rec"));
    EXPECT_EQ(EntriesInFile(), QStringList{"ann"});

    // A second broken file the same second does not replace the first one moved aside.
    WriteFile("not xml at all");
    // Both unreadable copies must exist afterwards, so the second move gets a name of its own
    // rather than overwriting the first.
    HistoryStore again;
    again.Open(path);
    ASSERT_TRUE(again.Add(Record("bob", "6")));
    ASSERT_TRUE(again.Flush());
    EXPECT_EQ(QDir(Folders::AppData()).entryList({"record.xml.unreadable-*"}, QDir::Files).size(), 2);
    // The three files are record.xml and the two unreadable copies. Any temporary file left from
    // writing would raise this count.
    EXPECT_EQ(QDir(Folders::AppData()).entryList(QDir::Files).size(), 3); // no temporary files left
}

TEST_F(HistoryTest, WithoutADocumentEverythingFails)
{
    // With no document, GetCount gives -1 rather than 0, every change returns false and no file is
    // written.
    HistoryStore store; // never opened
    HistoryRecord record;
    EXPECT_EQ(store.GetCount(), -1);
    EXPECT_FALSE(store.GetRecord(0, record));
    EXPECT_FALSE(store.Add(Record("a", "1")));
    EXPECT_FALSE(store.Remove("a", "1"));
    EXPECT_FALSE(store.MarkPlayed("a", "1"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(HistoryTest, AFailedSaveKeepsTheChangeInMemory)
{
    // Add still succeeds because it changes only memory. The save fails because the file's folder
    // does not exist.
    const QString missing = Folders::AppData() + "/gone/record.xml"; // the store never creates folders
    HistoryStore store;
    store.Open(missing);
    EXPECT_TRUE(store.Add(Record("a", "1")));
    EXPECT_FALSE(store.Flush());
    EXPECT_FALSE(QFile::exists(missing));
    // Once the folder exists, the next Flush writes both a and b, so the entry held through the
    // failed save was kept.
    Folders::Ensure(Folders::AppData() + "/gone");
    EXPECT_TRUE(store.Add(Record("b", "2")));
    EXPECT_TRUE(store.Flush());
    path = missing;
    EXPECT_EQ(EntriesInFile(), (QStringList{"a", "b"}));
}

// Entries added while saves fail are written to the pending file as well, so they outlive the
// run; the next Open merges them (once: an entry the history already has is not doubled), and a
// save that succeeds lets the pending file go.
TEST_F(HistoryTest, EntriesAFailedSaveHoldsOutliveTheRunInThePendingFile)
{
    const QString gone = Folders::AppData() + "/gone";
    const QString missing = gone + "/record.xml";
    // The test uses a pending file of its own and removes it first, so an earlier run cannot add
    // entries to it.
    const QString pending = Folders::AppState() + "/pending-test.json";
    QFile::remove(pending);
    {
        HistoryStore store;
        store.SetPendingPath(pending);
        store.Open(missing);
        EXPECT_TRUE(store.Add(Record("a", "1")));
        EXPECT_TRUE(store.Add(Record("b", "2")));
        EXPECT_FALSE(store.Flush());
        // After the failed Flush, SavePending writes the held entries to the pending file.
        // SaveError holds the system's text for ENOENT, the missing folder.
        EXPECT_TRUE(store.SavePending());
        EXPECT_EQ(store.SaveError(), qt_error_string(ENOENT));
        EXPECT_TRUE(store.EntriesKept());
        EXPECT_TRUE(QFile::exists(pending));
    } // the run ends before the folder is back

    Folders::Ensure(gone);
    path = missing;
    // There are two rounds. The first merges a and b from the pending file and saves them. The
    // second reopens with a hand-written pending file that holds a again, and must merge none
    // because a is already in the history.
    for (const int expectMerged : {2, 0}) {
        SCOPED_TRACE(expectMerged);
        HistoryStore next;
        next.SetPendingPath(pending);
        next.Open(missing);
        // After a successful merge and save the pending file is gone, as checked two lines below.
        EXPECT_EQ(next.MergedFromPending(), expectMerged);
        EXPECT_EQ(EntriesInFile(), (QStringList{"a", "b"}));
        EXPECT_FALSE(QFile::exists(pending));
        // As if that run had been cut off before its pending file went: nothing is doubled.
        QFile copy(pending);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        // A JSON array of objects keyed name, time and file is the form this test gives a pending
        // entry.
        copy.write("[{\"name\":\"a\",\"time\":\"1\",\"file\":\"/rec/a.mp3\"}]");
    }
    // The pending file written by hand in the last round is still there, so it is removed to keep
    // later tests from merging it.
    QFile::remove(pending);
}

// Files in other encodings, or with bytes that are no UTF-8, are read, and every save writes
// UTF-8 under a UTF-8 declaration that a strict parser accepts, so names and file paths read the
// same at every later start.
TEST_F(HistoryTest, FilesInOtherEncodingsAreSavedAsUtf8)
{
    // Builds one complete entry with the given name and file as raw bytes, so each case can put
    // them in its own encoding.
    const auto entry = [](const QByteArray& name, const QByteArray& file) {
        return "<rec1><name>" + name + "</name><time>1</time><file>" + file +
               "</file><type>1</type>"
               "<duration>3</duration><new>true</new><note></note></rec1>";
    };
    const auto document = [&](const char* encoding, const QByteArray& name, const QByteArray& file) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding + "\" standalone=\"no\"?><morvex><list>" +
               entry(name, file) + "</list></morvex>";
    };
    // The document is built as UTF-8 text, turned into a QString, and then written as UTF-16
    // little-endian units after an FF FE byte-order mark.
    const QByteArray utf16Text = document("UTF-16", "Zo\xC3\xAB", "/m/caf\xC3\xA9.mp3");
    const QString asText = QString::fromUtf8(utf16Text);
    const QByteArray utf16 =
        QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(asText.utf16()), asText.size() * 2);
    const QString zoe = QString::fromUtf8("Zo\xC3\xAB");
    const QString cafe = QString::fromUtf8("/m/caf\xC3\xA9.mp3");
    // Invalid bytes read as U+FFFD. The name becomes Zo plus one replacement for the lone 0xEB. In
    // the file path 0xFF, 0xC0 and 0x80 each become one replacement, which gives three.
    const QString replaced = QString("Zo") + QChar::ReplacementCharacter;
    struct Case {
        const char* label;
        QByteArray bytes;
        QString name;
        QString file;
    } cases[] = {
        {"ISO-8859-1 declared", document("ISO-8859-1", "Zo\xEB", "/m/caf\xE9.mp3"), zoe, cafe},
        {"UTF-16 with a byte-order mark", utf16, zoe, cafe},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + document("UTF-8", "Zo\xC3\xAB", "/m/caf\xC3\xA9.mp3"), zoe,
         cafe},
        {"invalid UTF-8 bytes", document("UTF-8", "Zo\xEB", "/m/caf\xC3\xA9\xFF\xC0\x80.mp3"), replaced,
         cafe.chopped(4) + QString(3, QChar::ReplacementCharacter) + ".mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(c.bytes);
        {
            HistoryStore store;
            store.Open(path);
            ASSERT_EQ(LoadAll(store).size(), 1u);
            EXPECT_EQ(LoadAll(store)[0].name, c.name);
            // No Flush is called here. The file read below must already hold Björk once this store
            // has gone at the end of the block.
            ASSERT_TRUE(store.Add(Record(QString::fromUtf8("Bj\xC3\xB6rk"), "2")));
        }
        const QByteArray saved = ReadFile();
        // Whatever encoding the file had before, the save declares UTF-8.
        EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><morvex>"))
            << saved.left(80).toStdString();

        // A separate, strict parser: well-formed, and the bytes are what the declaration says.
        QProcess lint;
        // xmllint parses the file on its own. With --noout it exits with 0 only if the document is
        // well-formed in its declared encoding. Each run gets ten seconds.
        lint.start("xmllint", {"--noout", path});
        ASSERT_TRUE(lint.waitForFinished(10000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
        QProcess names;
        // The XPath prints every name's text, one per line. Matching both names shows that the
        // stored bytes decode as UTF-8 to the expected characters.
        names.start("xmllint", {"--xpath", "//name/text()", path});
        ASSERT_TRUE(names.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(names.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
                  (QStringList{c.name, QString::fromUtf8("Bj\xC3\xB6rk")}));

        // And the next start reads the same names and paths.
        HistoryStore reloaded;
        reloaded.Open(path);
        const auto records = LoadAll(reloaded);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].name, c.name);
        EXPECT_EQ(records[0].file, c.file);
        EXPECT_EQ(records[1].name, QString::fromUtf8("Bj\xC3\xB6rk"));
    }
}

TEST_F(HistoryTest, HandEditedContentIsWrittenBackAsItWas)
{
    // Comments, processing instructions, CDATA, text beside child elements and whitespace that
    // is an element's whole text all survive a change to another entry, in their places.
    const QByteArray kept[] = {
        "<!-- kept by hand -->",
        "<?tool pass?>",
        "<rec1><name><![CDATA[a<b]]></name><time>1</time><note>before<b>bold</b>after</note></rec1>",
        "<rec2>loose text<name>c</name><time>2</time><file> </file></rec2>",
        "<rec3><name>d</name><time>3<!--x-->4</time></rec3>",
    };
    QByteArray entries;
    for (const QByteArray& part : kept)
        entries += part;
    // rec9 is the only entry changed. Each kept part around it must keep its exact bytes after the
    // save.
    WriteFile(Wrap(entries + "<rec9><name>z</name><time>9</time><new>true</new></rec9>"));
    HistoryStore store;
    store.Open(path);
    ASSERT_TRUE(store.MarkPlayed("z", "9"));
    ASSERT_TRUE(store.Flush());
    const QByteArray bytes = ReadFile();
    for (const QByteArray& part : kept)
        EXPECT_TRUE(bytes.contains(part)) << part.constData() << "\n" << bytes.constData();
    EXPECT_TRUE(bytes.contains("<rec9><name>z</name><time>9</time><new>false</new></rec9>")) << bytes.constData();
}

// Whatever a file holds, a change gives the same file whether the entries were read one by one or
// all at once, and so does every change after it.
TEST_F(HistoryTest, HeldAsTextTheDocumentReadsBackUnchanged)
{
    // This file holds content the writer does not produce itself: an ISO-8859-1 declaration, a
    // doctype, a comment, a processing instruction, attributes, an unknown element, CDATA, mixed
    // content, a bare CR and a name in Latin-1.
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!DOCTYPE morvex><!-- by hand --><?tool pass?>"
        "<morvex v=\"2\"><extra a=\"&quot;&amp;&lt;\">kept</extra><list>"
        "<rec1 x=\"1\"><name><![CDATA[a<b]]></name><time>1</time><note>line\r\nnext\rend</note><future k=\"v\"/></rec1>"
        "<rec2>loose text<name>Zo\xEB</name><time>2</time><file> </file><note>before<b>bold</b>after</note></rec2>"
        "<rec3><name>d</name><time>3<!--x-->4</time><file>\t</file></rec3>"
        "<rec9><name>z</name><time>9</time><new>true</new></rec9>"
        "</list></morvex>";
    // Both passes make the same change under the same clock, so their outputs can be compared byte
    // for byte.
    const auto change = [](HistoryStore& store) { return store.MarkPlayed("z", "9"); };
    const auto clock = [] { return QDateTime(QDate(2026, 12, 12), QTime(20, 0), Qt::UTC); };
    WriteFile(file);
    QByteArray direct, later;
    {
        HistoryStore store;
        store.SetClock(clock);
        store.Open(path);
        HistoryRecord record;
        // The first pass reads entries one at a time through GetRecord. The second pass, at 710,
        // reads them all at once through LoadAll.
        for (int i = 0; i < store.GetCount(); ++i)
            ASSERT_TRUE(store.GetRecord(i, record));
        ASSERT_TRUE(change(store));
        ASSERT_TRUE(store.Flush());
        direct = ReadFile();
        // Read again after the save let the tree go.
        ASSERT_TRUE(store.GetRecord(3, record));
        EXPECT_EQ(record.name, "z");
        EXPECT_FALSE(record.isNew);
        // A second change after the reread. Its output is compared with the same change made in
        // the second pass.
        ASSERT_TRUE(store.Add(Record("ann", "10")));
        ASSERT_TRUE(store.Flush());
        later = ReadFile();
    }
    WriteFile(file);
    HistoryStore store;
    store.SetClock(clock);
    store.Open(path);
    LoadAll(store);
    ASSERT_TRUE(change(store));
    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(ReadFile().toStdString(), direct.toStdString());
    // The ISO-8859-1 byte for ë comes out in the saved file as its two-byte UTF-8 form.
    EXPECT_TRUE(direct.contains("<rec2>loose text<name>Zo\xC3\xAB</name>")) << direct.constData();
    ASSERT_TRUE(store.Add(Record("ann", "10")));
    ASSERT_TRUE(store.Flush());
    EXPECT_EQ(ReadFile().toStdString(), later.toStdString());
}

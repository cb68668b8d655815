// The settings record against real registry files in the test's own config folder.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "platform/Folders.h"
#include "settings/AutoStart.h"
#include "settings/Settings.h"
#include "settings/RegistryFile.h"
#include "settings/SettingsConstants.h"
#include "settings/SettingsTable.h"

namespace {

// Written in lower case, the form Settings writes; the first test checks the stored path against
// it exactly.
const QString kKey = "software\\Morvex\\config";
// The values Kestrel keeps under kKey.
constexpr size_t kStoredValues = 26;
// How long a checking tool the tests run may take (generous: the machine may be loaded).
constexpr int kToolWaitMs = 60000;

// A file that cannot be opened reads as an empty array, so "no file" and "empty file" compare
// alike.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files in a folder by name, space-separated.
std::string Entries(const QString& folder)
{
    // Sorted by name, so the expected strings in the autostart test have a fixed order.
    return QDir(folder).entryList(QDir::Files, QDir::Name).join(u' ').toStdString();
}

void WriteFile(const QString& path, const QByteArray& body)
{
    QFile file(path);
    // Truncate, so a shorter body does not keep the tail of an earlier case's file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(body);
}

// Each test starts with no application config folder and no autostart folder, so no store, aside
// copy or desktop entry from an earlier test can leak into it.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(Folders::AppConfig()).removeRecursively();
        QDir(Folders::ConfigHome() + "/autostart").removeRecursively();
    }
    static QString StorePath() { return RegistryAccess::StorePath(); }
    // The body holds only value lines: the header and the kKey line are put in front of it. Ensure
    // is needed because SetUp removed the folder.
    static void WriteStore(const QByteArray& body)
    {
        Folders::Ensure(Folders::AppConfig());
        QFile file(StorePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("Windows Registry Editor Version 5.00\n\n[software\\Morvex\\config]\n" + body);
    }
    static QByteArray ReadStore()
    {
        QFile file(StorePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static RegistryFile ParsedStore()
    {
        RegistryFile file;
        // A store that does not load cleanly fails the calling test, but whatever was read is
        // still returned.
        EXPECT_EQ(file.Load(StorePath()), RegistryFile::LoadResult::Loaded);
        return file;
    }
};

struct Expected {
    const char* name;
    std::uint32_t type;
    QByteArray data;
};

// The four bytes of v in memory order; on a little-endian host Dword(2) is 02 00 00 00, the form
// in which the store keeps a dword.
QByteArray Dword(std::uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }
// One byte, 1 or 0, the form a flag takes as REG_BINARY.
QByteArray Flag(bool v) { return QByteArray(1, v ? '\1' : '\0'); }

} // namespace

TEST_F(ProfileTest, FirstLoadWritesEveryValueAtItsDefault)
{
    Settings profile;
    // Load writes the missing defaults to the store, yet that write does not count as a change to
    // be saved.
    EXPECT_TRUE(profile.Load());
    EXPECT_FALSE(profile.IsChanged());

    // In the order Load reads the values, not the order Save writes them: sticksky comes right
    // after topmost here but after replytxt in a saved store.
    const Expected expected[] = {
        {"autostart", REG_BINARY, Flag(false)},
        {"notifycov", REG_BINARY, Flag(true)},
        {"notifyfinish", REG_BINARY, Flag(true)},
        {"notifyhistory", REG_BINARY, Flag(true)},
        {"position", REG_SZ, RegistryFile::TextBytes("")},
        {"hispos", REG_SZ, RegistryFile::TextBytes("")},
        {"starthide", REG_BINARY, Flag(false)},
        {"topmost", REG_BINARY, Flag(false)},
        {"sticksky", REG_BINARY, Flag(false)},
        {"rectype", REG_BINARY, Flag(true)},
        {"recside", REG_DWORD, Dword(0)},
        {"sfolder", REG_SZ, RegistryFile::TextBytes(Folders::Documents() + "/Morvex")},
        {"amode", REG_DWORD, Dword(1)},
        {"abitrate", REG_DWORD, Dword(1)},
        {"asample", REG_DWORD, Dword(1)},
        {"chatreply", REG_BINARY, Flag(true)},
        {"onlinereply", REG_BINARY, Flag(false)},
        {"notonlinereply", REG_BINARY, Flag(true)},
        {"replytxt", REG_SZ, RegistryFile::TextBytes("/me is not available for chat.")},
        {"desktopcalls", REG_BINARY, Flag(false)},
        {"desktopautostart", REG_BINARY, Flag(false)},
        {"desktopinput", REG_SZ, RegistryFile::TextBytes("")},
        {"desktopoutput", REG_SZ, RegistryFile::TextBytes("")},
        {"desktopminimum", REG_DWORD, Dword(5)},
        {"desktopprograms", REG_SZ, RegistryFile::TextBytes("")},
        {"desktopwholeoutput", REG_BINARY, Flag(false)},
    };
    const RegistryFile store = ParsedStore();
    ASSERT_EQ(store.Keys().size(), 1u);
    EXPECT_EQ(store.Keys()[0].path, kKey);
    ASSERT_EQ(store.Keys()[0].values.size(), kStoredValues);
    // The loop compares by position, so expected must list exactly kStoredValues entries.
    for (size_t i = 0; i < std::size(expected); ++i) {
        const RegValue& value = store.Keys()[0].values[i]; // in the order Load reads them
        EXPECT_EQ(value.name, expected[i].name);
        EXPECT_EQ(value.type, expected[i].type) << expected[i].name;
        EXPECT_EQ(value.data, expected[i].data) << expected[i].name;
    }
    // The raw text shows the syntax forms: eight-digit dwords, hex: flags and quoted strings.
    const QByteArray text = ReadStore();
    EXPECT_TRUE(text.contains("\"recside\"=dword:00000000\n"));
    EXPECT_TRUE(text.contains("\"chatreply\"=hex:01\n"));
    EXPECT_TRUE(text.contains("\"replytxt\"=\"/me is not available for chat.\"\n"));
}

// The options dialog takes replies of up to 512 characters; such a reply survives a restart, a
// longer hand-edited one does not.
TEST_F(ProfileTest, LongestReplyTextIsReadBack)
{
    Settings profile;
    profile.Load();
    // 512 non-ASCII characters, the longest reply the dialog accepts.
    profile.replyText = QString(512, QChar(0x00E9));
    // Without SetChanged, Save writes nothing.
    profile.SetChanged();
    profile.Save();
    Settings again;
    again.Load();
    EXPECT_EQ(again.replyText, QString(512, QChar(0x00E9)));

    // One character over the limit.
    again.replyText = QString(513, u'r');
    again.SetChanged();
    again.Save();
    Settings third;
    third.Load();
    // The over-long text is replaced by the default, not cut to 512 characters.
    EXPECT_EQ(third.replyText, "/me is not available for chat.");

    // A text that begins with what looks like a byte-order mark is a text like any other.
    for (const QChar first : {QChar(0xFEFF), QChar(0xFFFE)}) {
        third.replyText = first + QStringLiteral("away");
        third.SetChanged();
        third.Save();
        Settings fourth;
        fourth.Load();
        // The code point is printed so a failure shows which of the two first characters was lost.
        EXPECT_EQ(fourth.replyText, first + QStringLiteral("away")) << int(first.unicode());
    }
}

// Hand-edited stores: what Load makes of each value, and what it writes back.
TEST_F(ProfileTest, LoadTakesWhatFitsAndReplacesWhatDoesNot)
{
    // 259 characters still fit a stored text; 300 do not.
    const QString text259(259, u'x');
    const QString text300(300, u'p');
    WriteStore("\"position\"=\"" + text300.toUtf8() +
               "\"\n" // too long: replaced by the default
               "\"hispos\"=\"" +
               text259.toUtf8() +
               "\"\n"                         // 259 characters still fit
               "\"topmost\"=dword:00000001\n" // a flag stored as a number
               "\"notifycov\"=hex:00\n"
               "\"starthide\"=hex:07\n" // any non-zero byte is true
               "\"sticksky\"=hex:\n"    // empty: zero
               "\"recside\"=hex:02\n"   // a number stored as one byte
               "\"amode\"=dword:ffffffff\n"
               "\"sfolder\"=\"/srv/rec \\\"calls\\\" \\\\ x\"\n"
               "\"asample\"=hex(b):01,00,00,00,00,00,00,00\n"); // 8 bytes: does not fit
    Settings profile;
    profile.Load();
    EXPECT_EQ(profile.mainWindowGeometry, "");
    EXPECT_EQ(profile.historyWindowGeometry, text259);
    // A flag stored as a dword is not read: the default, false, stands, and the store is rewritten
    // as REG_BINARY below.
    EXPECT_FALSE(profile.alwaysOnTop);
    EXPECT_FALSE(profile.showOnCallStart);
    // The hex:07 byte becomes true.
    EXPECT_TRUE(profile.startHidden);
    EXPECT_FALSE(profile.stickToSkype);
    // One byte holding 2 is accepted as a number: RecordSide::Remote.
    EXPECT_EQ(profile.recordSide, RecordSide::Remote);
    // ffffffff is taken as it is, even though it is no named ChannelMode: numbers are not
    // range-checked.
    EXPECT_EQ(profile.channelMode, static_cast<ChannelMode>(-1));
    // The escaped quotes and backslash come back decoded.
    EXPECT_EQ(profile.recordingFolder, "/srv/rec \"calls\" \\ x");
    EXPECT_EQ(profile.sampleRateIndex, 1);
    // replytxt is not in the file, so the default is used and written back.
    EXPECT_EQ(profile.replyText, "/me is not available for chat.");

    // Load rewrote the store: replaced values carry their default in the proper type, and missing
    // values were added.
    const RegistryFile store = ParsedStore();
    auto value = [&](const char* name) { return store.Find(kKey, name); };
    EXPECT_EQ(value("position")->data, RegistryFile::TextBytes(""));
    EXPECT_EQ(value("hispos")->data, RegistryFile::TextBytes(text259));
    EXPECT_EQ(value("topmost")->type, REG_BINARY);
    EXPECT_EQ(value("topmost")->data, Flag(false));
    EXPECT_EQ(value("recside")->type, REG_BINARY); // taken as read, left as it was
    EXPECT_EQ(value("asample")->type, REG_DWORD);
    EXPECT_EQ(value("asample")->data, Dword(1));
    EXPECT_EQ(value("replytxt")->data, RegistryFile::TextBytes("/me is not available for chat."));
    // Still exactly kStoredValues: every missing value was added, and none was added twice.
    EXPECT_EQ(store.Keys()[0].values.size(), kStoredValues);
}

TEST_F(ProfileTest, AMissingValueIsWrittenBackWithTheValueInMemory)
{
    Settings profile;
    profile.Load();
    RegistryFile store = ParsedStore();
    // The store loses two values behind the record's back.
    store.Remove(kKey, "replytxt");
    store.Remove(kKey, "recside");
    ASSERT_TRUE(store.Save());

    // In-memory changes that were never saved.
    profile.replyText = "busy";
    profile.recordSide = RecordSide::Remote;
    // A second Load on the same record: for a value missing from the store, the value in memory is
    // kept and written back, not the default.
    profile.Load();
    EXPECT_EQ(profile.replyText, "busy");
    EXPECT_EQ(ParsedStore().Find(kKey, "replytxt")->data, RegistryFile::TextBytes("busy"));
    // RecordSide::Remote is stored as 2.
    EXPECT_EQ(ParsedStore().Find(kKey, "recside")->data, Dword(2));

    // A fresh record (a new start) re-creates the deleted text with its default.
    store = ParsedStore();
    store.Remove(kKey, "replytxt");
    ASSERT_TRUE(store.Save());
    // A new record holds defaults, so the default text is what gets written back.
    Settings fresh;
    fresh.Load();
    EXPECT_EQ(fresh.replyText, "/me is not available for chat.");
    EXPECT_EQ(ParsedStore().Find(kKey, "replytxt")->data, RegistryFile::TextBytes("/me is not available for chat."));
}

TEST_F(ProfileTest, SaveWritesNothingUntilChangedThenEverythingEveryTime)
{
    Settings profile;
    // Changed in memory without SetChanged.
    profile.recordSide = RecordSide::Own;
    // Save reports success although it writes nothing, not even a new file.
    EXPECT_TRUE(profile.Save());
    EXPECT_FALSE(QFileInfo::exists(StorePath()));

    profile.SetChanged();
    profile.Save();
    RegistryFile store = ParsedStore();
    ASSERT_EQ(store.Keys().size(), 1u);
    ASSERT_EQ(store.Keys()[0].values.size(), kStoredValues);
    // Save writes in table order, where sticksky follows replytxt, unlike the read order checked
    // by the first test.
    const char* order[] = {
        "autostart",       "notifycov",         "notifyfinish",     "notifyhistory", "position",       "hispos",
        "starthide",       "topmost",           "rectype",          "recside",       "sfolder",        "amode",
        "abitrate",        "asample",           "chatreply",        "onlinereply",   "notonlinereply", "replytxt",
        "sticksky",        "desktopcalls",      "desktopautostart", "desktopinput",  "desktopoutput",  "desktopminimum",
        "desktopprograms", "desktopwholeoutput"};
    for (size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(store.Keys()[0].values[i].name, order[i]);
    // RecordSide::Own is stored as 1; Both, the default, as 0 and Remote as 2.
    EXPECT_EQ(store.Find(kKey, "recside")->data, Dword(1));

    // Hand edits elsewhere in the file survive; a later save writes everything again.
    store.Remove(kKey, "amode");
    store.Set("software\\Morvex\\other", "keep", REG_SZ, RegistryFile::TextBytes("me"));
    ASSERT_TRUE(store.Save());
    // No second SetChanged before this Save: the record stays marked as changed after a save, so
    // every later Save writes again.
    profile.replyText = "line one\r\nline \"two\" \\";
    profile.mainWindowGeometry = "10,20,300,400";
    profile.Save();

    Settings reread;
    reread.Load();
    EXPECT_EQ(reread.replyText, profile.replyText);
    EXPECT_EQ(reread.mainWindowGeometry, "10,20,300,400");
    EXPECT_EQ(reread.recordSide, RecordSide::Own);
    store = ParsedStore();
    // The deleted value is back because every Save writes every value.
    EXPECT_NE(store.Find(kKey, "amode"), nullptr);
    // A key Settings does not own is carried through its save.
    ASSERT_NE(store.Find("software\\Morvex\\other", "keep"), nullptr);
    // No temporary files are left beside the store.
    EXPECT_EQ(QDir(Folders::AppConfig()).entryList(QDir::Files), QStringList{"registry.reg"});
}

// Every setting away from its default: each reaches its own value in the store, and a fresh
// record reads all of them back.
TEST_F(ProfileTest, EverySettingChangedIsSavedUnderItsOwnNameAndReadBack)
{
    Settings profile;
    profile.Load();
    profile.startAtLogon = true;
    profile.showOnCallStart = false;
    profile.showOnCallEnd = false;
    profile.showHistoryOnCallEnd = false;
    profile.mainWindowGeometry = "11,22,333,444";
    profile.historyWindowGeometry = "55,66,777,888";
    profile.startHidden = true;
    profile.alwaysOnTop = true;
    profile.stickToSkype = true;
    profile.recordAutomatically = false;
    profile.recordSide = RecordSide::Remote;
    profile.recordingFolder = "/srv/calls";
    profile.channelMode = ChannelMode::JointStereo;
    profile.bitRateIndex = 4;
    profile.sampleRateIndex = 3;
    profile.autoReply = false;
    profile.replyWhenOnline = true;
    profile.replyWhenAway = false;
    profile.replyText = "back at five";
    profile.desktopCalls = true;
    profile.desktopAutoStart = true;
    profile.desktopInput = "usb_headset_mic";
    profile.desktopOutput = "usb_headset";
    profile.desktopMinimumSeconds = 12;
    profile.desktopWholeOutput = true;
    // Longer than an ordinary text's buffer: the programs' list has room of its own.
    QString programs;
    // Each line holds 23 characters plus the digits, 24 for 0 to 9 and 25 for 10 to 39, so the
    // list is 10·24 + 30·25 = 990 characters, far past the 512 a reply may hold.
    for (int i = 0; i < 40; ++i)
        programs += QStringLiteral("+Voice program number %1\n").arg(i);
    profile.desktopPrograms = programs;
    profile.SetChanged();
    ASSERT_TRUE(profile.Save());

    const Expected expected[] = {
        {"autostart", REG_BINARY, Flag(true)},
        {"notifycov", REG_BINARY, Flag(false)},
        {"notifyfinish", REG_BINARY, Flag(false)},
        {"notifyhistory", REG_BINARY, Flag(false)},
        {"position", REG_SZ, RegistryFile::TextBytes("11,22,333,444")},
        {"hispos", REG_SZ, RegistryFile::TextBytes("55,66,777,888")},
        {"starthide", REG_BINARY, Flag(true)},
        {"topmost", REG_BINARY, Flag(true)},
        {"sticksky", REG_BINARY, Flag(true)},
        {"rectype", REG_BINARY, Flag(false)},
        {"recside", REG_DWORD, Dword(2)},
        {"sfolder", REG_SZ, RegistryFile::TextBytes("/srv/calls")},
        {"amode", REG_DWORD, Dword(2)},
        {"abitrate", REG_DWORD, Dword(4)},
        {"asample", REG_DWORD, Dword(3)},
        {"chatreply", REG_BINARY, Flag(false)},
        {"onlinereply", REG_BINARY, Flag(true)},
        {"notonlinereply", REG_BINARY, Flag(false)},
        {"replytxt", REG_SZ, RegistryFile::TextBytes("back at five")},
        {"desktopcalls", REG_BINARY, Flag(true)},
        {"desktopautostart", REG_BINARY, Flag(true)},
        {"desktopinput", REG_SZ, RegistryFile::TextBytes("usb_headset_mic")},
        {"desktopoutput", REG_SZ, RegistryFile::TextBytes("usb_headset")},
        {"desktopminimum", REG_DWORD, Dword(12)},
        {"desktopprograms", REG_SZ, RegistryFile::TextBytes(programs)},
        {"desktopwholeoutput", REG_BINARY, Flag(true)},
    };
    const RegistryFile store = ParsedStore();
    ASSERT_EQ(store.Keys().size(), 1u);
    // The count is checked as well, so no extra value can hide among the expected ones.
    EXPECT_EQ(store.Keys()[0].values.size(), std::size(expected));
    for (const Expected& e : expected) {
        const RegValue* value = store.Find(kKey, e.name);
        ASSERT_NE(value, nullptr) << e.name;
        EXPECT_EQ(value->type, e.type) << e.name;
        EXPECT_EQ(value->data, e.data) << e.name;
    }

    // A fresh record, so each value below comes from the store and not from memory.
    Settings again;
    again.Load();
    EXPECT_TRUE(again.startAtLogon);
    EXPECT_FALSE(again.showOnCallStart);
    EXPECT_FALSE(again.showOnCallEnd);
    EXPECT_FALSE(again.showHistoryOnCallEnd);
    EXPECT_EQ(again.mainWindowGeometry, "11,22,333,444");
    EXPECT_EQ(again.historyWindowGeometry, "55,66,777,888");
    EXPECT_TRUE(again.startHidden);
    EXPECT_TRUE(again.alwaysOnTop);
    EXPECT_TRUE(again.stickToSkype);
    EXPECT_FALSE(again.recordAutomatically);
    EXPECT_EQ(again.recordSide, RecordSide::Remote);
    EXPECT_EQ(again.recordingFolder, "/srv/calls");
    EXPECT_EQ(again.channelMode, ChannelMode::JointStereo);
    EXPECT_EQ(again.bitRateIndex, 4);
    EXPECT_EQ(again.sampleRateIndex, 3);
    EXPECT_FALSE(again.autoReply);
    EXPECT_TRUE(again.replyWhenOnline);
    EXPECT_FALSE(again.replyWhenAway);
    EXPECT_EQ(again.replyText, "back at five");
    EXPECT_TRUE(again.desktopCalls);
    EXPECT_TRUE(again.desktopAutoStart);
    EXPECT_EQ(again.desktopInput, "usb_headset_mic");
    EXPECT_EQ(again.desktopOutput, "usb_headset");
    EXPECT_EQ(again.desktopMinimumSeconds, 12);
    EXPECT_EQ(again.desktopPrograms, programs);
}

TEST_F(ProfileTest, AnUnparsableStoreIsMovedAsideBeforeAFreshOneIsWritten)
{
    // The header and key line are valid, but both value lines are broken: a non-hex digit and an
    // unclosed quote.
    WriteStore("\"recside\"=dword:0000002z\n\"broken\n");
    const QByteArray original = ReadStore();
    Settings profile;
    profile.Load();
    // RecordSide::Both is the default, stored as 0.
    EXPECT_EQ(profile.recordSide, RecordSide::Both); // no value could be read: every setting is at its default

    const QStringList aside = QDir(Folders::AppConfig()).entryList({"registry.reg.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The aside name is the store's name plus "unreadable-" and exactly fourteen digits.
    EXPECT_TRUE(QRegularExpression("^registry\\.reg\\.unreadable-\\d{14}$").match(aside[0]).hasMatch())
        << aside[0].toStdString();
    QFile moved(Folders::AppConfig() + "/" + aside[0]);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    // The copy holds the bytes as they were, taken before the fresh store was written.
    EXPECT_EQ(moved.readAll(), original);
    // The fresh store holds every value and loads cleanly.
    EXPECT_EQ(ParsedStore().Keys()[0].values.size(), kStoredValues);
}

// A hand edit gone wrong in one line: every other line keeps its value (automatic recording and
// the chat reply stay off), and the file as it was is kept aside for the user to see.
TEST_F(ProfileTest, OneBadLineKeepsEveryOtherValue)
{
    // The defaults for rectype and chatreply are true, so keeping these lines is what keeps
    // automatic recording and the chat reply off.
    WriteStore("\"rectype\"=hex:00\n"
               "\"chatreply\"=hex:00\n"
               "\"recside\"=dword:00000002\n"
               "\"sfolder\"=\"/srv/calls\n" // quote not closed
               "\"amode\"=dword:00000000\n");
    const QByteArray original = ReadStore();
    Settings profile;
    profile.Load();
    EXPECT_FALSE(profile.recordAutomatically);
    EXPECT_FALSE(profile.autoReply);
    EXPECT_EQ(profile.recordSide, RecordSide::Remote);
    // The line after the bad one is still read: dword 0 is ChannelMode::Mono.
    EXPECT_EQ(profile.channelMode, ChannelMode::Mono);
    EXPECT_EQ(profile.recordingFolder, Folders::DefaultRecordings()); // the bad line's value is the default

    // The file is kept aside even though all but one line was read.
    const QStringList aside = QDir(Folders::AppConfig()).entryList({"registry.reg.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile copy(Folders::AppConfig() + "/" + aside[0]);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original);
    const RegistryFile store = ParsedStore(); // the store itself reads whole again
    EXPECT_EQ(store.Find(kKey, "rectype")->data, Flag(false));
    EXPECT_EQ(store.Find(kKey, "chatreply")->data, Flag(false));
}

TEST_F(ProfileTest, AutoStartEntry)
{
    const QString entry = AutoStartEntryPath();
    EXPECT_EQ(entry, Folders::ConfigHome() + "/autostart/kestrel.desktop");
    // As the tests read it, 0 means there was nothing to turn off and 1 that an entry was written
    // or removed.
    EXPECT_EQ(DisableAutoStart(), 0);

    EXPECT_EQ(EnableAutoStart(), 1);
    const QString text = QString::fromUtf8(ReadFile(entry));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // Exec names the running program's full path, in quotes.
    EXPECT_TRUE(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\"\n")) << text.toStdString();
    // A desktop session takes the entry only when it is a valid desktop entry.
    QProcess validate;
    // Merged channels, so remarks the validator prints on either stream reach readAll.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start("desktop-file-validate", {entry});
    // waitForFinished also returns false when the tool cannot be started, so a missing validator
    // fails here.
    ASSERT_TRUE(validate.waitForFinished(kToolWaitMs)) << "desktop-file-validate did not run";
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    // A gtest message is built only when its check fails, so when the exit code is 0 the output
    // has not yet been read and is still there to read here.
    EXPECT_EQ(validate.readAll(), "") << "the validator has a remark";

    EXPECT_EQ(DisableAutoStart(), 1);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(DisableAutoStart(), 0);
}

// Whatever an earlier run or an older install left in the autostart folder, turning the option on
// leaves one entry that starts this program, and turning it off leaves none; other programs'
// entries are never touched.
TEST_F(ProfileTest, AutoStartReplacesEarlierEntries)
{
    const QString folder = Folders::ConfigHome() + "/autostart";
    // An entry that starts the program from some other path.
    const QByteArray oldPlace = "[Desktop Entry]\nType=Application\nName=Kestrel\nExec=\"/opt/kestrel/kestrel\"\n";
    const QByteArray other = "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    struct Case {
        const char* what;
        QByteArray current; // kestrel.desktop before, empty for none
        QByteArray older;   // Morvex.desktop before, empty for none
    };
    const Case cases[] = {
        {"nothing", "", ""},
        {"an entry naming another place", oldPlace, ""},
        {"an older install's entry", "", oldPlace},
        {"both", oldPlace, oldPlace},
    };
    const QString expectedExec = "\nExec=\"" + QCoreApplication::applicationFilePath() + "\"\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder holding only another program's entry, which must
        // never change.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(Folders::Ensure(folder));
        WriteFile(folder + "/other.desktop", other);
        if (!c.current.isEmpty())
            WriteFile(AutoStartEntryPath(), c.current);
        if (!c.older.isEmpty())
            WriteFile(OldAutoStartEntryPath(), c.older);

        EXPECT_EQ(EnableAutoStart(), 1);
        // Enabling also removed the older install's entry: only this program's entry and the other
        // program's remain.
        EXPECT_EQ(Entries(folder), "kestrel.desktop other.desktop");
        const QString text = QString::fromUtf8(ReadFile(AutoStartEntryPath()));
        EXPECT_TRUE(text.contains(expectedExec)) << text.toStdString();
        // The entry is rewritten whole, never added to, so a stale Exec line cannot remain beside
        // the new one.
        EXPECT_EQ(text.count("Exec="), 1) << text.toStdString();
        EXPECT_EQ(EnableAutoStart(), 1); // again: the same entry, still one
        // A second Enable writes identical bytes.
        EXPECT_EQ(ReadFile(AutoStartEntryPath()), text.toUtf8());

        // Turning it off also removes an entry an older install wrote after this one.
        if (!c.older.isEmpty())
            WriteFile(OldAutoStartEntryPath(), c.older);
        EXPECT_EQ(DisableAutoStart(), 1);
        EXPECT_EQ(Entries(folder), "other.desktop");
        // The other program's entry is unchanged byte for byte.
        EXPECT_EQ(ReadFile(folder + "/other.desktop"), other);
    }
}

// The table behind Load, Save and SetDefaults.

namespace {

// A value away from the row's default, of the row's form.
void ChangeAwayFromDefault(const SettingRow& row, Settings& settings)
{
    // Works from the current value, so on a default-constructed record the result always differs
    // from the default: a flag flips, a number goes up by one, and a text becomes a string made
    // from the row's name.
    switch (row.Form()) {
    case StoredForm::Flag:
        row.SetNumber(settings, row.Number(settings) ? 0 : 1);
        break;
    case StoredForm::Number:
        row.SetNumber(settings, row.Number(settings) + 1);
        break;
    case StoredForm::Text:
        row.SetText(settings, QStringLiteral("changed ") + QLatin1StringView(row.name));
        break;
    }
}

bool SameValue(const SettingRow& row, const Settings& a, const Settings& b)
{
    // Texts are compared as text, flags and numbers as numbers.
    return row.Form() == StoredForm::Text ? row.Text(a) == row.Text(b) : row.Number(a) == row.Number(b);
}

} // namespace

// Each row alone away from its default: it is saved, read back by a fresh record, and no other
// row moves with it. New rows are covered as they are added.
TEST_F(ProfileTest, EveryRowAloneRoundTripsAndMovesNoOther)
{
    // A default-constructed record holds each row's default, as the comparison in the loop
    // assumes.
    const Settings defaults;
    for (const SettingRow& row : SettingRows()) {
        SCOPED_TRACE(row.name);
        // No store left from the previous row, so Save writes a new one.
        QFile::remove(StorePath());
        // Not loaded: every field starts at its default.
        Settings changed;
        ChangeAwayFromDefault(row, changed);
        ASSERT_FALSE(SameValue(row, changed, defaults));
        changed.SetChanged();
        ASSERT_TRUE(changed.Save());

        Settings reread;
        reread.Load();
        for (const SettingRow& other : SettingRows())
            EXPECT_TRUE(SameValue(other, reread, &other == &row ? changed : defaults)) << other.name;
        const RegistryFile store = ParsedStore();
        const RegValue* stored = store.Find(kKey, row.name);
        ASSERT_NE(stored, nullptr);
        // Indexed by the form's integer value, so this takes Flag, Number and Text to be 0, 1 and
        // 2.
        const std::uint32_t type[] = {REG_BINARY, REG_DWORD, REG_SZ};
        EXPECT_EQ(stored->type, type[int(row.Form())]);
    }
}

// Which field each stored name belongs to, written out here apart from the table: changing one
// field changes the value under its own name and no other. Two rows with their fields swapped
// pass every other test here when their defaults are alike.
TEST_F(ProfileTest, EachFieldIsStoredUnderItsOwnName)
{
    using Change = void (*)(Settings&);
    // Each change moves its field away from its default: recside and amode default to 0 and 1
    // while Own and Mono are 1 and 0, abitrate and asample default to 1, and desktopminimum to 5.
    const std::pair<const char*, Change> fields[] = {
        {"autostart", [](Settings& s) { s.startAtLogon = !s.startAtLogon; }},
        {"notifycov", [](Settings& s) { s.showOnCallStart = !s.showOnCallStart; }},
        {"notifyfinish", [](Settings& s) { s.showOnCallEnd = !s.showOnCallEnd; }},
        {"notifyhistory", [](Settings& s) { s.showHistoryOnCallEnd = !s.showHistoryOnCallEnd; }},
        {"position", [](Settings& s) { s.mainWindowGeometry = "1,2,3,4"; }},
        {"hispos", [](Settings& s) { s.historyWindowGeometry = "5,6,7,8"; }},
        {"starthide", [](Settings& s) { s.startHidden = !s.startHidden; }},
        {"topmost", [](Settings& s) { s.alwaysOnTop = !s.alwaysOnTop; }},
        {"sticksky", [](Settings& s) { s.stickToSkype = !s.stickToSkype; }},
        {"rectype", [](Settings& s) { s.recordAutomatically = !s.recordAutomatically; }},
        {"recside", [](Settings& s) { s.recordSide = RecordSide::Own; }},
        {"sfolder", [](Settings& s) { s.recordingFolder = "/srv/elsewhere"; }},
        {"amode", [](Settings& s) { s.channelMode = ChannelMode::Mono; }},
        {"abitrate", [](Settings& s) { s.bitRateIndex = 5; }},
        {"asample", [](Settings& s) { s.sampleRateIndex = 0; }},
        {"chatreply", [](Settings& s) { s.autoReply = !s.autoReply; }},
        {"onlinereply", [](Settings& s) { s.replyWhenOnline = !s.replyWhenOnline; }},
        {"notonlinereply", [](Settings& s) { s.replyWhenAway = !s.replyWhenAway; }},
        {"replytxt", [](Settings& s) { s.replyText = "later"; }},
        {"desktopcalls", [](Settings& s) { s.desktopCalls = !s.desktopCalls; }},
        {"desktopautostart", [](Settings& s) { s.desktopAutoStart = !s.desktopAutoStart; }},
        {"desktopinput", [](Settings& s) { s.desktopInput = "mic"; }},
        {"desktopoutput", [](Settings& s) { s.desktopOutput = "speakers"; }},
        {"desktopminimum", [](Settings& s) { s.desktopMinimumSeconds = 60; }},
        {"desktopprograms", [](Settings& s) { s.desktopPrograms = "+Meet Room"; }},
        {"desktopwholeoutput", [](Settings& s) { s.desktopWholeOutput = !s.desktopWholeOutput; }},
    };
    ASSERT_EQ(std::size(fields), kStoredValues);
    // The list here and the table have the same size, so no row can be left unchecked.
    ASSERT_EQ(SettingRows().size(), kStoredValues);

    // A store at defaults to compare every changed store against.
    Settings defaults;
    defaults.SetChanged();
    defaults.Save();
    const RegistryFile atDefaults = ParsedStore();
    for (const auto& [name, change] : fields) {
        SCOPED_TRACE(name);
        // A new store for each field, so only that field's change is in it.
        QFile::remove(StorePath());
        Settings settings;
        change(settings);
        settings.SetChanged();
        settings.Save();
        const RegistryFile store = ParsedStore();
        for (const RegValue& value : atDefaults.Keys()[0].values) {
            const RegValue* now = store.Find(kKey, value.name);
            ASSERT_NE(now, nullptr) << value.name.toStdString();
            // Exactly the value under the changed field's own name differs from the defaults;
            // every other must be unchanged.
            EXPECT_EQ(now->data != value.data, value.name == QLatin1StringView(name)) << value.name.toStdString();
        }
    }
}

TEST(SettingsTableTest, KestrelsTableIsSound)
{
    // The fault converts to false when the table is sound; rule and row say what is wrong where.
    const SettingsTableFault fault = FindSettingsTableFault(SettingRows());
    EXPECT_FALSE(fault) << fault.rule << ": " << fault.row;
    for (const SettingRow& row : SettingRows())
        EXPECT_EQ(FindSettingRow(row.field), &row) << row.name;
    // Lookup by name ignores case.
    EXPECT_EQ(FindSettingRow(u"RECSIDE"), FindSettingRow(&Settings::recordSide));
    EXPECT_EQ(FindSettingRow(u"unknown"), nullptr);
}

// Tables with one fault each are refused, naming the rule and the row.
TEST(SettingsTableTest, AFaultyTableIsRefused)
{
    static constexpr SettingRow sound[] = {
        FlagRow("autostart", &Settings::startAtLogon, false),
        TextRow("position", &Settings::mainWindowGeometry, ""),
        FlagRow("topmost", &Settings::alwaysOnTop, false),
        FlagRow("sticksky", &Settings::stickToSkype, false).ReadAfter("topmost"),
    };
    // FindSettingsTableFault is constexpr, so a sound table can be checked when compiling.
    static_assert(!FindSettingsTableFault(sound));
    // Names that differ only in case count as the same name.
    static constexpr SettingRow sameName[] = {
        FlagRow("autostart", &Settings::startAtLogon, false),
        FlagRow("AutoStart", &Settings::alwaysOnTop, false),
    };
    static constexpr SettingRow sameField[] = {
        FlagRow("autostart", &Settings::startAtLogon, false),
        FlagRow("topmost", &Settings::startAtLogon, false),
    };
    static constexpr SettingRow noName[] = {FlagRow("", &Settings::startAtLogon, false)};
    // Built directly, skipping FlagRow, so the default can be 2.
    static constexpr SettingRow flagOfTwo[] = {SettingRow{"topmost", &Settings::alwaysOnTop, std::uint32_t(2)}};
    static constexpr SettingRow numberAsText[] = {SettingRow{"recside", &Settings::recordSide, "both"}};
    static constexpr SettingRow textAsNumber[] = {SettingRow{"hispos", &Settings::historyWindowGeometry, 0u}};
    static constexpr SettingRow nullText[] = {
        TextRow("hispos", &Settings::historyWindowGeometry, static_cast<const char*>(nullptr))};
    // Here the fourth argument is what makes the row faulty; the rule is about its text buffer.
    static constexpr SettingRow noTerminator[] = {TextRow("hispos", &Settings::historyWindowGeometry, "", 1)};
    // topmost is not in this table.
    static constexpr SettingRow afterNothing[] = {
        FlagRow("sticksky", &Settings::stickToSkype, false).ReadAfter("topmost"),
    };
    static constexpr SettingRow afterItself[] = {
        FlagRow("sticksky", &Settings::stickToSkype, false).ReadAfter("sticksky"),
    };
    // starthide names sticksky, which is itself moved by ReadAfter and so is not read in table
    // order.
    static constexpr SettingRow afterAMovedRow[] = {
        FlagRow("topmost", &Settings::alwaysOnTop, false),
        FlagRow("sticksky", &Settings::stickToSkype, false).ReadAfter("topmost"),
        FlagRow("starthide", &Settings::startHidden, false).ReadAfter("sticksky"),
    };
    const struct {
        std::span<const SettingRow> table;
        const char* rule;
        const char* row;
    } cases[] = {
        {sameName, "two rows have the same name", "AutoStart"},
        {sameField, "two rows have the same field", "topmost"},
        {noName, "a row has no name", ""},
        {flagOfTwo, "a flag's default is not 0 or 1", "topmost"},
        {numberAsText, "a number's default is not a number", "recside"},
        {textAsNumber, "a text's default is not a text", "hispos"},
        {nullText, "a text's default is not a text", "hispos"},
        {noTerminator, "a text's buffer holds no terminator", "hispos"},
        {afterNothing, "readAfter names no other row read in table order", "sticksky"},
        {afterItself, "readAfter names no other row read in table order", "sticksky"},
        {afterAMovedRow, "readAfter names no other row read in table order", "starthide"},
    };
    for (const auto& c : cases) {
        const SettingsTableFault fault = FindSettingsTableFault(c.table);
        ASSERT_TRUE(fault) << c.rule;
        // Compared as strings, so a rule's wording is part of what the table check promises.
        EXPECT_STREQ(fault.rule, c.rule);
        EXPECT_STREQ(fault.row, c.row);
    }

    // The read order: a moved row comes right behind the row it names.
    std::vector<std::string> order;
    // In this table sticksky already follows topmost, so the read order matches the table order.
    ForEachRowInReadOrder(sound, [&order](const SettingRow& row) { order.emplace_back(row.name); });
    EXPECT_EQ(order, (std::vector<std::string>{"autostart", "position", "topmost", "sticksky"}));
}

// The registry file's syntax: what parses, what is refused, and that writing and reading back
// keeps types and bytes.
#include <gtest/gtest.h>

#include "settings/RegistryFile.h"
#include "settings/SettingsConstants.h"

namespace {
// kKey is written in lower case while the parsed text names the key "SOFTWARE\\Morvex\\Config", so
// every lookup below relies on Find matching key paths without regard to case.
const QString kKey = "software\\Morvex\\config";
}

TEST(RegistryFile, ParsesEveryValueForm)
{
    RegistryFile file;
    // The text holds one of each form Parse accepts: a leading UTF-8 byte-order mark, CRLF line
    // ends, a blank and a comment line, a dword, a hex byte, a quoted string with escapes and raw
    // UTF-8 bytes, a hex(1) list continued onto the next line by a trailing backslash, and @ for
    // the unnamed value.
    ASSERT_TRUE(file.Parse("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                           "\r\n"
                           "; a comment\r\n"
                           "[SOFTWARE\\Morvex\\Config]\r\n"
                           "\"recside\"=dword:00000002\r\n"
                           "\"autostart\"=hex:01\r\n"
                           "\"sfolder\"=\"C:\\\\rec \\\"x\\\" \xC3\xA9\"\r\n"
                           "\"odd\"=hex(1):41,00,\\\r\n"
                           "   42,00\r\n"
                           "@=\"default\"\r\n"));
    // Value names are matched without regard to case as well: "RECSIDE" finds the line written as
    // "recside".
    const RegValue* recside = file.Find(kKey, "RECSIDE");
    ASSERT_NE(recside, nullptr);
    EXPECT_EQ(recside->type, REG_DWORD);
    // A dword is kept as its four bytes, lowest first: dword:00000002 becomes 02 00 00 00.
    EXPECT_EQ(recside->data, QByteArray("\x02\x00\x00\x00", 4));
    EXPECT_EQ(file.Find(kKey, "autostart")->type, REG_BINARY);
    EXPECT_EQ(file.Find(kKey, "autostart")->data, QByteArray("\x01", 1));
    // The escapes are undone before storing, and the stored bytes are TextBytes of the decoded
    // string rather than the bytes as they stood in the file.
    EXPECT_EQ(file.Find(kKey, "sfolder")->data, RegistryFile::TextBytes(QString::fromUtf8("C:\\rec \"x\" \xC3\xA9")));
    EXPECT_EQ(file.Find(kKey, "odd")->type, REG_SZ);
    // The backslash joins both lines into one list of four bytes, taken exactly as listed.
    EXPECT_EQ(file.Find(kKey, "odd")->data, QByteArray("A\0B\0", 4)); // no terminator
    // The @ line is stored under the empty name.
    EXPECT_EQ(file.Find(kKey, "")->data, RegistryFile::TextBytes("default"));
}

TEST(RegistryFile, RefusesWhatIsNotTheSyntax)
{
    // Each text breaks one rule, so the file as a whole must be refused: nine digits overflow a
    // dword, "1ff" is too long for a byte, and the last text is not this syntax at all.
    const char* bad[] = {
        "\"recside\"=dword:00000001\n",                  // a value before any key
        "[software\\Morvex\\config]\nrecside=1\n",       // unquoted name
        "[software\\Morvex\\config]\n\"a\"=dword:xyz\n", // not hex
        "[software\\Morvex\\config]\n\"a\"=dword:123456789\n",
        "[software\\Morvex\\config]\n\"a\"=hex:1ff\n",
        "[software\\Morvex\\config]\n\"a\"=\"open\n",  // string not closed
        "[software\\Morvex\\config]\n\"a\"=\"x\" y\n", // junk after the string
        "[software\\Morvex\\config\n",
        "[software\\Morvex\\config]\n\"a\"=hex:01,\\\n", // continuation never ends
        "<?xml version=\"1.0\"?><morvex/>",
    };
    for (const char* text : bad) {
        RegistryFile file;
        // In every text here the only value line is the bad one, so nothing may be kept.
        EXPECT_FALSE(file.Parse(text)) << text;
        EXPECT_EQ(file.ValueCount(), 0u) << text;
    }
}

// A line that is not the syntax costs its own value only (and a malformed key line the values
// under it, which would otherwise land in the wrong key).
TEST(RegistryFile, ABadLineDropsOnlyItsOwnValue)
{
    // dropsB is true only for the broken key line, whose following value has no key it could
    // rightly go in.
    struct Case {
        const char* bad;
        bool dropsB;
    } cases[] = {
        {"recside=1", false},        {"\"x\"=dword:xyz", false},   {"\"x\"=\"open", false},
        {"\"x\"=\"y\" junk", false}, {"\"x\"=hex:01,\\\n", false}, // a continuation that never goes on
        {"[software\\Broken", true},
    };
    for (const Case& c : cases) {
        // A good value before the bad line, one after it in the same key, and one under a second
        // key show how far the damage of one line reaches.
        const QByteArray text = QByteArray("Windows Registry Editor Version 5.00\n\n[software\\Morvex\\config]\n"
                                           "\"a\"=dword:00000001\n") +
                                c.bad + "\n\"b\"=\"two\"\n[software\\Other]\n\"c\"=hex:03\n";
        RegistryFile file;
        // Parse still reports false although most values are kept, so a caller can tell that the
        // file was not read whole.
        EXPECT_FALSE(file.Parse(text)) << c.bad;
        ASSERT_NE(file.Find(kKey, "a"), nullptr) << c.bad;
        EXPECT_EQ(file.Find(kKey, "a")->data, QByteArray("\x01\0\0\0", 4));
        EXPECT_EQ(file.Find(kKey, "b") == nullptr, c.dropsB) << c.bad;
        // The next well-formed key line puts parsing back on track, so c is kept in every case.
        ASSERT_NE(file.Find("software\\Other", "c"), nullptr) << c.bad;
        EXPECT_EQ(file.Find("software\\Other", "c")->data, QByteArray("\x03"));
        EXPECT_EQ(file.Find(kKey, "x"), nullptr) << c.bad;
    }
}

TEST(RegistryFile, WritesWhatItReadsBackByteForByte)
{
    RegistryFile file;
    file.Set(kKey, "plain", REG_SZ, RegistryFile::TextBytes("a \\ b \"c\""));
    file.Set(kKey, "lines", REG_SZ, RegistryFile::TextBytes("one\r\ntwo"));
    // A long string made only of zero bytes must come back with its full length.
    file.Set(kKey, "padded", REG_SZ, QByteArray(520, '\0'));
    file.Set(kKey, "number", REG_DWORD, QByteArray("\x78\x56\x34\x12", 4));
    // A REG_DWORD whose data is not four bytes long must still come back with its one byte and its
    // type.
    file.Set(kKey, "short", REG_DWORD, QByteArray("\x05", 1));
    file.Set(kKey, "flag", REG_BINARY, QByteArray("\x00", 1));
    // Text starting with either byte-order mark character must not be taken for a mark and dropped
    // when read back.
    file.Set(kKey, "feff", REG_SZ, RegistryFile::TextBytes(QChar(0xFEFF) + QStringLiteral("text")));
    file.Set(kKey, "fffe", REG_SZ, RegistryFile::TextBytes(QChar(0xFFFE) + QStringLiteral("text")));
    // Such a string cannot be written as a quoted string, yet the same bytes must come back.
    file.Set(kKey, "lone", REG_SZ, RegistryFile::TextBytes(QString(QChar(0xD800)) + "x")); // no UTF-8 form
    // A bare type number with no named constant, under a second key, must also survive.
    file.Set("software\\Other", "x", 7, QByteArray("a\0\0\0", 4));
    const QByteArray text = file.Serialize();
    EXPECT_TRUE(text.contains("[software\\Morvex\\config]\n")) << text.constData();
    EXPECT_TRUE(text.contains("\"plain\"=\"a \\\\ b \\\"c\\\"\"\n")) << text.constData();
    // The four little-endian bytes 78 56 34 12 are written highest first as eight hex digits:
    // 12345678.
    EXPECT_TRUE(text.contains("\"number\"=dword:12345678\n")) << text.constData();
    EXPECT_TRUE(text.contains("\"flag\"=hex:00\n")) << text.constData();

    RegistryFile back;
    ASSERT_TRUE(back.Parse(text)) << text.constData();
    // The loop walks everything Set above, so a value added to the list is checked without further
    // code.
    for (const RegKey& key : file.Keys()) {
        for (const RegValue& value : key.values) {
            const RegValue* read = back.Find(key.path, value.name);
            ASSERT_NE(read, nullptr) << value.name.toStdString();
            EXPECT_EQ(read->type, value.type) << value.name.toStdString();
            EXPECT_EQ(read->data, value.data) << value.name.toStdString();
        }
    }
}

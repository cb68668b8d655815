/*
 * Keeps a registry-export text file in memory as keys holding named, typed values, and converts it
 * to and from text. Load reads the file and decodes it as UTF-16LE or as UTF-8 with or without a
 * byte-order mark. Parse then joins continued hex lines and builds the keys; it drops the lines it
 * cannot use and marks the load unreadable. Key and value names match without regard to case, and
 * keys and values keep the order they were first seen. Save writes Serialize's UTF-8 text with the
 * version 5 header through AtomicFile, first copying an unreadable original aside.
 */
#include "settings/RegistryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "platform/AtomicFile.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConstants.h"
#include "platform/StoreFile.h"
#include "settings/SettingsConstants.h"
#include "settings/SettingsLog.h"

namespace {

const char* const kHeader5 = "Windows Registry Editor Version 5.00";
const char* const kHeader4 = "REGEDIT4";
// Caps a wrapped hex line: HexList breaks a line once it passes 3 * 24 + 2 = 74 characters.
constexpr int kHexBytesPerLine = 24;

// UTF-16 code units as they stand: a leading U+FEFF or U+FFFE is a character of the text, not a
// byte-order mark to be dropped or obeyed.
QString FromUtf16Units(const char* data, qsizetype units)
{
    return QString(reinterpret_cast<const QChar*>(data), units);
}

bool HasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate followed by a low one is a valid pair and both are skipped; any other
        // surrogate is lone.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

QString DecodeFile(const QByteArray& raw)
{
    if (raw.startsWith("\xFF\xFE")) {
        // UTF-16LE (a registry export): a lone surrogate has no UTF-8 form, so it cannot be written
        // back the way it was read; it becomes U+FFFD here as invalid UTF-8 bytes do below.
        QString text = FromUtf16Units(raw.constData() + 2, (raw.size() - 2) / 2);
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            else if (text[i].isSurrogate())
                text[i] = QChar::ReplacementCharacter;
        }
        return text;
    }
    if (raw.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(raw.mid(3));
    return QString::fromUtf8(raw);
}

QString Escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    // Backslashes and quotes get a backslash in front: C:\a"b becomes C:\\a\"b, which ReadQuoted
    // turns back.
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out;
}

// Reads a quoted string starting at pos (on the opening quote); pos ends after the closing quote.
bool ReadQuoted(const QString& line, qsizetype& pos, QString& out)
{
    if (pos >= line.size() || line[pos] != u'"')
        return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const QChar c = line[pos++];
        if (c == u'"')
            return true;
        if (c == u'\\' && pos < line.size() && (line[pos] == u'\\' || line[pos] == u'"')) {
            out += line[pos++];
            continue;
        }
        out += c; // a lone backslash is kept as it stands, so hand-typed paths survive
    }
    // A line with no closing quote is refused.
    return false;
}

bool ParseHexBytes(const QString& text, QByteArray& out)
{
    out.clear();
    // Spaces and tabs are removed first, so "0a, ff" and "0a,ff" read alike; an empty list gives
    // empty data.
    const QString compact = QString(text).remove(u' ').remove(u'\t');
    if (compact.isEmpty())
        return true;
    const QStringList parts = compact.split(u',');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() && i == parts.size() - 1)
            break; // a trailing comma
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        // Each byte must be one or two hex digits: "0a,,ff" fails on its empty middle part and
        // "100" fails on its length.
        if (!ok || part.size() > 2 || value > 0xFF)
            return false;
        out.append(static_cast<char>(value));
    }
    return true;
}

bool ParseData(const QString& text, std::uint32_t& type, QByteArray& data)
{
    const QString value = text.trimmed();
    if (value.startsWith(u'"')) {
        qsizetype pos = 0;
        QString str;
        // Any text after the closing quote makes the line invalid.
        if (!ReadQuoted(value, pos, str) || !value.mid(pos).trimmed().isEmpty())
            return false;
        type = REG_SZ;
        data = RegistryFile::TextBytes(str);
        return true;
    }
    if (value.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QString digits = value.mid(6).trimmed();
        bool ok = false;
        const uint number = digits.toUInt(&ok, 16);
        // At most eight hex digits are allowed, stored lowest byte first: "dword:0000002a" gives
        // 2a 00 00 00.
        if (!ok || digits.isEmpty() || digits.size() > 8)
            return false;
        type = REG_DWORD;
        data.resize(4);
        for (int i = 0; i < 4; ++i)
            data[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
        return true;
    }
    if (value.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
        type = REG_BINARY;
        return ParseHexBytes(value.mid(4), data);
    }
    if (value.startsWith(QLatin1String("hex("), Qt::CaseInsensitive)) {
        const qsizetype close = value.indexOf(QLatin1String("):"));
        if (close < 0)
            return false;
        bool ok = false;
        // The number inside hex(...) is the type, written in hex: hex(2): gives type 2.
        type = value.mid(4, close - 4).toUInt(&ok, 16);
        return ok && ParseHexBytes(value.mid(close + 2), data);
    }
    return false;
}

QString HexList(const QByteArray& data, qsizetype firstLineLength)
{
    QString out;
    qsizetype lineLength = firstLineLength;
    for (qsizetype i = 0; i < data.size(); ++i) {
        out += QString::asprintf("%02x", static_cast<unsigned char>(data[i]));
        lineLength += 2;
        if (i + 1 < data.size()) {
            out += u',';
            ++lineLength;
            // firstLineLength counts the name and type prefix, so the first line breaks sooner;
            // each continuation restarts at the two-space indent.
            if (lineLength > 3 * kHexBytesPerLine + 2) {
                out += QLatin1String("\\\n  ");
                lineLength = 2;
            }
        }
    }
    return out;
}

// The text of REG_SZ bytes when they are exactly a one-line text and its terminator.
bool AsQuotable(const QByteArray& data, QString& text)
{
    // The data needs an even length ending in two zero bytes, and the terminator is left out of
    // the text: 41 00 00 00 gives "A".
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 || data[data.size() - 2] != 0)
        return false;
    text = FromUtf16Units(data.constData(), data.size() / 2 - 1);
    if (HasLoneSurrogate(text))
        return false; // no UTF-8 form: kept as bytes
    // An embedded NUL or line break could not stand inside one quoted line, so such text is
    // written as hex.
    for (QChar c : text)
        if (c == QChar(0) || c == u'\r' || c == u'\n')
            return false;
    return true;
}

QString FormatValue(const RegValue& value)
{
    // An empty name is the key's default value, written as @, which is how Parse reads it.
    QString line = value.name.isEmpty() ? QStringLiteral("@=") : u'"' + Escape(value.name) + QStringLiteral("\"=");
    QString text;
    if (value.type == REG_SZ && AsQuotable(value.data, text))
        return line + u'"' + Escape(text) + u'"';
    // A DWORD of any other length falls through to the hex(...) form with its type number.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 0; i < 4; ++i)
            number |= std::uint32_t(static_cast<unsigned char>(value.data[i])) << (8 * i);
        return line + QString::asprintf("dword:%08x", number);
    }
    line += value.type == REG_BINARY ? QStringLiteral("hex:") : QString::asprintf("hex(%x):", value.type);
    return line + HexList(value.data, line.size());
}

} // namespace

QByteArray RegistryFile::TextBytes(const QString& text)
{
    // These are the UTF-16 units as they lie in memory plus a two-byte terminator, so "AB" gives
    // six bytes.
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    bytes.append(2, '\0');
    return bytes;
}

RegistryFile::LoadResult RegistryFile::Load(const QString& path)
{
    // The old contents go first, so a missing file leaves no keys.
    m_path = path;
    m_keys.clear();
    m_unreadable = false;
    // Saves cut short by a crash leave their temporary files; only this store removes them.
    AtomicFile::RemoveStaleTemps(path);
    // Never blocks: a named pipe or a device in the file's place is refused unopened.
    QByteArray bytes;
    QString kind;
    const StoreFile::ReadResult read = StoreFile::Read(path, bytes, &kind);
    if (read == StoreFile::ReadResult::Missing)
        return LoadResult::Missing;
    const bool opened = read == StoreFile::ReadResult::Read;
    if (opened && Parse(bytes))
        return LoadResult::Loaded;
    if (read == StoreFile::ReadResult::NotRegular) {
        qCWarning(lcSettings) << "settings file" << path << "is" << kind << "- it is not read";
        ShowMessageBox(nullptr, QString::fromUtf8(kTextSettingsNotRegular).arg(QDir::toNativeSeparators(path), kind),
                       QString::fromLatin1(kProductName), MessageButtons::Ok, MessageIcon::Warning);
    }
    // A hand edit gone wrong in one line keeps every other line's value; the file as it was is
    // copied aside by the next Save, so the user can see the line that was dropped.
    m_unreadable = true;
    qCWarning(lcSettings) << "settings file" << path
                          << "cannot be read whole; a copy is kept beside it at the next write";
    // Partial keeps the values that parsed; when none parsed, the keys are cleared and the result
    // is Unreadable.
    if (opened && ValueCount() > 0)
        return LoadResult::Partial;
    m_keys.clear();
    return LoadResult::Unreadable;
}

bool RegistryFile::Save()
{
    if (m_path.isEmpty())
        return false;
    // If the file's folder cannot be created, the save fails with nothing written.
    if (!QDir().mkpath(QFileInfo(AtomicFile::Resolve(m_path)).absolutePath()))
        return false;
    if (m_unreadable) {
        // Never replace a file we could not read whole: keep a copy beside the new one.
        QString copy;
        if (!AtomicFile::CopyAside(m_path, &copy)) {
            qCWarning(lcSettings) << "cannot keep a copy of the unreadable settings file" << m_path;
            return false;
        }
        qCInfo(lcSettings) << "the unreadable settings file was copied to" << copy;
        // The flag is cleared only after a copy exists; when copying fails it stays set, so the
        // next Save tries the copy again before writing.
        m_unreadable = false;
    }
    return AtomicFile::Write(m_path, Serialize());
}

size_t RegistryFile::ValueCount() const
{
    size_t count = 0;
    for (const RegKey& key : m_keys)
        count += key.values.size();
    return count;
}

bool RegistryFile::Parse(const QByteArray& raw)
{
    m_keys.clear();
    const QString text = DecodeFile(raw);
    const QStringList rawLines = text.split(u'\n');
    bool whole = true;

    // Join continuation lines (a hex list ending in "\").
    QStringList lines;
    QString pending;
    for (QString line : rawLines) {
        // Lines ending in CRLF lose the CR, so files with Windows line endings parse the same.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!pending.isEmpty()) {
            if (line.trimmed().isEmpty()) {
                // A continued hex list must go on on the next line: the value is dropped.
                whole = false;
                pending.clear();
                continue;
            }
            pending += line.trimmed();
        } else {
            pending = line;
        }
        if (pending.endsWith(u'\\') && pending.contains(QLatin1String("=hex"), Qt::CaseInsensitive)) {
            pending.chop(1);
            continue;
        }
        lines.append(pending);
        pending.clear();
    }
    // A file that ends while a hex list still continues drops that value.
    if (!pending.isEmpty())
        whole = false;

    bool first = true;
    RegKey* current = nullptr;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';'))
            continue;
        if (first) {
            first = false;
            // The header is skipped only as the first line; anywhere else it is an unusable line.
            if (trimmed == QLatin1String(kHeader5) || trimmed == QLatin1String(kHeader4))
                continue;
        }
        if (trimmed.startsWith(u'[')) {
            current = nullptr;
            // A malformed key line drops the values under it: they would land in the wrong key.
            if (!trimmed.endsWith(u']') || trimmed.size() < 3 || trimmed[1] == u'-') {
                whole = false;
                continue;
            }
            const QString path = trimmed.mid(1, trimmed.size() - 2);
            // A repeated key section adds to the key first seen, whatever its case.
            CreateKey(path);
            current = FindKey(path);
            continue;
        }
        QString name;
        qsizetype pos = 0;
        std::uint32_t type = 0;
        QByteArray data;
        // A value line that comes before any key line is refused.
        bool ok = current != nullptr;
        if (ok && trimmed.startsWith(u'@'))
            pos = 1;
        else if (ok)
            ok = ReadQuoted(trimmed, pos, name);
        if (ok) {
            while (pos < trimmed.size() && trimmed[pos].isSpace())
                ++pos;
            ok = pos < trimmed.size() && trimmed[pos] == u'=' && ParseData(trimmed.mid(pos + 1), type, data);
        }
        if (!ok) {
            whole = false;
            continue;
        }
        // A repeated value name replaces the earlier value.
        Set(current->path, name, type, data);
    }
    return whole;
}

QByteArray RegistryFile::Serialize() const
{
    // The output always uses the version 5 header and LF line endings, with a blank line before
    // each key.
    QString out = QLatin1String(kHeader5) + QStringLiteral("\n");
    for (const RegKey& key : m_keys) {
        out += QStringLiteral("\n[") + key.path + QStringLiteral("]\n");
        for (const RegValue& value : key.values)
            out += FormatValue(value) + u'\n';
    }
    return out.toUtf8();
}

RegKey* RegistryFile::FindKey(const QString& key)
{
    for (RegKey& k : m_keys)
        if (k.path.compare(key, Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

const RegKey* RegistryFile::FindKey(const QString& key) const { return const_cast<RegistryFile*>(this)->FindKey(key); }

bool RegistryFile::HasKey(const QString& key) const { return FindKey(key) != nullptr; }

void RegistryFile::CreateKey(const QString& key)
{
    if (!FindKey(key))
        m_keys.push_back(RegKey{key, {}});
}

const RegValue* RegistryFile::Find(const QString& key, const QString& name) const
{
    const RegKey* k = FindKey(key);
    if (!k)
        return nullptr;
    for (const RegValue& v : k->values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

void RegistryFile::Set(const QString& key, const QString& name, std::uint32_t type, const QByteArray& data)
{
    CreateKey(key);
    RegKey* k = FindKey(key);
    for (RegValue& v : k->values) {
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
            // The name keeps its first spelling; only the type and data change.
            v.type = type;
            v.data = data;
            return;
        }
    }
    k->values.push_back(RegValue{name, type, data});
}

bool RegistryFile::Remove(const QString& key, const QString& name)
{
    RegKey* k = FindKey(key);
    if (!k)
        return false;
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
        if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
            // The key stays even when its last value is removed.
            k->values.erase(it);
            return true;
        }
    }
    return false;
}

/*
 * Gives typed reads and writes of single values on top of an in-memory registry file that is
 * loaded and saved around each Batch. Every Query or Write opens a Batch. When no batch is open
 * yet on this object, the batch loads the file; when it closes, it saves the file only if a value
 * was set. A process-wide recursive lock is held for the life of each batch, so nested batches on
 * one thread go through while other threads wait.
 */
#include "settings/RegistryAccess.h"

#include "platform/Folders.h"
#include "platform/StoreProblems.h"
#include "settings/RegistryFile.h"
#include "settings/SettingsConstants.h"
#include "settings/SettingsLog.h"

namespace {
// One registry file per process; every access to it takes this lock.
std::recursive_mutex g_storeLock;

// The lowest byte comes first: LittleEndian(0x01020304, 4) gives 04 03 02 01.
QByteArray LittleEndian(std::uint32_t value, int bytes)
{
    QByteArray data(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return data;
}
} // namespace

RegistryAccess::RegistryAccess(const QString& rootKeyPath) : m_rootKeyPath(rootKeyPath) { }
RegistryAccess::~RegistryAccess() = default;

QString RegistryAccess::StorePath() { return Folders::AppConfig() + "/" + kRegistryFileName; }

// Only the batch that finds no file open is the outer one; inner batches reuse its loaded file and
// leave saving to it.
RegistryAccess::Batch::Batch(RegistryAccess& access) : m_access(access), m_outer(!access.m_open)
{
    g_storeLock.lock();
    if (m_outer) {
        m_access.m_open = std::make_unique<RegistryFile>();
        // The load result is not checked: a missing or unreadable file leaves no keys or only the
        // keys that parsed, and reads then fall back to their defaults.
        m_access.m_open->Load(StorePath());
        m_access.m_dirty = false;
    }
}

RegistryAccess::Batch::~Batch()
{
    if (m_outer) {
        // A failed write leaves the values in memory; the next change writes them all again.
        if (m_access.m_dirty && !m_access.m_open->Save()) {
            qCWarning(lcSettings) << "settings not written to" << StorePath();
            ReportStoreProblem(StoreProblem::SettingsNotSaved, StorePath());
        }
        // Dropping the file after each outer batch makes the next batch read it afresh from disk.
        m_access.m_open.reset();
        m_access.m_dirty = false;
    }
    g_storeLock.unlock();
}

bool RegistryAccess::Query(const QString& keyPath, const QString& name, int bufferBytes, std::uint32_t type,
                           const QByteArray& defaultBytes, QByteArray& out)
{
    Batch batch(*this);
    const RegValue* value = m_open->Find(FullKey(keyPath), name);
    // A value larger than the buffer counts as missing, so a 600-byte text read against a 520-byte
    // buffer is replaced by the default.
    if (value && value->data.size() <= bufferBytes) {
        out = value->data;
        return true;
    }
    m_open->Set(FullKey(keyPath), name, type, defaultBytes);
    m_dirty = true;
    return false;
}

void RegistryAccess::Write(const QString& keyPath, const QString& name, std::uint32_t type, const QByteArray& data)
{
    Batch batch(*this);
    m_open->Set(FullKey(keyPath), name, type, data);
    m_dirty = true;
}

QString RegistryAccess::ReadString(const QString& keyPath, const QString& name, const QString& def, int bufferBytes)
{
    QByteArray data;
    if (!Query(keyPath, name, bufferBytes, REG_SZ, RegistryFile::TextBytes(def), data))
        return def;
    // The text ends at its terminator or at the end of the data; an odd last byte is no character.
    const auto* chars = reinterpret_cast<const char16_t*>(data.constData());
    qsizetype length = 0;
    // For example, bytes 41 00 42 00 00 00 give "AB", and five bytes give at most two units.
    while (length < data.size() / 2 && chars[length] != 0)
        ++length;
    // The units as they stand: a leading U+FEFF or U+FFFE is part of the text, not a byte-order mark.
    return QString(reinterpret_cast<const QChar*>(chars), length);
}

std::uint32_t RegistryAccess::ReadUInt32(const QString& keyPath, const QString& name, std::uint32_t def)
{
    QByteArray data;
    if (!Query(keyPath, name, kUInt32Bytes, REG_DWORD, LittleEndian(def, kUInt32Bytes), data))
        return def;
    std::uint32_t value = 0;
    // Fewer than four stored bytes are zero-extended, so 34 12 reads as 0x1234.
    for (qsizetype i = 0; i < data.size(); ++i)
        value |= std::uint32_t(static_cast<unsigned char>(data[i])) << (8 * i);
    return value;
}

std::uint8_t RegistryAccess::ReadByte(const QString& keyPath, const QString& name, std::uint8_t def)
{
    QByteArray data;
    if (!Query(keyPath, name, kByteBytes, REG_BINARY, QByteArray(1, static_cast<char>(def)), data))
        return def;
    // A stored empty binary value reads as 0, not as the default.
    return data.isEmpty() ? 0 : static_cast<std::uint8_t>(data[0]);
}

void RegistryAccess::WriteString(const QString& keyPath, const QString& name, const QString& value)
{
    Write(keyPath, name, REG_SZ, RegistryFile::TextBytes(value));
}

void RegistryAccess::WriteUInt32(const QString& keyPath, const QString& name, std::uint32_t value)
{
    Write(keyPath, name, REG_DWORD, LittleEndian(value, kUInt32Bytes));
}

void RegistryAccess::WriteByte(const QString& keyPath, const QString& name, std::uint8_t value)
{
    Write(keyPath, name, REG_BINARY, QByteArray(1, static_cast<char>(value)));
}

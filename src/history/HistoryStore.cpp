/*
 * Holds the history file's content in memory and saves it from a writer thread. OpenInBackground
 * starts a loader thread that reads the file and builds a hash-sorted key index. The loader then
 * merges entries added meanwhile and records from the pending file, and sets m_loaded, which most
 * readers wait for on m_done. Each change raises m_changes and wakes the writer, which copies the
 * content under m_lock, writes it outside the lock, then sets m_attempted so Flush can wait for a
 * given change. Records not yet saved are kept in m_unsaved and, after a failed save, written to a
 * JSON pending file that a later load merges.
 */
#include "history/HistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "history/HistoryLog.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConstants.h"
#include "platform/StoreFile.h"
#include "platform/StoreProblems.h"
#include "platform/ThreadName.h"

namespace {

// New entries get element names unlike those of the last few entries (those added the same
// second); readers take entries by position, so an older namesake further up does no harm.
constexpr int kNameLookBack = 64;

// Each record becomes one JSON object under fixed keys; PendingRecords reads the same keys back.
QByteArray PendingText(const std::vector<HistoryRecord>& records)
{
    QJsonArray list;
    for (const HistoryRecord& r : records)
        list.append(QJsonObject{{"name", r.name},
                                {"time", r.time},
                                {"file", r.file},
                                {"type", r.type},
                                {"duration", r.duration},
                                {"new", r.isNew},
                                {"note", r.note}});
    return QJsonDocument(list).toJson();
}

// Malformed text gives an empty array, so no records. Missing numbers read as 0 and a missing
// "new" reads as true; objects with neither time nor file are dropped.
std::vector<HistoryRecord> PendingRecords(const QByteArray& text)
{
    std::vector<HistoryRecord> records;
    const QJsonArray list = QJsonDocument::fromJson(text).array();
    for (const QJsonValue& value : list) {
        const QJsonObject o = value.toObject();
        HistoryRecord r;
        r.name = o.value("name").toString();
        r.time = o.value("time").toString();
        r.file = o.value("file").toString();
        r.type = o.value("type").toInt();
        r.duration = o.value("duration").toInt();
        r.isNew = o.value("new").toBool(true);
        r.note = o.value("note").toString();
        if (!r.time.isEmpty() || !r.file.isEmpty())
            records.push_back(r);
    }
    return records;
}

// The key is name plus time, both compared without regard to case; KeyHash folds case the same
// way.
bool SameKey(const HistoryRecord& r, const QString& name, const QString& time)
{
    return r.time.compare(time, Qt::CaseInsensitive) == 0 && r.name.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

HistoryStore::HistoryStore() = default;

// The loader is joined first, so merged records exist before the writer is told to stop. The
// writer writes any change not yet attempted before it returns, so raising m_changes after a
// failed save forces one last attempt.
HistoryStore::~HistoryStore()
{
    if (m_loader.joinable())
        m_loader.join();
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        if (m_savePending)
            ++m_changes; // one more try at exit
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

QString HistoryStore::DefaultPendingPath() { return Folders::AppState() + "/" + kHistoryPendingFileName; }

// Without an app data folder, the bare file name is used, relative to the current directory.
QString HistoryStore::DefaultPath()
{
    const QString folder = Folders::AppData();
    return folder.isEmpty() ? QString(kHistoryFileName) : folder + "/" + kHistoryFileName;
}

void HistoryStore::SetClock(std::function<QDateTime()> clock)
{
    std::lock_guard lock(m_lock);
    m_clock = std::move(clock);
}

void HistoryStore::SetPendingPath(const QString& path)
{
    std::lock_guard lock(m_lock);
    m_pendingPath = path;
}

// The hook runs on the writer thread after every write attempt, whether it succeeded or failed,
// under m_hookLock.
void HistoryStore::SetWrittenHook(std::function<void()> written)
{
    std::lock_guard lock(m_hookLock);
    m_written = std::move(written);
}

// The gate runs on the writer thread before each write, with m_lock released.
void HistoryStore::SetWriteGate(std::function<void()> gate)
{
    std::lock_guard lock(m_hookLock);
    m_gate = std::move(gate);
}

void HistoryStore::SetLoadGate(std::function<void()> gate)
{
    std::lock_guard lock(m_hookLock);
    m_loadGate = std::move(gate);
}

// The blocking form: it waits for the load, then for a save of anything merged from the pending
// file, then shows any load notice.
void HistoryStore::Open(const QString& path)
{
    OpenInBackground(path);
    WaitLoaded();
    Flush(); // entries merged from the pending file
    ShowLoadNotice();
}

// Only the first call with a non-empty path opens. m_content is set to a new content, so entries
// added before the load finishes collect there and are merged afterwards. loaded runs on the
// loader thread.
void HistoryStore::OpenInBackground(const QString& path, std::function<void()> loaded)
{
    std::lock_guard lock(m_lock);
    if (m_open || path.isEmpty())
        return;
    m_path = path;
    m_open = true;
    m_content = HistoryFile::NewContent();
    m_loader = std::thread([this, loaded = std::move(loaded)] { LoadThread(loaded); });
    m_writer = std::thread([this] { WriterThread(); });
}

void HistoryStore::LoadThread(std::function<void()> loaded)
{
    NameThisThread("history load");
    // A gate may hold the load for long: it runs outside the hooks' lock, which setting the
    // written hook (the recorder does at start) takes.
    std::function<void()> gate;
    {
        std::lock_guard hooks(m_hookLock);
        gate = m_loadGate;
    }
    if (gate)
        gate();
    // Saves cut short by a crash leave their temporary files; only this store removes them.
    AtomicFile::RemoveStaleTemps(m_path);
    HistoryFile::Content content;
    QString kind;
    // The file is read and indexed without m_lock, so Add can run meanwhile.
    const HistoryFile::LoadResult result = HistoryFile::Load(m_path, content, &kind);
    Index index = MakeIndex(content.entries);
    QString pendingPath;
    {
        std::lock_guard lock(m_lock);
        pendingPath = m_pendingPath;
    }
    QByteArray pendingText;
    const bool hasPending =
        !pendingPath.isEmpty() && StoreFile::Read(pendingPath, pendingText) == StoreFile::ReadResult::Read;
    {
        std::lock_guard lock(m_lock);
        // The unreadable path is remembered so that the writer moves it aside before its first
        // write.
        if (result == HistoryFile::LoadResult::Unreadable || result == HistoryFile::LoadResult::NotRegular)
            m_unreadablePath = m_path;
        if (result == HistoryFile::LoadResult::NotRegular)
            m_notice = QString::fromUtf8(kTextHistoryNotRegular).arg(QDir::toNativeSeparators(m_path), kind);
        // Entries added while the file was read come after those read.
        std::vector<HistoryEntryPtr> added = std::move(m_content.entries);
        m_content = std::move(content);
        m_index = std::move(index);
        m_content.entries.reserve(m_content.entries.size() + added.size());
        for (HistoryEntryPtr& entry : added) {
            // An entry added during the load is dropped when the file already holds its key.
            if (FindLocked(entry->record.name, entry->record.time) >= 0)
                continue;
            IndexAdd(entry.get());
            m_content.entries.push_back(std::move(entry));
        }
        m_merged = 0;
        if (hasPending) {
            for (const HistoryRecord& record : PendingRecords(pendingText)) {
                if (FindLocked(record.name, record.time) >= 0)
                    continue; // saved after all, before the run ended
                HistoryEntryPtr entry = HistoryFile::Made(record, NewEntryName());
                IndexAdd(entry.get());
                m_content.entries.push_back(std::move(entry));
                // Merged records are numbered with the change that ChangedLocked makes just below,
                // so the write carrying that change clears them from m_unsaved.
                m_unsaved.push_back({m_changes + 1, record});
                ++m_merged;
            }
            qCInfo(lcHistory) << m_merged << "entries that could not be saved before were taken from" << pendingPath;
            // When nothing new was merged, every pending record is already in the file and the
            // pending file is removed.
            if (m_merged > 0)
                ChangedLocked();
            else
                QFile::remove(pendingPath);
        }
        m_loaded = true;
    }
    // m_done releases the waiting readers; m_wake lets the writer start on changes made before the
    // load finished.
    m_done.notify_all();
    m_wake.notify_all();
    if (loaded)
        loaded();
}

bool HistoryStore::Loaded()
{
    std::lock_guard lock(m_lock);
    return m_loaded;
}

void HistoryStore::WaitLoaded()
{
    std::unique_lock lock(m_lock);
    WaitLoadedLocked(lock);
}

void HistoryStore::WaitLoadedLocked(std::unique_lock<std::mutex>& lock)
{
    // Returns at once when the store was never opened.
    m_done.wait(lock, [this] { return !m_open || m_loaded; });
}

void HistoryStore::ShowLoadNotice()
{
    QString notice;
    {
        std::lock_guard lock(m_lock);
        notice = std::exchange(m_notice, QString());
    }
    if (!notice.isEmpty())
        ShowMessageBox(nullptr, notice, QString::fromLatin1(kProductName), MessageButtons::Ok, MessageIcon::Warning);
}

// Each case-folded code point is xored into the hash, which is then multiplied. A 0xff byte is
// mixed in after each string, so the boundary between name and time also feeds the hash.
size_t HistoryStore::KeyHash(const QString& name, const QString& time)
{
    // Over the case-folded characters, as the comparison of keys folds them.
    size_t hash = 14695981039346656037ull;
    const auto add = [&hash](const QString& text) {
        for (const char32_t c : QStringView(text).toUcs4()) {
            hash ^= QChar::toCaseFolded(c);
            hash *= 1099511628211ull;
        }
        hash ^= 0xff;
        hash *= 1099511628211ull;
    };
    add(name);
    add(time);
    return hash;
}

namespace {

bool HashBefore(const std::pair<size_t, const HistoryEntry*>& a, const std::pair<size_t, const HistoryEntry*>& b)
{
    return a.first < b.first;
}

} // namespace

HistoryStore::Index HistoryStore::MakeIndex(const std::vector<HistoryEntryPtr>& entries)
{
    Index index;
    index.reserve(entries.size());
    for (const HistoryEntryPtr& entry : entries)
        index.emplace_back(KeyHash(entry->record.name, entry->record.time), entry.get());
    // Equal hashes may end up in any order; lookups take the whole equal_range, so that order does
    // not matter.
    std::sort(index.begin(), index.end(), HashBefore);
    return index;
}

std::pair<HistoryStore::Index::iterator, HistoryStore::Index::iterator> HistoryStore::IndexRange(size_t hash)
{
    return std::equal_range(m_index.begin(), m_index.end(), Index::value_type(hash, nullptr), HashBefore);
}

std::pair<HistoryStore::Index::const_iterator, HistoryStore::Index::const_iterator> HistoryStore::IndexRange(
    size_t hash) const
{
    return std::equal_range(m_index.begin(), m_index.end(), Index::value_type(hash, nullptr), HashBefore);
}

void HistoryStore::IndexAdd(const HistoryEntry* entry)
{
    const Index::value_type item(KeyHash(entry->record.name, entry->record.time), entry);
    // Inserting after the equal hashes keeps the vector sorted without a full re-sort.
    m_index.insert(std::upper_bound(m_index.begin(), m_index.end(), item, HashBefore), item);
}

// The index yields some entry with the key, and the scan up to it finds the first entry in the
// file with the same key. Example: entries at positions 3 and 7 share a key and the index yields
// 7, so 3 is returned. Returns -1 when there is none.
qsizetype HistoryStore::FindLocked(const QString& name, const QString& time) const
{
    const auto [from, to] = IndexRange(KeyHash(name, time));
    for (auto it = from; it != to; ++it) {
        if (!SameKey(it->second->record, name, time))
            continue;
        const auto& entries = m_content.entries;
        const auto at = std::find_if(entries.begin(), entries.end(),
                                     [&](const HistoryEntryPtr& entry) { return entry.get() == it->second; });
        // The first entry in the file with the key, as a walk from the top finds it.
        const auto first = std::find_if(
            entries.begin(), at, [&](const HistoryEntryPtr& entry) { return SameKey(entry->record, name, time); });
        return first - entries.begin();
    }
    return -1;
}

// Only the hash range of the new entry's key is searched, so the replacement must carry the same
// name and time as the entry it replaces. The index pointer is switched before the old shared
// pointer is let go.
void HistoryStore::ReplaceLocked(size_t at, HistoryEntryPtr entry)
{
    HistoryEntryPtr& place = m_content.entries[at];
    if (place == entry)
        return;
    for (auto [it, to] = IndexRange(KeyHash(entry->record.name, entry->record.time)); it != to; ++it)
        if (it->second == place.get())
            it->second = entry.get();
    place = std::move(entry);
}

void HistoryStore::ChangedLocked()
{
    ++m_changes;
    m_wake.notify_all();
}

int HistoryStore::GetCount()
{
    std::unique_lock lock(m_lock);
    WaitLoadedLocked(lock);
    // Returns -1 when the store is not open.
    return m_open ? int(m_content.entries.size()) : -1;
}

bool HistoryStore::GetRecord(int index, HistoryRecord& record)
{
    std::unique_lock lock(m_lock);
    WaitLoadedLocked(lock);
    if (index < 0 || size_t(index) >= m_content.entries.size())
        return false;
    // The filled form is stored in place, so later reads see it too.
    ReplaceLocked(size_t(index), HistoryFile::Filled(m_content.entries[size_t(index)]));
    record = m_content.entries[size_t(index)]->record;
    return true;
}

std::vector<HistoryRecord> HistoryStore::Records()
{
    const std::vector<HistoryEntryPtr> entries = Entries();
    std::vector<HistoryRecord> records;
    records.reserve(entries.size());
    for (const HistoryEntryPtr& entry : entries)
        records.push_back(entry->record);
    return records;
}

std::vector<HistoryEntryPtr> HistoryStore::Entries()
{
    std::unique_lock lock(m_lock);
    WaitLoadedLocked(lock);
    for (size_t i = 0; i < m_content.entries.size(); ++i) {
        const HistoryEntryPtr& entry = m_content.entries[i];
        // Entries kept as raw bytes and not yet filled are replaced by their filled forms before
        // the list of shared pointers is handed out.
        if (!entry->Raw().isEmpty() && !entry->Filled())
            ReplaceLocked(i, HistoryFile::Filled(entry));
    }
    return m_content.entries;
}

bool HistoryStore::HasFile(const QString& file)
{
    std::unique_lock lock(m_lock);
    WaitLoadedLocked(lock);
    return std::any_of(m_content.entries.begin(), m_content.entries.end(),
                       [&](const HistoryEntryPtr& entry) { return entry->record.file == file; });
}

// The name is the prefix plus the UTC time to the second, or the prefix alone when the clock gives
// an invalid time. If base and base_2 are both among the last 64 entries, the result is base_3.
QByteArray HistoryStore::NewEntryName() const
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    QByteArray base = kXmlEntryPrefix;
    if (now.isValid())
        base += now.toUTC().toString("yyyyMMddHHmmss").toLatin1();
    // Two entries added within one second get distinct names.
    const auto& entries = m_content.entries;
    const size_t from = entries.size() > size_t(kNameLookBack) ? entries.size() - kNameLookBack : 0;
    const auto taken = [&](const QByteArray& name) {
        for (size_t i = from; i < entries.size(); ++i)
            if (entries[i]->element == name)
                return true;
        return false;
    };
    QByteArray name = base;
    for (int n = 2; taken(name); ++n)
        name = base + "_" + QByteArray::number(n);
    return name;
}

// Does not wait for the load: before it finishes, only entries added so far are checked, and the
// loader drops duplicates of the file later. Returns false when the store is not open or the key
// is already held.
bool HistoryStore::Add(const HistoryRecord& record)
{
    std::lock_guard lock(m_lock);
    if (!m_open || FindLocked(record.name, record.time) >= 0)
        return false;
    HistoryEntryPtr entry = HistoryFile::Made(record, NewEntryName());
    IndexAdd(entry.get());
    m_content.entries.push_back(std::move(entry));
    // The entry is kept nowhere but here until a save (or the pending file) has it.
    m_unsaved.push_back({m_changes + 1, record});
    // A new unsaved record is not in the pending file yet.
    m_pendingKept = false;
    ChangedLocked();
    return true;
}

bool HistoryStore::Remove(const QString& name, const QString& time)
{
    std::unique_lock lock(m_lock);
    WaitLoadedLocked(lock);
    const qsizetype at = FindLocked(name, time);
    if (at < 0)
        return false;
    auto& entries = m_content.entries;
    const HistoryEntryPtr removed = entries[size_t(at)];
    // What stood before it (comments, text) stays where it was.
    if (!removed->Before().isEmpty()) {
        if (size_t(at) + 1 < entries.size()) {
            auto next = std::make_shared<HistoryEntry>(*entries[size_t(at) + 1]);
            next->ChangeRare().before.prepend(removed->Before());
            ReplaceLocked(size_t(at) + 1, std::move(next));
        } else {
            m_content.trailing.prepend(removed->Before());
        }
    }
    for (auto [it, to] = IndexRange(KeyHash(removed->record.name, removed->record.time)); it != to; ++it)
        if (it->second == removed.get()) {
            m_index.erase(it);
            break;
        }
    entries.erase(entries.begin() + at);
    // Unsaved records with this key are dropped, so a later pending file does not keep the removed
    // record.
    std::erase_if(m_unsaved, [&](const Unsaved& u) { return SameKey(u.record, name, time); });
    ChangedLocked();
    return true;
}

bool HistoryStore::MarkPlayed(const QString& name, const QString& time)
{
    std::unique_lock lock(m_lock);
    WaitLoadedLocked(lock);
    const qsizetype at = FindLocked(name, time);
    if (at < 0)
        return false;
    HistoryEntryPtr played = HistoryFile::Played(m_content.entries[size_t(at)]);
    if (played == m_content.entries[size_t(at)])
        return true; // played already: nothing to write
    ReplaceLocked(size_t(at), std::move(played));
    ChangedLocked();
    return true;
}

bool HistoryStore::Flush()
{
    std::unique_lock lock(m_lock);
    WaitLoadedLocked(lock);
    // The target is taken now, so changes made later do not lengthen the wait; the result tells
    // whether the last attempt succeeded.
    const std::uint64_t target = m_changes;
    m_done.wait(lock, [&] { return !m_open || m_attempted >= target; });
    return !m_savePending;
}

int HistoryStore::Writes()
{
    std::lock_guard lock(m_lock);
    return m_writes;
}

bool HistoryStore::SaveIfPending()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_savePending)
            return true;
        // Raising the change count makes the writer try again even though nothing changed.
        ChangedLocked();
    }
    return Flush();
}

bool HistoryStore::SavePending()
{
    std::lock_guard lock(m_lock);
    return m_savePending;
}

QString HistoryStore::SaveError()
{
    std::lock_guard lock(m_lock);
    return m_saveError;
}

bool HistoryStore::EntriesKept()
{
    std::lock_guard lock(m_lock);
    // True when nothing is unsaved, or when the unsaved records are in the pending file or have
    // nowhere but memory to go.
    return m_unsaved.empty() || m_pendingKept;
}

int HistoryStore::MergedFromPending()
{
    std::unique_lock lock(m_lock);
    WaitLoadedLocked(lock);
    return m_merged;
}

void HistoryStore::WriterThread()
{
    NameThisThread("history write");
    std::unique_lock lock(m_lock);
    for (;;) {
        // Changes made during a write leave m_changes ahead of m_attempted, so the loop writes
        // again and covers all of them in one pass.
        m_wake.wait(lock, [this] { return m_stop || (m_loaded && m_changes != m_attempted); });
        if (!m_loaded || m_changes == m_attempted) {
            if (m_stop)
                return;
            continue;
        }
        // Everything changed up to now goes into this one write; the entries are shared, not copied.
        const std::uint64_t change = m_changes;
        // Copies the vector of shared pointers, not the entries themselves.
        HistoryFile::Content content = m_content;
        const QString path = m_path;
        const QString unreadable = m_unreadablePath;
        lock.unlock();

        std::function<void()> gate;
        {
            std::lock_guard hooks(m_hookLock);
            gate = m_gate;
        }
        if (gate)
            gate();
        int error = 0;
        bool ok = true;
        QString aside;
        bool movedAside = false;
        // Never write over a history that could not be read: it is moved aside first.
        if (!unreadable.isEmpty()) {
            // When the move fails, the write is skipped entirely and the attempt counts as failed.
            ok = movedAside = AtomicFile::MoveAside(unreadable, &aside);
            if (!ok) {
                error = errno;
                qCWarning(lcHistory) << "the unreadable history" << unreadable << "cannot be moved aside";
            } else {
                qCInfo(lcHistory) << "the unreadable history was moved aside to" << aside;
            }
        }
        ok = ok && HistoryFile::Write(path, content, &error);
        content = HistoryFile::Content(); // the entries let go outside the lock

        lock.lock();
        ++m_writes;
        // Set to the change that was copied, not to m_changes, so changes made during the write
        // still wake the loop.
        m_attempted = change;
        // Cleared only when the same path is still marked unreadable.
        if (movedAside && m_unreadablePath == unreadable)
            m_unreadablePath.clear();
        m_savePending = !ok;
        if (!ok) {
            m_saveError = qt_error_string(error ? error : EIO);
            qCWarning(lcHistory) << "history not saved to" << path << "(" << m_saveError
                                 << ") - the entries stay in memory and the next change saves them again";
            // After a failure, the unsaved records are written to the pending file so a later load
            // can merge them.
            KeepPendingLocked();
        } else {
            m_saveError.clear();
            if (!m_unsaved.empty()) {
                // Records with a change number at or below the written change are in the file.
                // Example: a record numbered 5, added while the write carrying change 4 ran, stays
                // unsaved.
                std::erase_if(m_unsaved, [&](const Unsaved& u) { return u.change <= change; });
                // Once every record is saved, the pending file is removed.
                if (m_unsaved.empty())
                    KeepPendingLocked();
            }
        }
        m_done.notify_all();
        lock.unlock();
        // Problems are reported and the hook is called without m_lock held.
        if (movedAside)
            ReportStoreProblem(StoreProblem::HistoryMovedAside, aside);
        if (!ok)
            ReportStoreProblem(StoreProblem::HistoryNotSaved, path);
        {
            std::lock_guard hooks(m_hookLock);
            if (m_written)
                m_written();
        }
        lock.lock();
    }
}

void HistoryStore::KeepPendingLocked()
{
    // Three cases: no pending path, so the records stay in memory; nothing unsaved, so the file is
    // removed; otherwise the unsaved records are written atomically, and m_pendingKept records
    // whether that worked.
    if (m_pendingPath.isEmpty()) {
        m_pendingKept = true; // nowhere else to keep them: memory it is
        return;
    }
    if (m_unsaved.empty()) {
        QFile::remove(m_pendingPath);
        m_pendingKept = true;
        return;
    }
    std::vector<HistoryRecord> records;
    for (const Unsaved& u : m_unsaved)
        records.push_back(u.record);
    m_pendingKept = Folders::Ensure(QFileInfo(m_pendingPath).absolutePath()) &&
                    AtomicFile::Write(m_pendingPath, PendingText(records));
    if (m_pendingKept)
        qCInfo(lcHistory) << m_unsaved.size() << "entries not in the history file are kept in" << m_pendingPath;
    else
        qCWarning(lcHistory) << "entries not in the history file cannot be kept in" << m_pendingPath << "either";
}

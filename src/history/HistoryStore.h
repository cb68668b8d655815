#pragma once
// The recording history: its entries, held in memory, and record.xml in Folders::AppData(), their
// written form. Every Add, Remove and MarkPlayed changes the entries at once and wakes the
// store's writer thread, which writes the whole file (as a stream, atomically) with every change
// that waits for it at that moment; the caller never waits for the disk. A change that changes
// nothing writes nothing. A save that failed (a full disk) is made good by the one after the next
// change and, failing that, at exit (when the store is destroyed, after which nothing is lost).
// Entries added while saves fail are also written to a pending file in another folder, so that
// quitting before the disk has room again loses none: the next load merges them.
//
// The file is read on a thread of its own (OpenInBackground): entries added meanwhile (a call
// that ended while the history loaded) are kept and come after the loaded ones; the rest waits
// for the load. Entries are identified by (name, time), compared without regard to letter case.
#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "history/HistoryFile.h"
#include "history/HistoryRecord.h"

class HistoryStore {
public:
    // The history file: Folders::AppData() + "/record.xml".
    static QString DefaultPath();

    // A store with no file and no entries.
    HistoryStore();
    // Waits for the load, writes what waits to be written (or failed to be) and ends the writer.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Loads the file (or starts a new history when there is none) and waits for it, and for the
    // entries merged from the pending file to be written; the outcome is not reported, except that a file which is no regular file is told in a message box.
    // Temporary files of earlier saves that were cut short are removed first. Once per store.
    void Open(const QString& path);
    // As Open, on a thread of its own; loaded (when given) is called on that thread once the
    // entries are ready, and ShowLoadNotice() then tells what Open would have told.
    void OpenInBackground(const QString& path, std::function<void()> loaded = {});
    // Whether the load has finished.
    bool Loaded();
    void WaitLoaded();
    // Tells the user, once, when the file was no regular file (after a background load).
    void ShowLoadNotice();

    // Number of entries, or -1 before Open. It and everything below wait for the load.
    int GetCount();
    // Fills record from the entry at index; false when there is no such entry.
    bool GetRecord(int index, HistoryRecord& record);
    // Every entry, in the file's order (what GetCount and GetRecord give one by one).
    std::vector<HistoryRecord> Records();
    // The entries themselves, in the same order: shared with the store, never changed, so a reader
    // can hold them (the history window's index does) without a copy of their records.
    std::vector<HistoryEntryPtr> Entries();
    // Whether an entry's file is exactly this path.
    bool HasFile(const QString& file);
    // Appends the record; false when an entry with its name and time exists. Does not wait
    // for the load: the loaded entries come before it.
    bool Add(const HistoryRecord& record);
    // Removes the matching entry; false when none matches.
    bool Remove(const QString& name, const QString& time);
    // Sets the matching entry's "new" to false; false when none matches.
    bool MarkPlayed(const QString& name, const QString& time);

    // Waits until every change made so far has been written (or its write has failed); true when
    // the file holds them all.
    bool Flush();
    // Called on the writer thread after each write, whether it succeeded or not.
    void SetWrittenHook(std::function<void()> written);
    // Called on the writer thread before each write (tests hold the writer with it).
    void SetWriteGate(std::function<void()> gate);
    // Called on the loading thread before the file is read (tests hold the load with it).
    void SetLoadGate(std::function<void()> gate);
    // How many times the file has been written (successfully or not).
    int Writes();

    const QString& Path() const { return m_path; }
    // Whether the last save failed, so the file lacks changes held in memory.
    bool SavePending();
    // The system's reason the last save failed, in words (empty while saves succeed).
    QString SaveError();

    // Where entries go that the history file cannot take (a full or missing folder): set before
    // Open, so that the load merges what an earlier run left there. Without one (the default),
    // entries that cannot be saved live in memory only. The program uses DefaultPendingPath().
    void SetPendingPath(const QString& path);
    // Folders::AppState() + "/history-pending.json": another folder than the history's.
    static QString DefaultPendingPath();
    const QString& PendingPath() const { return m_pendingPath; }
    // Whether every entry added so far is on disk, in the history file or in the pending file.
    bool EntriesKept();
    // How many entries the load took from the pending file into the history.
    int MergedFromPending();
    // Saves when the last save failed; true when the file is up to date.
    bool SaveIfPending();
    // The clock that names new entries (UTC); tests fix it.
    void SetClock(std::function<QDateTime()> clock);

private:
    // The entries by the hash of their key, in order of it: two words an entry, no node of its own.
    using Index = std::vector<std::pair<size_t, const HistoryEntry*>>;
    static size_t KeyHash(const QString& name, const QString& time);
    static Index MakeIndex(const std::vector<HistoryEntryPtr>& entries);
    // The places in m_index of the entries whose key has this hash.
    std::pair<Index::iterator, Index::iterator> IndexRange(size_t hash);
    std::pair<Index::const_iterator, Index::const_iterator> IndexRange(size_t hash) const;
    void IndexAdd(const HistoryEntry* entry);
    // The position of the entry matching (name, time), or -1.
    qsizetype FindLocked(const QString& name, const QString& time) const;
    void WaitLoadedLocked(std::unique_lock<std::mutex>& lock);
    QByteArray NewEntryName() const;
    // Puts entry (a changed copy of the one at) in its place.
    void ReplaceLocked(size_t at, HistoryEntryPtr entry);
    void ChangedLocked();
    void LoadThread(std::function<void()> loaded);
    void WriterThread();
    // Writes the entries not yet in the history file to the pending file (or removes it when
    // there are none).
    void KeepPendingLocked();

    std::mutex m_lock;
    std::condition_variable m_wake; // the writer: a change, or the end
    std::condition_variable m_done; // a load or a write finished
    HistoryFile::Content m_content;
    Index m_index;
    QString m_path;
    QString m_pendingPath;
    std::function<QDateTime()> m_clock;
    bool m_open = false;
    bool m_loaded = false;
    bool m_stop = false;
    QString m_unreadablePath;      // a file that could not be read, moved aside by the first save
    QString m_notice;              // what the load has to tell the user
    std::uint64_t m_changes = 0;   // changes made
    std::uint64_t m_attempted = 0; // changes the last write (successful or not) held
    int m_writes = 0;
    bool m_savePending = false;
    QString m_saveError;
    struct Unsaved {
        std::uint64_t change;
        HistoryRecord record;
    };
    std::vector<Unsaved> m_unsaved; // added since the last save that succeeded
    bool m_pendingKept = true;      // m_unsaved is in the pending file
    int m_merged = 0;

    std::mutex m_hookLock;
    std::function<void()> m_written;
    std::function<void()> m_gate;
    std::function<void()> m_loadGate;

    std::thread m_loader;
    std::thread m_writer;
};

#pragma once
// The recording history: one XML file, record.xml in Folders::AppData(), held in memory for the
// whole run (between changes as the text last written, compressed; see XmlDocument). Entries
// are read out at start-up; every Add, Remove and MarkPlayed writes the whole file back at once
// (atomically); a save that failed (a full disk) is made good by the next one and, failing that,
// at exit (when the store is destroyed). Entries added while saves fail are also written to a
// pending file in another folder, so that quitting before the disk has room again loses none:
// the next Open merges them. Entries are identified by (name, time), compared without regard to letter
// case.
#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

#include "history/HistoryRecord.h"
#include "history/XmlDocument.h"

class HistoryStore {
public:
    // The history file: Folders::AppData() + "/record.xml".
    static QString DefaultPath();

    // A store with no file and no document.
    HistoryStore() = default;
    // Saves the store first when the last save failed.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Loads the file (or starts a new document when there is none); the outcome is not reported.
    // Temporary files of earlier saves that were cut short are removed first.
    void Open(const QString& path);
    // Number of entries, or -1 when there is no document. GetCount and GetRecord read a parked
    // document back and hold it as a tree until the next change or Records().
    int GetCount();
    // Fills record from the entry at index; false when there is no such entry.
    bool GetRecord(int index, HistoryRecord& record);
    // Every entry, in the file's order (what GetCount and GetRecord give one by one); the
    // document is parked afterwards.
    std::vector<HistoryRecord> Records();
    // Whether an entry's file is exactly this path.
    bool HasFile(const QString& file);
    // Appends the record and saves; false when an entry with its name and time exists.
    bool Add(const HistoryRecord& record);
    // Removes the matching entry and saves; false when none matches.
    bool Remove(const QString& name, const QString& time);
    // Sets the matching entry's "new" to false and saves; false when none matches.
    bool MarkPlayed(const QString& name, const QString& time);

    const QString& Path() const { return m_path; }
    // Whether the last save failed, so the file lacks changes held in memory.
    bool SavePending();
    // The system's reason the last save failed, in words (empty while saves succeed).
    QString SaveError();

    // Where entries go that the history file cannot take (a full or missing folder): set before
    // Open, so that Open merges what an earlier run left there. Without one (the default), entries
    // that cannot be saved live in memory only. The program uses DefaultPendingPath().
    void SetPendingPath(const QString& path);
    // Folders::AppState() + "/history-pending.json": another folder than the history's.
    static QString DefaultPendingPath();
    const QString& PendingPath() const { return m_pendingPath; }
    // Whether every entry added so far is on disk, in the history file or in the pending file.
    bool EntriesKept();
    // How many entries Open took from the pending file into the history.
    int MergedFromPending();
    // Saves when the last save failed; true when the file is up to date.
    bool SaveIfPending();
    // The clock that names new entries (UTC); tests fix it.
    void SetClock(std::function<QDateTime()> clock);

private:
    XmlNode List();
    // The entry matching (name, time), or an invalid node. Holds no lock itself.
    XmlNode FindLocked(const QString& name, const QString& time);
    // The index-th entry; sequential walks from GetRecord are O(1) per step.
    pugi::xml_node EntryAt(int index);
    bool GetRecordLocked(int index, HistoryRecord& record);
    QString NewEntryName(XmlNode list);
    bool SaveLocked();
    // Appends the record as a new entry (no save); false when it cannot be made.
    bool AppendLocked(const HistoryRecord& record);
    // Writes the entries not yet in the history file to the pending file (or removes it when
    // there are none).
    void KeepPendingLocked();
    void MergePendingLocked();
    void Invalidate() { m_cursorIndex = -1; }

    std::mutex m_lock;
    XmlDocument m_document;
    QString m_path;
    std::function<QDateTime()> m_clock;
    int m_cursorIndex = -1;
    bool m_savePending = false;
    QString m_saveError;
    QString m_pendingPath;
    std::vector<HistoryRecord> m_unsaved; // added since the last save that succeeded
    bool m_pendingKept = true;            // m_unsaved is in the pending file
    int m_merged = 0;
    pugi::xml_node m_cursor;
};

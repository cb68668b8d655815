#pragma once
// HistoryIndex: the recordings as the history window shows them, without any widget. Records
// are grouped by the local calendar date of their start; days stay in the order they were
// created (the current day first, then each day as its first record arrives), and the records
// of a day are kept newest first. The index keeps the counts the root row shows and answers
// which records and days match a search query.
//
// A search query matches a record whose display name, partner handle or note contains it,
// ignoring letter case and accents, or whose day starts with a date typed as "2026-12" or
// "2026-12-11".
#include <QDate>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "history/HistoryFile.h"
#include "history/HistoryRecord.h"

// The numbers the root row shows: all records, the new ones, and while a search is active the
// ones that match it.
struct HistoryCounters {
    int total = 0;
    int newCount = 0;
    bool filtered = false;
    int shown = 0;
};

class HistoryIndex {
public:
    // A record as the index holds it: the history store's entry itself (shared, never changed), not
    // a copy of its fields, with what grouping and searching need and the index's own "new" flag,
    // which playing a record to its end clears here at once.
    class Item {
    public:
        const HistoryRecord& Record() const { return m_entry->record; }

    private:
        friend class HistoryIndex;
        explicit Item(HistoryEntryPtr entry) : m_entry(std::move(entry)), isNew(m_entry->record.isNew) { }
        // The widest first: no padding between them.
        HistoryEntryPtr m_entry;
        qint64 m_seconds = 0;
        size_t m_slot = 0;
        int m_day = -1;
        bool m_match = true;

    public:
        bool isNew = true; // not yet played to its end
    };

    struct Day {
        QString key;                // the time, in decimal seconds, that created the day
        QDate date;                 // its local calendar date
        std::vector<Item*> records; // newest first
    };
    // Where Add put a record.
    struct Placement {
        Item* record = nullptr;
        int day = -1;        // index of its day
        int row = -1;        // its place among the day's records
        bool newDay = false; // the day was created for it
    };
    using NameResolver = std::function<QString(const QString&)>; // "a,b" -> "Full A | Full B"

    HistoryIndex();
    ~HistoryIndex();
    HistoryIndex(const HistoryIndex&) = delete;
    HistoryIndex& operator=(const HistoryIndex&) = delete;

    // Empties the index and creates the day of now (seconds), which exists even without records.
    void Reset(qint64 now);
    // Adds every record, in the order given, then orders each day once.
    void Load(const std::vector<HistoryRecord>& records);
    // The same from the history store's entries, which the index shares.
    void Load(const std::vector<HistoryEntryPtr>& entries);
    // Adds one record under its day, creating the day at the end when there is none.
    Placement Add(const HistoryRecord& record);
    // Removes the record (one this index holds); false when it holds no such record.
    bool Remove(const Item* record);
    // Marks the record as played to its end.
    void MarkPlayed(const Item* record);
    // Counts again from the records themselves (after a record was changed from outside).
    void Recount();

    int DayCount() const { return static_cast<int>(m_days.size()); }
    const Day& DayAt(int index) const { return m_days[static_cast<size_t>(index)]; }
    // The index of the day holding the local date of time, or -1.
    int FindDay(qint64 time) const;
    const HistoryCounters& Counters() const { return m_counters; }

    // The display names searched; without a resolver the handles are.
    void SetNameResolver(NameResolver resolver) { m_resolver = std::move(resolver); }
    // Sets the search; an empty (or blank) query shows everything. Names are resolved anew
    // when a search starts.
    void SetQuery(const QString& query);
    const QString& Query() const { return m_query; }
    bool Filtering() const { return !m_folded.isEmpty(); }
    bool Matches(const Item* record) const;
    // A day is shown when no search is active, or when one of its records matches.
    bool DayShown(int day) const;

    // Lower case, accents dropped: what searching compares.
    static QString Fold(const QString& text);
    // Decimal seconds with the C library's reading: leading digits, anything after ignored.
    static qint64 ParseTime(const QString& text);

private:
    struct Searched;
    Item* EntryOf(const Item* record) const;
    // Load's work: take(i) gives the i-th of count entries.
    template <class Take>
    void LoadEach(size_t count, Take take);
    int DayFor(qint64 time, const QString& key);
    void Prepare(const Item& entry);
    void SortDay(Day& day);
    void RefreshNames();
    bool MatchesEntry(const Item& entry, const QDate& date) const;
    void CountShown();

    std::vector<std::unique_ptr<Item>> m_entries; // unordered; Item::m_slot is the position
    std::vector<Searched> m_searched;             // by slot, while a search is active
    std::vector<Day> m_days;
    QHash<qint64, int> m_dayOf; // a day's Julian day number -> its place in m_days (days are only added)
    HistoryCounters m_counters;
    NameResolver m_resolver;
    QString m_query;
    QString m_folded;
    QString m_datePrefix;            // the query when it reads as a date, else empty
    QHash<QString, QString> m_names; // handle -> folded display name and handle, while searching
    // The local-time range of the day found last: records mostly come day by day.
    qint64 m_cacheFrom = 1;
    qint64 m_cacheTo = 0;
    int m_cacheDay = -1;
};

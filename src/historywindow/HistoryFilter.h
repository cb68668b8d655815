#pragma once
// HistoryFilter: which of the history index's records the search in the history window matches.
//
// A query matches a record whose display name, partner handle or note contains it, ignoring
// letter case and accents, or every record of a day whose date starts with the query typed as
// "2026-12" or "2026-12-11". What a search compares is prepared once per record (notes folded
// when first searched, kept in step as records come and go) and once per partner (names
// resolved and folded when a search starts); a day's date is compared once per day. When the
// query grows, only the records that matched before are looked at again. What is prepared lies
// in flat arrays, all days one after the other, and is made when the index is loaded (Reset),
// so that the first keystroke does not pay for it.
#include <QString>

#include <functional>
#include <span>
#include <vector>

#include "history/HistoryIndex.h"

class HistoryFilter {
public:
    using NameResolver = std::function<QString(const QString&)>; // "a,b" -> "Full A | Full B"

    explicit HistoryFilter(const HistoryIndex& index);

    void SetNameResolver(NameResolver resolver) { m_resolver = std::move(resolver); }
    // Prepares anew from the index, which was loaded or reset.
    void Reset();
    // Sets the query; an empty (or blank) one matches everything. Returns true when only the
    // previous matches were looked at again.
    bool SetQuery(const QString& query);
    const QString& Query() const { return m_query; }
    bool Active() const { return !m_folded.isEmpty(); }

    // The index gained the record at (day, row), or lost the one that was there.
    void Inserted(int day, int row);
    void Removed(int day, int row);

    // While active: the rows of day (places among the index's records of that day, in order)
    // that match. Empty for a day none of whose records match.
    std::span<const int> Matches(int day) const;
    bool DayShown(int day) const { return !Active() || !Matches(day).empty(); }
    int Shown() const { return Active() ? m_shown : m_index.Counters().total; }

private:
    // What a record's match needs: its partner's entry in m_names and its folded note (an
    // entry of m_notes, -1 without one).
    struct Prepared {
        int name = -1;
        int note = -1;
    };
    struct DateQuery {
        int year = 0, month = 0, day = 0; // day 0: the whole month
    };

    void Prepare();
    void EnsureDays(int days); // m_dayStart (and m_matchStart while active) cover that many days
    const Prepared& RecordAt(int day, int row) const
    {
        return m_records[static_cast<size_t>(m_dayStart[static_cast<size_t>(day)] + row)];
    }
    Prepared PrepareRecord(const HistoryRecord& record);
    void ResolveNames();
    bool Match(const Prepared& p, bool dayMatches) const;
    bool DayMatches(int day) const;
    static bool ReadDate(const QString& folded, DateQuery& date);
    // HistoryIndex::Fold, quicker for plain ASCII.
    static QString Fold(const QString& text);

    const HistoryIndex& m_index;
    NameResolver m_resolver;
    bool m_prepared = false;
    // In step with the index's records: those of day d are m_records[m_dayStart[d]] up to
    // m_records[m_dayStart[d + 1]].
    std::vector<Prepared> m_records;
    std::vector<int> m_dayStart;
    // While active, the rows that match, day after day in the same way (by m_matchStart).
    std::vector<int> m_matches;
    std::vector<int> m_matchStart;
    std::vector<QString> m_handles;  // partner handles, each once
    std::vector<QString> m_names;    // their folded display names and handles, this search
    std::vector<char> m_nameMatches; // by partner, for the query now
    std::vector<QString> m_notes;    // folded notes, each text once
    QHash<QString, int> m_noteIds;   // note -> entry of m_notes
    QHash<QString, int> m_handleIds; // handle -> entry of m_handles
    QString m_query;
    QString m_folded;
    bool m_isDate = false;
    DateQuery m_date;
    int m_shown = 0;
};

/*
 * Keeps, for each record of the history index, the small ids a search compares (partner and note),
 * and for the query now the matching rows of each day. Reset, or the first active SetQuery, fills
 * the flat per-record arrays by walking the index day by day. SetQuery then either filters the
 * previous matches in place or scans every record anew. Inserted and Removed keep both arrays in
 * step with the index afterwards, so they must hear of each change in the order the index made it.
 * Handles and notes are stored once each and shared through their ids.
 */
#include "historywindow/HistoryFilter.h"

#include <algorithm>

HistoryFilter::HistoryFilter(const HistoryIndex& index) : m_index(index) { }

void HistoryFilter::Reset()
{
    m_prepared = false;
    m_records.clear();
    m_dayStart.clear();
    m_matches.clear();
    m_matchStart.clear();
    m_handles.clear();
    m_names.clear();
    m_nameMatches.clear();
    m_notes.clear();
    m_noteIds.clear();
    m_handleIds.clear();
    // The query is set aside and m_folded emptied, so SetQuery below sees a search that starts
    // anew: it prepares (m_prepared is false) and resolves every partner's name again.
    const QString query = m_query;
    m_query.clear();
    m_folded.clear();
    if (!query.isEmpty())
        SetQuery(query);
    else
        Prepare();
}

HistoryFilter::Prepared HistoryFilter::PrepareRecord(const HistoryRecord& record)
{
    Prepared p;
    // Each handle gets one id, its place in m_handles; m_names and m_nameMatches use the same
    // place, so while a search is active both must grow with m_handles or p.name would index past
    // them.
    auto handle = m_handleIds.constFind(record.name);
    if (handle == m_handleIds.constEnd()) {
        handle = m_handleIds.insert(record.name, static_cast<int>(m_handles.size()));
        m_handles.push_back(record.name);
        if (Active()) {
            // A partner first seen during a search is resolved and compared at once.
            m_names.push_back(Fold((m_resolver ? m_resolver(record.name) : QString()) + u'\n' + record.name));
            m_nameMatches.push_back(m_names.back().contains(m_folded) ? 1 : 0);
        }
    }
    p.name = handle.value();
    // A record without a note keeps note -1, which Match takes as no note to search.
    if (!record.note.isEmpty()) {
        auto note = m_noteIds.constFind(record.note);
        if (note == m_noteIds.constEnd()) {
            note = m_noteIds.insert(record.note, static_cast<int>(m_notes.size()));
            m_notes.push_back(Fold(record.note));
        }
        p.note = note.value();
    }
    return p;
}

void HistoryFilter::Prepare()
{
    // The total is counted first so that m_records is allocated once.
    const int days = m_index.DayCount();
    int total = 0;
    for (int d = 0; d < days; ++d)
        total += static_cast<int>(m_index.DayAt(d).records.size());
    m_records.clear();
    m_records.reserve(static_cast<size_t>(total));
    // m_dayStart begins with 0 and gains one end per day, so it holds days + 1 entries: days of 3
    // and 2 records give {0, 3, 5}.
    m_dayStart.assign(1, 0);
    m_dayStart.reserve(static_cast<size_t>(days) + 1);
    for (int d = 0; d < days; ++d) {
        for (const HistoryIndex::Item* r : m_index.DayAt(d).records)
            m_records.push_back(PrepareRecord(r->Record()));
        m_dayStart.push_back(static_cast<int>(m_records.size()));
    }
    m_prepared = true;
}

void HistoryFilter::EnsureDays(int days)
{
    // New days are empty ranges, each new entry repeating the last end: {0, 3, 5} grown to cover 3
    // days becomes {0, 3, 5, 5}.
    while (static_cast<int>(m_dayStart.size()) < days + 1)
        m_dayStart.push_back(m_dayStart.empty() ? 0 : m_dayStart.back());
    while (Active() && static_cast<int>(m_matchStart.size()) < days + 1)
        m_matchStart.push_back(m_matchStart.empty() ? 0 : m_matchStart.back());
}

void HistoryFilter::ResolveNames()
{
    // Contacts' names may have changed since the last search: each partner is resolved again.
    m_names.clear();
    // Names are pushed in the order of m_handles, so a record's p.name indexes its partner here
    // too; name and handle are joined by a line break, so a query without one cannot match across
    // the two.
    m_names.reserve(m_handles.size());
    for (const QString& handle : m_handles)
        m_names.push_back(Fold((m_resolver ? m_resolver(handle) : QString()) + u'\n' + handle));
}

QString HistoryFilter::Fold(const QString& text)
{
    // Any character beyond ASCII sends the whole text to HistoryIndex::Fold; otherwise only the
    // letter case is lowered.
    for (const QChar c : text)
        if (c.unicode() >= 128)
            return HistoryIndex::Fold(text);
    return text.toLower();
}

bool HistoryFilter::ReadDate(const QString& folded, DateQuery& date)
{
    // "yyyy-mm" or "yyyy-mm-dd", digits only.
    if (folded.size() != 7 && folded.size() != 10)
        return false;
    // Positions 4 and 7 must be dashes and all others ASCII digits: "2026-12" gives year 2026,
    // month 12, day 0, and "2026-12-11" day 11. The code-point check refuses digits of other
    // scripts that isDigit accepts.
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? folded[i] != u'-' : !folded[i].isDigit() || folded[i].unicode() > 127)
            return false;
    }
    date.year = folded.mid(0, 4).toInt();
    date.month = folded.mid(5, 2).toInt();
    date.day = folded.size() == 10 ? folded.mid(8, 2).toInt() : 0;
    return true;
}

bool HistoryFilter::DayMatches(int day) const
{
    if (!m_isDate)
        return false;
    // With day 0 (a month query) any day of that year and month matches.
    const QDate date = m_index.DayAt(day).date;
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    return y == m_date.year && m == m_date.month && (m_date.day == 0 || d == m_date.day);
}

bool HistoryFilter::Match(const Prepared& p, bool dayMatches) const
{
    // A day match decides at once; otherwise the partner's result, computed once per query, then
    // the folded note.
    if (dayMatches || m_nameMatches[static_cast<size_t>(p.name)])
        return true;
    return p.note >= 0 && m_notes[static_cast<size_t>(p.note)].contains(m_folded);
}

bool HistoryFilter::SetQuery(const QString& query)
{
    const bool wasActive = Active();
    const QString before = m_folded;
    const bool wasDate = m_isDate;
    m_query = query;
    // Trimmed and folded before any comparison, so "  Anna " and "anna" are the same search.
    m_folded = Fold(query.trimmed());
    DateQuery date;
    m_isDate = ReadDate(m_folded, date);
    m_date = date;
    if (!Active()) {
        // The match list keeps its room for the next search.
        m_names.clear();
        m_nameMatches.clear();
        m_matches.clear();
        m_matchStart.clear();
        m_shown = 0;
        return false;
    }
    if (!m_prepared)
        Prepare();
    // Names are resolved only when a search starts; while it goes on, m_names keeps those names
    // plus the partners first seen since (PrepareRecord).
    if (!wasActive)
        ResolveNames();
    // Each partner is compared once per query rather than once per record.
    m_nameMatches.assign(m_names.size(), 0);
    for (size_t i = 0; i < m_names.size(); ++i)
        m_nameMatches[i] = m_names[i].contains(m_folded) ? 1 : 0;

    // Whatever matches the longer query matched the shorter one it contains, unless it matches
    // by its date alone: then only a date that grew from a date narrows.
    const bool narrow =
        wasActive && m_folded.contains(before) && (!m_isDate || (wasDate && m_folded.startsWith(before)));
    // Examples of narrow: "ann" then "anna" narrows. "2026-1" then "2026-12" scans again, as the
    // new query matches whole days by date that the old one matched only by text; "2026-12" then
    // "2026-12-11" narrows, every record of that day having matched the month already.
    const int days = static_cast<int>(m_dayStart.size()) - 1;
    if (narrow) {
        // The matches left are written over the list in place: each day's start moves down.
        int kept = 0;
        for (int d = 0; d < days; ++d) {
            // from and to are read before m_matchStart[d] is overwritten, and m_matchStart[d + 1]
            // is overwritten only in the next pass, after being read; kept never passes i, so no
            // write reaches a match still to be read.
            const int from = m_matchStart[static_cast<size_t>(d)];
            const int to = m_matchStart[static_cast<size_t>(d) + 1];
            m_matchStart[static_cast<size_t>(d)] = kept;
            if (from == to)
                continue;
            const bool dayMatches = DayMatches(d);
            for (int i = from; i < to; ++i) {
                const int row = m_matches[static_cast<size_t>(i)];
                if (Match(RecordAt(d, row), dayMatches))
                    m_matches[static_cast<size_t>(kept++)] = row;
            }
        }
        // The last end, which the loop never writes, closes the last day.
        m_matchStart[static_cast<size_t>(days)] = kept;
        m_matches.resize(static_cast<size_t>(kept));
    } else {
        m_matches.clear();
        m_matchStart.assign(1, 0);
        m_matchStart.reserve(static_cast<size_t>(days) + 1);
        for (int d = 0; d < days; ++d) {
            const bool dayMatches = DayMatches(d);
            const int first = m_dayStart[static_cast<size_t>(d)];
            const int end = m_dayStart[static_cast<size_t>(d) + 1];
            // Matches are stored as rows within their day (i - first), the places Matches returns
            // and the model indexes a day's records with.
            for (int i = first; i < end; ++i)
                if (Match(m_records[static_cast<size_t>(i)], dayMatches))
                    m_matches.push_back(i - first);
            m_matchStart.push_back(static_cast<int>(m_matches.size()));
        }
    }
    m_shown = static_cast<int>(m_matches.size());
    return narrow;
}

void HistoryFilter::Inserted(int day, int row)
{
    if (!m_prepared)
        return;
    // The day may be new to the filter; EnsureDays gives it, and any day before it, an empty range
    // first.
    EnsureDays(day + 1);
    const size_t after = static_cast<size_t>(day) + 1;
    const Prepared p = PrepareRecord(m_index.DayAt(day).records[static_cast<size_t>(row)]->Record());
    m_records.insert(m_records.begin() + m_dayStart[static_cast<size_t>(day)] + row, p);
    for (size_t d = after; d < m_dayStart.size(); ++d)
        ++m_dayStart[d];
    if (!Active())
        return;
    // The day's matches at or after the new row move down one before it goes in, so the list stays
    // sorted and lower_bound finds its place.
    const auto first = m_matches.begin() + m_matchStart[static_cast<size_t>(day)];
    const auto end = m_matches.begin() + m_matchStart[after];
    for (auto m = first; m != end; ++m)
        if (*m >= row)
            ++*m;
    if (Match(p, DayMatches(day))) {
        m_matches.insert(std::lower_bound(first, end, row), row);
        for (size_t d = after; d < m_matchStart.size(); ++d)
            ++m_matchStart[d];
        ++m_shown;
    }
}

void HistoryFilter::Removed(int day, int row)
{
    // Days and rows outside the prepared arrays are ignored, leaving everything as it was.
    if (!m_prepared || day + 1 >= static_cast<int>(m_dayStart.size()))
        return;
    const size_t after = static_cast<size_t>(day) + 1;
    if (row >= m_dayStart[after] - m_dayStart[static_cast<size_t>(day)])
        return;
    m_records.erase(m_records.begin() + m_dayStart[static_cast<size_t>(day)] + row);
    for (size_t d = after; d < m_dayStart.size(); ++d)
        --m_dayStart[d];
    if (!Active() || after >= m_matchStart.size())
        return;
    const auto first = m_matches.begin() + m_matchStart[static_cast<size_t>(day)];
    // A day's matches are sorted, so a binary search finds the removed row when it matched.
    const auto at = std::lower_bound(first, m_matches.begin() + m_matchStart[after], row);
    if (at != m_matches.begin() + m_matchStart[after] && *at == row) {
        m_matches.erase(at);
        for (size_t d = after; d < m_matchStart.size(); ++d)
            --m_matchStart[d];
        --m_shown;
    }
    // The day's rows after it move up by one.
    for (int i = m_matchStart[static_cast<size_t>(day)]; i < m_matchStart[after]; ++i)
        if (m_matches[static_cast<size_t>(i)] > row)
            --m_matches[static_cast<size_t>(i)];
}

std::span<const int> HistoryFilter::Matches(int day) const
{
    // Empty while no search is active, m_matchStart being empty then, and for days beyond it.
    if (day < 0 || day + 1 >= static_cast<int>(m_matchStart.size()))
        return {};
    const int first = m_matchStart[static_cast<size_t>(day)];
    return {m_matches.data() + first, static_cast<size_t>(m_matchStart[static_cast<size_t>(day) + 1] - first)};
}

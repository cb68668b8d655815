#include "historywindow/HistoryFilter.h"

#include <algorithm>

namespace {

const std::vector<int> kNoMatches;

} // namespace

HistoryFilter::HistoryFilter(const HistoryIndex& index) : m_index(index) { }

void HistoryFilter::Reset()
{
    m_prepared = false;
    m_days.clear();
    m_handles.clear();
    m_names.clear();
    m_nameMatches.clear();
    m_notes.clear();
    m_noteIds.clear();
    m_handleIds.clear();
    const QString query = m_query;
    m_query.clear();
    m_folded.clear();
    if (!query.isEmpty())
        SetQuery(query);
}

HistoryFilter::Prepared HistoryFilter::PrepareRecord(const HistoryRecord& record)
{
    Prepared p;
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
    m_days.assign(static_cast<size_t>(m_index.DayCount()), DayState{});
    for (int d = 0; d < m_index.DayCount(); ++d) {
        const auto& records = m_index.DayAt(d).records;
        DayState& day = m_days[static_cast<size_t>(d)];
        day.records.reserve(records.size());
        for (const HistoryRecord* r : records)
            day.records.push_back(PrepareRecord(*r));
    }
    m_prepared = true;
}

void HistoryFilter::ResolveNames()
{
    // Contacts' names may have changed since the last search: each partner is resolved again.
    m_names.clear();
    m_names.reserve(m_handles.size());
    for (const QString& handle : m_handles)
        m_names.push_back(Fold((m_resolver ? m_resolver(handle) : QString()) + u'\n' + handle));
}

QString HistoryFilter::Fold(const QString& text)
{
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
    const QDate date = m_index.DayAt(day).date;
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    return y == m_date.year && m == m_date.month && (m_date.day == 0 || d == m_date.day);
}

bool HistoryFilter::Match(const Prepared& p, bool dayMatches) const
{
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
    m_folded = Fold(query.trimmed());
    DateQuery date;
    m_isDate = ReadDate(m_folded, date);
    m_date = date;
    if (!Active()) {
        // The match lists keep their room for the next search.
        m_names.clear();
        m_nameMatches.clear();
        for (DayState& day : m_days)
            day.matches.clear();
        m_shown = 0;
        return false;
    }
    if (!m_prepared)
        Prepare();
    if (!wasActive)
        ResolveNames();
    m_nameMatches.assign(m_names.size(), 0);
    for (size_t i = 0; i < m_names.size(); ++i)
        m_nameMatches[i] = m_names[i].contains(m_folded) ? 1 : 0;

    // Whatever matches the longer query matched the shorter one it contains, unless it matches
    // by its date alone: then only a date that grew from a date narrows.
    const bool narrow =
        wasActive && m_folded.contains(before) && (!m_isDate || (wasDate && m_folded.startsWith(before)));
    m_shown = 0;
    for (size_t d = 0; d < m_days.size(); ++d) {
        DayState& day = m_days[d];
        if (narrow && day.matches.empty())
            continue;
        const bool dayMatches = DayMatches(static_cast<int>(d));
        if (narrow) {
            day.matches.erase(
                std::remove_if(day.matches.begin(), day.matches.end(),
                               [&](int row) { return !Match(day.records[static_cast<size_t>(row)], dayMatches); }),
                day.matches.end());
        } else {
            day.matches.clear();
            for (size_t row = 0; row < day.records.size(); ++row)
                if (Match(day.records[row], dayMatches))
                    day.matches.push_back(static_cast<int>(row));
        }
        m_shown += static_cast<int>(day.matches.size());
    }
    return narrow;
}

void HistoryFilter::Inserted(int day, int row)
{
    if (!m_prepared)
        return;
    if (day >= static_cast<int>(m_days.size()))
        m_days.resize(static_cast<size_t>(day) + 1);
    DayState& state = m_days[static_cast<size_t>(day)];
    const Prepared p = PrepareRecord(*m_index.DayAt(day).records[static_cast<size_t>(row)]);
    state.records.insert(state.records.begin() + row, p);
    for (int& m : state.matches)
        if (m >= row)
            ++m;
    if (Active() && Match(p, DayMatches(day))) {
        state.matches.insert(std::lower_bound(state.matches.begin(), state.matches.end(), row), row);
        ++m_shown;
    }
}

void HistoryFilter::Removed(int day, int row)
{
    if (!m_prepared || day >= static_cast<int>(m_days.size()))
        return;
    DayState& state = m_days[static_cast<size_t>(day)];
    if (row >= static_cast<int>(state.records.size()))
        return;
    state.records.erase(state.records.begin() + row);
    const auto at = std::lower_bound(state.matches.begin(), state.matches.end(), row);
    if (at != state.matches.end() && *at == row) {
        state.matches.erase(at);
        --m_shown;
    }
    for (int& m : state.matches)
        if (m > row)
            --m;
}

const std::vector<int>& HistoryFilter::Matches(int day) const
{
    if (day < 0 || day >= static_cast<int>(m_days.size()))
        return kNoMatches;
    return m_days[static_cast<size_t>(day)].matches;
}

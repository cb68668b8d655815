/*
 * Keeps the history records in memory, grouped into days by local date, and answers search queries
 * over them. Each record becomes an Item owned by m_entries at position m_slot, and removal moves
 * the last Item into the freed slot. Each Day holds raw pointers to its Items, newest first.
 * m_dayOf maps a Julian day number to a day's index, and a one-day range cache skips the date
 * conversion for records that follow on the same day. While a query is set, m_searched holds
 * folded name and note text by slot and m_names caches one folded name per handle; both are
 * released when the query goes blank.
 */
#include "history/HistoryIndex.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

// What a search compares for one record, folded, filled when a search starts: the display name
// with the handle (shared among the records of one partner) and the note. Held only while a
// search is active.
struct HistoryIndex::Searched {
    // The folded display name, a newline, then the folded handle; the same text for every record
    // of one handle.
    QString name;
    // The folded note; it stays empty when the record has none.
    QString note;
};

namespace {

// A date query is compared with this text as a prefix: "2026-12" is a prefix of "2026-12-11".
QString IsoDate(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace

HistoryIndex::HistoryIndex() = default;
HistoryIndex::~HistoryIndex() = default;

// strtoll reads leading digits and stops at the first other character. So "1700000000x" gives
// 1700000000, text without digits gives 0, and a value too large for 64 bits is clamped.
qint64 HistoryIndex::ParseTime(const QString& text)
{
    const QByteArray latin = text.trimmed().toLatin1();
    return std::strtoll(latin.constData(), nullptr, 10);
}

// Case folding comes first, then NFKD splits accented letters into a base letter and combining
// marks, which the loop drops: "É" becomes "é", then "e" plus an acute mark, then "e".
QString HistoryIndex::Fold(const QString& text)
{
    const QString decomposed = text.toCaseFolded().normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out;
}

// A pointer counts as held only when the Item at its own slot is that very pointer; anything else
// gives null, which callers treat as a record not held.
HistoryIndex::Item* HistoryIndex::EntryOf(const Item* record) const
{
    if (!record || record->m_slot >= m_entries.size() || m_entries[record->m_slot].get() != record)
        return nullptr;
    return m_entries[record->m_slot].get();
}

// The cache range from 1 to 0 is empty, so the first lookup after a reset always converts the time
// to a date. Today becomes day 0, keyed by the decimal text of now.
void HistoryIndex::Reset(qint64 now)
{
    m_entries.clear();
    m_searched.clear();
    m_days.clear();
    m_dayOf.clear();
    m_counters = HistoryCounters{};
    m_cacheFrom = 1;
    m_cacheTo = 0;
    m_cacheDay = -1;
    Day today;
    today.key = QString::number(now);
    today.date = QDateTime::fromSecsSinceEpoch(now).date();
    m_dayOf.insert(today.date.toJulianDay(), 0);
    m_days.push_back(std::move(today));
    CountShown();
}

// Uses the range DayFor cached last, else the date map; unlike DayFor it neither creates a day nor
// moves the cache.
int HistoryIndex::FindDay(qint64 time) const
{
    if (time >= m_cacheFrom && time < m_cacheTo)
        return m_cacheDay;
    return m_dayOf.value(QDateTime::fromSecsSinceEpoch(time).date().toJulianDay(), -1);
}

// The key is used only when the date has no day yet. After a lookup the cache spans from local
// midnight to the next local midnight, so a day of 23 or 25 hours keeps its true length.
int HistoryIndex::DayFor(qint64 time, const QString& key)
{
    // Most records follow the one before on the same day: one range check, no local-time
    // conversion.
    if (time >= m_cacheFrom && time < m_cacheTo)
        return m_cacheDay;
    const QDate date = QDateTime::fromSecsSinceEpoch(time).date();
    int found = m_dayOf.value(date.toJulianDay(), -1);
    if (found < 0) {
        Day day;
        day.key = key;
        day.date = date;
        m_days.push_back(std::move(day));
        found = static_cast<int>(m_days.size()) - 1;
        m_dayOf.insert(date.toJulianDay(), found);
    }
    m_cacheFrom = QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
    m_cacheTo = QDateTime(date.addDays(1), QTime(0, 0)).toSecsSinceEpoch();
    m_cacheDay = found;
    return found;
}

// Orders by descending time; the sort is stable, so records with equal times keep the order they
// came in.
void HistoryIndex::SortDay(Day& day)
{
    std::stable_sort(day.records.begin(), day.records.end(),
                     [](const Item* a, const Item* b) { return a->m_seconds > b->m_seconds; });
}

// Records are appended to their days unsorted, and only the days that received records are sorted,
// once, at the end. touched grows along with m_days because DayFor may append days during the
// loop.
template <class Take>
void HistoryIndex::LoadEach(size_t count, Take take)
{
    m_entries.reserve(m_entries.size() + count);
    std::vector<bool> touched(m_days.size(), false);
    for (size_t i = 0; i < count; ++i) {
        std::unique_ptr<Item> entry(new Item(take(i)));
        const HistoryRecord& record = entry->Record();
        entry->m_seconds = ParseTime(record.time);
        // A day created here keys on the time of its first record, as the record's own text.
        entry->m_day = DayFor(entry->m_seconds, record.time);
        if (touched.size() < m_days.size())
            touched.resize(m_days.size(), false);
        touched[static_cast<size_t>(entry->m_day)] = true;
        // The slot is the position the entry takes when it is pushed below.
        entry->m_slot = m_entries.size();
        ++m_counters.total;
        if (entry->isNew)
            ++m_counters.newCount;
        m_days[static_cast<size_t>(entry->m_day)].records.push_back(entry.get());
        m_entries.push_back(std::move(entry));
    }
    for (size_t i = 0; i < m_days.size(); ++i)
        if (touched[i])
            SortDay(m_days[i]);
    // While a search is active, RefreshNames first sizes m_searched to the new entry count.
    // SetQuery then finds it was already filtering, skips its own refresh, and recomputes the
    // match of every record.
    if (Filtering()) {
        RefreshNames();
        SetQuery(m_query);
    } else {
        CountShown();
    }
}

// Plain records become entries with an empty element name.
void HistoryIndex::Load(const std::vector<HistoryRecord>& records)
{
    LoadEach(records.size(), [&](size_t i) { return HistoryFile::Made(records[i], QByteArray()); });
}

void HistoryIndex::Load(const std::vector<HistoryEntryPtr>& entries)
{
    LoadEach(entries.size(), [&](size_t i) { return entries[i]; });
}

HistoryIndex::Placement HistoryIndex::Add(const HistoryRecord& record)
{
    // A record added later (a call that just ended) is held as a loaded one is: an entry of its own.
    std::unique_ptr<Item> entry(new Item(HistoryFile::Made(record, QByteArray())));
    entry->m_seconds = ParseTime(record.time);
    const size_t daysBefore = m_days.size();
    entry->m_day = DayFor(entry->m_seconds, record.time);
    Placement placement;
    // DayFor appends at most one day, so a larger day count means the day was made for this
    // record.
    placement.newDay = m_days.size() != daysBefore;
    Day& day = m_days[static_cast<size_t>(entry->m_day)];
    // After every record at least as new: equal times keep the order they were added in.
    const auto at = std::upper_bound(day.records.begin(), day.records.end(), entry->m_seconds,
                                     [](qint64 t, const Item* r) { return t > r->m_seconds; });
    // Example: day times 300, 200, 200, 100 and a new 200. The first record strictly older is at
    // 3, so row is 3, after both existing 200s.
    placement.row = static_cast<int>(at - day.records.begin());
    placement.day = entry->m_day;
    placement.record = entry.get();
    day.records.insert(at, entry.get());
    entry->m_slot = m_entries.size();
    ++m_counters.total;
    if (entry->isNew)
        ++m_counters.newCount;
    Item* added = entry.get();
    m_entries.push_back(std::move(entry));
    // Growing m_searched gives the new slot its row. The match is computed here because SetQuery
    // only matched the records present when it ran.
    if (Filtering()) {
        m_searched.resize(m_entries.size());
        Prepare(*added);
        added->m_match = MatchesEntry(*added, day.date);
    }
    CountShown();
    return placement;
}

// The day keeps its place in m_days even when emptied, so day indexes held elsewhere stay valid.
bool HistoryIndex::Remove(const Item* record)
{
    Item* entry = EntryOf(record);
    if (!entry)
        return false;
    Day& day = m_days[static_cast<size_t>(entry->m_day)];
    // A held record is always in its own day's list, so find does not reach the end.
    day.records.erase(std::find(day.records.begin(), day.records.end(), entry));
    --m_counters.total;
    if (entry->isNew)
        --m_counters.newCount;
    // The last entry takes the freed slot.
    const size_t slot = entry->m_slot;
    // Example: removing slot 2 of five moves the Item from slot 4 into slot 2 and sets its m_slot
    // to 2. Its m_searched row moves the same way, so rows stay aligned with slots.
    if (slot + 1 != m_entries.size()) {
        m_entries[slot] = std::move(m_entries.back());
        m_entries[slot]->m_slot = slot;
        if (!m_searched.empty())
            m_searched[slot] = std::move(m_searched.back());
    }
    m_entries.pop_back();
    if (!m_searched.empty())
        m_searched.pop_back();
    CountShown();
    return true;
}

// Only the index's own flag changes; the shared entry is left as it is. A record already played
// returns early, so newCount is not lowered twice.
void HistoryIndex::MarkPlayed(const Item* record)
{
    Item* entry = EntryOf(record);
    if (!entry || !entry->isNew)
        return;
    entry->isNew = false;
    --m_counters.newCount;
}

// total and newCount are rebuilt from the Items' own flags.
void HistoryIndex::Recount()
{
    m_counters.total = static_cast<int>(m_entries.size());
    m_counters.newCount = 0;
    for (const auto& e : m_entries)
        if (e->isNew)
            ++m_counters.newCount;
    CountShown();
}

// The map is keyed by the raw handle string, so records that share a handle share one resolver
// call and one fold.
void HistoryIndex::Prepare(const Item& e)
{
    const HistoryRecord& record = e.Record();
    // Partners repeat: each handle is resolved and folded once per search.
    auto it = m_names.constFind(record.name);
    if (it == m_names.constEnd())
        it =
            m_names.insert(record.name, Fold((m_resolver ? m_resolver(record.name) : QString()) + u'\n' + record.name));
    Searched& searched = m_searched[e.m_slot];
    searched.name = it.value();
    if (!record.note.isEmpty())
        searched.note = Fold(record.note);
}

// Rebuilds from scratch, so a resolver or names changed since the last search take effect;
// m_searched gets one empty row per slot.
void HistoryIndex::RefreshNames()
{
    m_names.clear();
    m_searched.assign(m_entries.size(), Searched{});
    for (const auto& e : m_entries)
        Prepare(*e);
}

// An empty folded query matches everything. A date query that does not match the day's date is
// still tried against name and note.
bool HistoryIndex::MatchesEntry(const Item& entry, const QDate& date) const
{
    if (m_folded.isEmpty())
        return true;
    if (!m_datePrefix.isEmpty() && IsoDate(date).startsWith(m_datePrefix))
        return true;
    const Searched& searched = m_searched[entry.m_slot];
    return searched.name.contains(m_folded) || searched.note.contains(m_folded);
}

// Names are resolved only when no search was active before; moving from one query to another
// reuses m_names and m_searched.
void HistoryIndex::SetQuery(const QString& query)
{
    const bool wasFiltering = Filtering();
    m_query = query;
    m_folded = Fold(query.trimmed());
    static const QRegularExpression datePattern(QStringLiteral("^\\d{4}-\\d{2}(-\\d{2})?$"));
    // Matches "yyyy-MM" or "yyyy-MM-dd" after folding; any other query leaves the date prefix
    // empty.
    m_datePrefix = datePattern.match(m_folded).hasMatch() ? m_folded : QString();
    if (Filtering()) {
        if (!wasFiltering)
            RefreshNames();
        // Walking the days gives each record the date of its day without a lookup.
        for (const Day& day : m_days)
            for (Item* e : day.records)
                e->m_match = MatchesEntry(*e, day.date);
    } else {
        for (const auto& e : m_entries)
            e->m_match = true;
        // Names are resolved anew for each search.
        m_names.clear();
        // Swapping with an empty vector releases the rows' memory, which clear alone would keep.
        std::vector<Searched>().swap(m_searched);
    }
    CountShown();
}

// Without a search every pointer matches, even one this index does not hold.
bool HistoryIndex::Matches(const Item* record) const
{
    if (!Filtering())
        return true;
    const Item* e = EntryOf(record);
    return e && e->m_match;
}

bool HistoryIndex::DayShown(int day) const
{
    if (!Filtering())
        return true;
    for (const Item* r : m_days[static_cast<size_t>(day)].records)
        if (r->m_match)
            return true;
    return false;
}

// While searching, the shown count is taken by a full pass over the entries.
void HistoryIndex::CountShown()
{
    m_counters.filtered = Filtering();
    if (!m_counters.filtered) {
        m_counters.shown = m_counters.total;
        return;
    }
    int shown = 0;
    for (const auto& e : m_entries)
        shown += e->m_match ? 1 : 0;
    m_counters.shown = shown;
}

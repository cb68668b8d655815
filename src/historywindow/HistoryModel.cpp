/*
 * Presents the history index as a flat, single-column Qt model without parent indexes: row 0
 * stands for the root, followed by each shown day's row and, while that day is open, the rows of
 * its shown records. The tree shape is read from this list through Children, ParentRow, ChildCount
 * and IsOpen rather than through Qt's parents. Which days and records show follows the
 * HistoryFilter; which days are open is kept here in m_closed. Rebuild makes the list anew and
 * carries persistent indexes across, while RecordAdded, RecordRemoved and SetOpen change it row by
 * row with the insert and remove signals.
 */
#include "historywindow/HistoryModel.h"

#include <QHash>

#include <algorithm>

HistoryModel::HistoryModel(const HistoryIndex& index, const HistoryFilter& filter, QObject* parent)
    : QAbstractItemModel(parent),
      m_index(index),
      m_filter(filter)
{
}

HistoryModel::~HistoryModel() = default;

QModelIndex HistoryModel::index(int row, int column, const QModelIndex& parent) const
{
    // Every row is top-level: a valid parent, or any column but 0, has no index.
    if (parent.isValid() || column != 0 || row < 0 || row >= static_cast<int>(m_rows.size()))
        return QModelIndex();
    return createIndex(row, 0);
}

QModelIndex HistoryModel::parent(const QModelIndex&) const { return QModelIndex(); }

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    // The tree paints its rows itself; the text is for assistive technology.
    const Row* row = RowAt(index);
    // Only DisplayRole carries text: a day's date as yyyy-MM-dd, or a record's name field.
    if (!row || role != Qt::DisplayRole)
        return QVariant();
    switch (row->kind) {
    case DayItem:
        return m_index.DayAt(row->day).date.toString(QStringLiteral("yyyy-MM-dd"));
    case RecordItem:
        return row->record->Record().name;
    default:
        return QVariant();
    }
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex& index) const
{
    if (!RowAt(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

const HistoryModel::Row* HistoryModel::RowAt(const QModelIndex& index) const
{
    // Indexes of another model, or rows past the list after it shrank, give null.
    if (!index.isValid() || index.model() != this || index.row() >= static_cast<int>(m_rows.size()))
        return nullptr;
    return &m_rows[static_cast<size_t>(index.row())];
}

int HistoryModel::KindOf(const QModelIndex& index)
{
    // Static so it takes an index from any model; one that is not of a HistoryModel gives
    // ItemKindUnset.
    const auto* model = qobject_cast<const HistoryModel*>(index.model());
    const Row* row = model ? model->RowAt(index) : nullptr;
    return row ? row->kind : ItemKindUnset;
}

int HistoryModel::DayOf(const QModelIndex& index)
{
    const auto* model = qobject_cast<const HistoryModel*>(index.model());
    const Row* row = model ? model->RowAt(index) : nullptr;
    return row ? row->day : -1;
}

HistoryIndex::Item* HistoryModel::RecordOf(const QModelIndex& index)
{
    const auto* model = qobject_cast<const HistoryModel*>(index.model());
    const Row* row = model ? model->RowAt(index) : nullptr;
    return row ? row->record : nullptr;
}

int HistoryModel::LevelOf(const QModelIndex& index)
{
    // The root, like an index of no HistoryModel, is level 0.
    switch (KindOf(index)) {
    case DayItem:
        return 1;
    case RecordItem:
        return 2;
    default:
        return 0;
    }
}

bool HistoryModel::DayOpen(int day) const
{
    // Days not yet in m_closed, and day -1, count as open, so a new day shows its records.
    return day < 0 || day >= static_cast<int>(m_closed.size()) || !m_closed[static_cast<size_t>(day)];
}

std::vector<HistoryIndex::Item*> HistoryModel::ShownRecords(int day) const
{
    const auto& records = m_index.DayAt(day).records;
    // Without a search this is a copy of the day's whole list.
    if (!m_filter.Active())
        return records;
    std::vector<HistoryIndex::Item*> shown;
    const std::span<const int> matches = m_filter.Matches(day);
    shown.reserve(matches.size());
    for (int row : matches)
        shown.push_back(records[static_cast<size_t>(row)]);
    return shown;
}

void HistoryModel::AppendDay(std::vector<Row>& rows, int day) const
{
    // The day's row is always added; its records only while it is open.
    rows.push_back({nullptr, day, DayItem});
    if (!DayOpen(day))
        return;
    const auto& records = m_index.DayAt(day).records;
    if (!m_filter.Active()) {
        for (HistoryIndex::Item* r : records)
            rows.push_back({r, day, RecordItem});
    } else {
        for (int row : m_filter.Matches(day))
            rows.push_back({records[static_cast<size_t>(row)], day, RecordItem});
    }
}

void HistoryModel::Rebuild(bool openAll)
{
    if (openAll) {
        // Opening all clears every closed flag, sized to the days now in the index.
        m_closed.assign(static_cast<size_t>(m_index.DayCount()), 0);
        m_rootOpen = true;
    }
    emit layoutAboutToBeChanged();
    // The rows views hold on to, by what they stand for.
    const QModelIndexList held = persistentIndexList();
    std::vector<Row> heldRows;
    heldRows.reserve(static_cast<size_t>(held.size()));
    for (const QModelIndex& i : held)
        heldRows.push_back(m_rows[static_cast<size_t>(i.row())]);

    // Built in the room of the rows before last: large lists are not allocated anew (and
    // faulted in page by page) for every keystroke.
    std::vector<Row>& rows = m_spare;
    // rows is m_spare; after the swap m_spare holds the previous list, whose room the next Rebuild
    // reuses. The reserve is the root row, one row per day and every shown record, which bounds
    // the list.
    rows.clear();
    rows.reserve(static_cast<size_t>(m_filter.Shown() + m_index.DayCount() + 1));
    rows.push_back({nullptr, -1, RootItem});
    if (m_rootOpen)
        for (int d = 0; d < m_index.DayCount(); ++d)
            if (m_filter.DayShown(d))
                AppendDay(rows, d);
    m_rows.swap(rows);

    QModelIndexList moved;
    moved.reserve(held.size());
    // Above eight held indexes, tables by record pointer and by day number make the remap linear;
    // otherwise each is found by a linear search. The root maps to row 0, a row no longer present
    // to an invalid index.
    if (held.size() > 8) {
        QHash<const void*, int> records;
        QHash<int, int> days;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].kind == RecordItem)
                records.insert(m_rows[i].record, static_cast<int>(i));
            else if (m_rows[i].kind == DayItem)
                days.insert(m_rows[i].day, static_cast<int>(i));
        }
        for (const Row& r : heldRows) {
            const int at = r.kind == RecordItem ? records.value(r.record, -1)
                           : r.kind == DayItem  ? days.value(r.day, -1)
                                                : 0;
            moved.append(at >= 0 ? createIndex(at, 0) : QModelIndex());
        }
    } else {
        for (const Row& r : heldRows) {
            const int at = FindRow(r);
            moved.append(at >= 0 ? createIndex(at, 0) : QModelIndex());
        }
    }
    // Views' persistent indexes now name the same root, day or record in the new list.
    changePersistentIndexList(held, moved);
    emit layoutChanged();
}

int HistoryModel::FindRow(const Row& row) const
{
    const auto at = std::find(m_rows.begin(), m_rows.end(), row);
    return at == m_rows.end() ? -1 : static_cast<int>(at - m_rows.begin());
}

void HistoryModel::RecordAdded(int day, int row)
{
    // A new day enters m_closed as open.
    if (day >= static_cast<int>(m_closed.size()))
        m_closed.resize(static_cast<size_t>(day) + 1, 0);
    HistoryIndex::Item* record = m_index.DayAt(day).records[static_cast<size_t>(row)];
    // Nothing shows while the root is closed or the search hides the day.
    if (!m_rootOpen || !m_filter.DayShown(day))
        return;
    // The record's place among the day's shown records decides its row; while searching it is
    // found only once the filter has taken it in through Inserted, so the filter is told first.
    const std::vector<HistoryIndex::Item*> shown = ShownRecords(day);
    const auto place = std::find(shown.begin(), shown.end(), record);
    if (place == shown.end())
        return; // not a match of the search
    const int dayRow = FindRow({nullptr, day, DayItem});
    if (dayRow < 0) {
        // The day comes into view with it: after the days before it.
        int at = static_cast<int>(m_rows.size());
        // Day rows are in ascending day order; the new day goes before the first later one, or at
        // the end: with rows for days 0 and 2, day 1 takes day 2's row.
        for (size_t i = 1; i < m_rows.size(); ++i)
            if (m_rows[i].kind == DayItem && m_rows[i].day > day) {
                at = static_cast<int>(i);
                break;
            }
        std::vector<Row> block;
        AppendDay(block, day);
        beginInsertRows(QModelIndex(), at, at + static_cast<int>(block.size()) - 1);
        m_rows.insert(m_rows.begin() + at, block.begin(), block.end());
        endInsertRows();
        return;
    }
    if (!DayOpen(day))
        return;
    // Day row 5 and the record third among those shown (place 2) give row 8.
    const int at = dayRow + 1 + static_cast<int>(place - shown.begin());
    beginInsertRows(QModelIndex(), at, at);
    m_rows.insert(m_rows.begin() + at, Row{record, day, RecordItem});
    endInsertRows();
}

void HistoryModel::RecordRemoved(const HistoryIndex::Item* record)
{
    int day = -1;
    // Found by pointer among the rows; a record that was not shown removes no row.
    const auto at = std::find_if(m_rows.begin(), m_rows.end(),
                                 [record](const Row& r) { return r.kind == RecordItem && r.record == record; });
    if (at != m_rows.end()) {
        day = at->day;
        const int row = static_cast<int>(at - m_rows.begin());
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.erase(at);
        endRemoveRows();
    }
    // While searching, a day without matches leaves the list.
    for (size_t i = 1; i < m_rows.size() && m_filter.Active(); ++i) {
        // When the record's row was found, only its day is checked; otherwise the first day row
        // whose day the search now hides. The day row leaves with the record rows after it, and at
        // most one day per call.
        if (m_rows[i].kind != DayItem || m_filter.DayShown(m_rows[i].day))
            continue;
        if (day >= 0 && m_rows[i].day != day)
            continue;
        size_t end = i + 1;
        while (end < m_rows.size() && m_rows[end].kind == RecordItem)
            ++end;
        beginRemoveRows(QModelIndex(), static_cast<int>(i), static_cast<int>(end) - 1);
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(i),
                     m_rows.begin() + static_cast<std::ptrdiff_t>(end));
        endRemoveRows();
        break;
    }
}

QString HistoryModel::DayKey(const QModelIndex& index) const
{
    const Row* row = RowAt(index);
    // The root (day -1) has no key.
    return row && row->day >= 0 ? m_index.DayAt(row->day).key : QString();
}

QModelIndex HistoryModel::RootRow() const { return createIndex(0, 0); }

QModelIndex HistoryModel::DayRow(int day) const
{
    // A linear search; invalid when the day has no row (hidden, or the root closed).
    const int at = FindRow({nullptr, day, DayItem});
    return at >= 0 ? createIndex(at, 0) : QModelIndex();
}

QModelIndex HistoryModel::RecordRow(const HistoryIndex::Item* record) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == RecordItem && m_rows[i].record == record)
            return createIndex(static_cast<int>(i), 0);
    return QModelIndex();
}

std::vector<QModelIndex> HistoryModel::Children(const QModelIndex& index) const
{
    std::vector<QModelIndex> children;
    const Row* row = RowAt(index);
    if (!row)
        return children;
    if (row->kind == RootItem) {
        // Shown days without a row, as while the root is closed, are skipped.
        for (int d = 0; d < m_index.DayCount(); ++d)
            if (m_filter.DayShown(d)) {
                const QModelIndex day = DayRow(d);
                if (day.isValid())
                    children.push_back(day);
            }
    } else if (row->kind == DayItem) {
        // A day's children are the run of record rows right after it.
        for (int i = index.row() + 1;
             i < static_cast<int>(m_rows.size()) && m_rows[static_cast<size_t>(i)].kind == RecordItem; ++i)
            children.push_back(createIndex(i, 0));
    }
    return children;
}

int HistoryModel::ChildCount(const QModelIndex& index) const
{
    const Row* row = RowAt(index);
    if (!row)
        return 0;
    // Counted from the filter and index rather than from the rows, so a closed root or day still
    // reports the children it would show, unlike Children.
    if (row->kind == RootItem) {
        int days = 0;
        for (int d = 0; d < m_index.DayCount(); ++d)
            days += m_filter.DayShown(d) ? 1 : 0;
        return days;
    }
    if (row->kind == DayItem)
        return m_filter.Active() ? static_cast<int>(m_filter.Matches(row->day).size())
                                 : static_cast<int>(m_index.DayAt(row->day).records.size());
    return 0;
}

QModelIndex HistoryModel::ParentRow(const QModelIndex& index) const
{
    const Row* row = RowAt(index);
    if (!row || row->kind == RootItem)
        return QModelIndex();
    if (row->kind == DayItem)
        return RootRow();
    return DayRow(row->day);
}

bool HistoryModel::IsOpen(const QModelIndex& index) const
{
    const Row* row = RowAt(index);
    if (!row)
        return false;
    if (row->kind == RootItem)
        return m_rootOpen;
    // Record rows are never open.
    return row->kind == DayItem && DayOpen(row->day);
}

void HistoryModel::SetOpen(const QModelIndex& index, bool open)
{
    const Row* row = RowAt(index);
    // Nothing happens for an invalid index or when the state is already as asked.
    if (!row || IsOpen(index) == open)
        return;
    if (row->kind == RootItem) {
        m_rootOpen = open;
        // Opening the root appends every shown day's block after row 0; closing cuts the list back
        // to row 0 alone, so all rows after the root belong to it.
        if (open) {
            std::vector<Row> rows;
            for (int d = 0; d < m_index.DayCount(); ++d)
                if (m_filter.DayShown(d))
                    AppendDay(rows, d);
            if (rows.empty())
                return;
            beginInsertRows(QModelIndex(), 1, static_cast<int>(rows.size()));
            m_rows.insert(m_rows.end(), rows.begin(), rows.end());
            endInsertRows();
        } else if (m_rows.size() > 1) {
            beginRemoveRows(QModelIndex(), 1, static_cast<int>(m_rows.size()) - 1);
            m_rows.resize(1);
            endRemoveRows();
        }
        return;
    }
    if (row->kind != DayItem)
        return;
    const int day = row->day;
    if (day >= static_cast<int>(m_closed.size()))
        m_closed.resize(static_cast<size_t>(day) + 1, 0);
    // Set before AppendDay, which reads it: set after, an opened day would build no record rows.
    m_closed[static_cast<size_t>(day)] = open ? 0 : 1;
    const int first = index.row() + 1;
    if (open) {
        std::vector<Row> block;
        AppendDay(block, day);
        // block[0] is the day row already in the list, so only the rest goes in: a day of three
        // shown records gives a block of 4 and rows first to first + 2.
        if (block.size() < 2)
            return;
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(block.size()) - 2);
        m_rows.insert(m_rows.begin() + first, block.begin() + 1, block.end());
        endInsertRows();
    } else {
        // Closing removes the run of record rows right after the day row.
        int end = first;
        while (end < static_cast<int>(m_rows.size()) && m_rows[static_cast<size_t>(end)].kind == RecordItem)
            ++end;
        if (end == first)
            return;
        beginRemoveRows(QModelIndex(), first, end - 1);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + end);
        endRemoveRows();
    }
}

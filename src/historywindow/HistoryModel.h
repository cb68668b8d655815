#pragma once
// HistoryModel: the rows of the history window's tree, as a flat list the tree paints itself.
// One root row that counts the recordings, then for each day shown its row and, while the day
// is open, its recordings shown, newest first. A row is a few words: its kind, its day (an
// index into the history index's days) and, for a recording, the record the index owns. Days
// and recordings are what the history index and the search filter say; a search lists only the
// days with matches and their matching recordings, every day open.
//
// Views keep their current and selected rows through every change: a row stands for its day or
// its record, wherever it moves.
#include <QAbstractItemModel>

#include <vector>

#include "history/HistoryIndex.h"
#include "history/HistoryRecord.h"
#include "historywindow/HistoryFilter.h"
#include "historywindow/HistoryWindowConstants.h"

class HistoryModel : public QAbstractItemModel {
    Q_OBJECT
public:
    HistoryModel(const HistoryIndex& index, const HistoryFilter& filter, QObject* parent = nullptr);
    ~HistoryModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // What a row of a history model stands for; for any other index: ItemKindUnset, -1, null.
    static int KindOf(const QModelIndex& index);
    static int DayOf(const QModelIndex& index);
    static HistoryIndex::Item* RecordOf(const QModelIndex& index);
    // The depth a row is drawn at: 0 root, 1 day, 2 recording.
    static int LevelOf(const QModelIndex& index);

    // Every row again from the index and the filter; open as asked by openAll, else as before.
    void Rebuild(bool openAll);
    // The index placed a new record at (day, row) of its own, or took the one there away.
    void RecordAdded(int day, int row);
    void RecordRemoved(const HistoryIndex::Item* record);

    // A day row's key: the time, in decimal seconds, that created the day.
    QString DayKey(const QModelIndex& row) const;
    QModelIndex RootRow() const;
    QModelIndex DayRow(int day) const;
    QModelIndex RecordRow(const HistoryIndex::Item* record) const;
    // The rows under a root or day row, shown or held in by a closed row.
    std::vector<QModelIndex> Children(const QModelIndex& row) const;
    int ChildCount(const QModelIndex& row) const;
    QModelIndex ParentRow(const QModelIndex& row) const;

    // Open (children listed) or closed: the root row and each day row.
    bool IsOpen(const QModelIndex& row) const;
    void SetOpen(const QModelIndex& row, bool open);

private:
    struct Row {
        HistoryIndex::Item* record = nullptr;
        int day = -1;
        int kind = ItemKindUnset;
        bool operator==(const Row& o) const { return kind == o.kind && day == o.day && record == o.record; }
    };
    const Row* RowAt(const QModelIndex& index) const;
    // The shown records of a day, in order.
    std::vector<HistoryIndex::Item*> ShownRecords(int day) const;
    void AppendDay(std::vector<Row>& rows, int day) const;
    int FindRow(const Row& row) const;
    bool DayOpen(int day) const;

    const HistoryIndex& m_index;
    const HistoryFilter& m_filter;
    std::vector<Row> m_rows;
    std::vector<Row> m_spare;   // the rows before the last rebuild, kept for their room
    std::vector<char> m_closed; // by day
    bool m_rootOpen = true;
};

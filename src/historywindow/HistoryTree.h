#pragma once
// HistoryTree: the history window's tree. One root row that counts the recordings, one row per
// calendar day, one row per recording under its day. Every row is painted by the control itself,
// off-screen and only for the visible rows; recording rows carry two small action buttons
// (delete, show in folder) at their right end whose clicks the tree reports as requests.
//
// The tree's shape and order are kept by the history window (HistoryWindow); the control only
// paints what the item data of each row holds.
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "history/HistoryIndex.h"
#include "history/HistoryRecord.h"
#include "historywindow/HistoryWindowConstants.h"

// What one row stands for. Root rows point at the window's counters; day rows hold their key
// (a time in decimal seconds, the day being its local calendar date); recording rows point at
// their record, which the history window's index owns.
class HistoryItemData {
public:
    int kind = ItemKindUnset;
    HistoryCounters* counters = nullptr;
    QString dayKey;
    HistoryRecord* record = nullptr;
};

// A tree row that holds its item data in itself (no allocation of its own per row): the data
// lives exactly as long as the row.
class HistoryTreeItem : public QTreeWidgetItem {
public:
    explicit HistoryTreeItem(std::unique_ptr<HistoryItemData> data);
    ~HistoryTreeItem() override;
    HistoryItemData* Data() const { return &m_data; }

private:
    mutable HistoryItemData m_data;
};

class HistoryTree : public QTreeWidget {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;                       // seconds since 1970
    using NameResolver = std::function<QString(const QString&)>; // "a,b" -> "Full A | Full B"

    explicit HistoryTree(QWidget* parent = nullptr);
    ~HistoryTree() override;

    // Loads the four image strips (expand glyphs, record icons, row buttons, root icon).
    void BuildImageLists();
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetNameResolver(NameResolver resolver) { m_resolver = std::move(resolver); }

    // Appends a row with its data under parent (the top level when parent is null).
    HistoryTreeItem* InsertItem(QTreeWidgetItem* parent, std::unique_ptr<HistoryItemData> data);
    static HistoryItemData* ItemData(QTreeWidgetItem* item);
    static int KindOf(QTreeWidgetItem* item);
    // True while item is a row of this tree (queued requests may name a row deleted since).
    bool Contains(QTreeWidgetItem* item) const;
    // Called as a row goes: the control forgets it as the row under the mouse.
    void ForgetItem(QTreeWidgetItem* item);

    // Texts the rows show.
    // The tree's fonts: the family at the largest pixel size whose whole character cell (ascent
    // and descent together) is at most the tree's font height.
    static QFont TreeFont(int weight);
    static QString DayLabel(qint64 key, qint64 now);
    static QString FormatStartTime(const QString& time);
    static QString FormatDuration(int seconds);
    QString DisplayName(const QString& name) const;
    // Decimal seconds with the C library's reading: leading digits, anything after ignored.
    static qint64 ParseTime(const QString& text) { return HistoryIndex::ParseTime(text); }
    // The root row's text: the total, or while searching the matches of the total.
    static QString RootText(const HistoryCounters& counters);

    // Geometry, in viewport coordinates: the full-width row, its painted text rectangle R and
    // the hit rectangles of its two buttons.
    QRect RowRect(QTreeWidgetItem* item) const;
    QRect TextRect(QTreeWidgetItem* item) const;
    static QRect DeleteRect(const QRect& row);
    // The columns of a recording row (row: the full-width row, r: its text rectangle). The
    // start-time and duration columns are as wide as their widest texts in the row font, so
    // they are never cut; the name takes what is left.
    struct RecordColumns {
        QRect icon, name, start, length;
    };
    RecordColumns Columns(const QRect& row, const QRect& r) const;
    const QFont& RowFont() const { return m_rowFont; }
    static QRect FolderRect(const QRect& row);
    QTreeWidgetItem* LastRecordUnderMouse() const { return m_lastRecord; }
    bool GlyphsAvailable() const { return !m_glyphs[0].isNull(); }

signals:
    // A click on a recording row's delete or show-in-folder button. Whoever acts on it later
    // checks with Contains that the row is still there.
    void deleteRequested(QTreeWidgetItem* row);
    void showInFolderRequested(QTreeWidgetItem* row);
    // Enter or a double click on a recording row.
    void playRequested(QTreeWidgetItem* row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

public:
    // The root row's band and the times' colour, from the palette.
    QColor RootRowColour() const { return Shade(kRootRowShade); }
    QColor TimeColour() const { return Shade(kTimeShade); }

private:
    // Between the palette's background (0) and its text (1).
    QColor Shade(qreal towardText) const;
    bool OnRowButton(QTreeWidgetItem* item, const QPoint& pos) const;

private:
    void PaintRow(QPainter& p, QTreeWidgetItem* item);
    void PaintRecord(QPainter& p, QTreeWidgetItem* item, const QRect& row, const QRect& r, bool highlighted);
    bool IsHighlighted(QTreeWidgetItem* item) const;
    void OnMouseLeave();

    QFont m_dayFont;
    QFont m_rowFont;
    QPixmap m_glyphs[2];
    QPixmap m_rootIcon;
    QPixmap m_recordIcons[kRecordIconCount];
    QPixmap m_rowButtons[4];
    Clock m_clock;
    NameResolver m_resolver;
    QTreeWidgetItem* m_itemUnderMouse = nullptr;
    QTreeWidgetItem* m_lastRecord = nullptr;
    QPoint m_mouse{-1, -1};
    bool m_mouseInside = false;
};

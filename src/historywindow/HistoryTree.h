#pragma once
// HistoryTree: the history window's tree. One root row that counts the recordings, one row per
// calendar day, one row per recording under its day. Every row is painted by the control itself,
// off-screen and only for the visible rows; recording rows carry two small action buttons
// (delete, show in folder) at their right end whose clicks the tree reports as requests.
//
// The rows are a HistoryModel's; the tree draws each at its depth, opens and closes the root
// and day rows (glyph or branch click, double click, Left and Right) and paints what each row
// stands for.
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>

#include "history/HistoryIndex.h"
#include "history/HistoryRecord.h"
#include "historywindow/HistoryModel.h"
#include "historywindow/HistoryWindowConstants.h"

class HistoryTree : public QTreeView {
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

    // The rows shown; the tree does not own the model.
    void SetHistoryModel(HistoryModel* model);
    HistoryModel* Model() const { return m_model; }
    // The counts the root row shows; the window owns them.
    void SetCounters(const HistoryCounters* counters) { m_counters = counters; }
    static int KindOf(const QModelIndex& row) { return HistoryModel::KindOf(row); }
    static HistoryIndex::Item* RecordOf(const QModelIndex& row) { return HistoryModel::RecordOf(row); }
    // True while row is a row of this tree (queued requests may name a row deleted since).
    bool Contains(const QModelIndex& row) const;
    // Root and day rows: open (their rows listed under them) or closed.
    bool IsExpanded(const QModelIndex& row) const;
    void SetExpanded(const QModelIndex& row, bool open);
    bool IsSelected(const QModelIndex& row) const;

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
    QRect RowRect(const QModelIndex& row) const;
    QRect TextRect(const QModelIndex& row) const;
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
    QModelIndex LastRecordUnderMouse() const { return m_lastRecord; }
    bool GlyphsAvailable() const { return !m_glyphs[0].isNull(); }

signals:
    // A click on a recording row's delete or show-in-folder button. Whoever acts on it later
    // checks with Contains that the row is still there.
    void deleteRequested(const QModelIndex& row);
    void showInFolderRequested(const QModelIndex& row);
    // Enter or a double click on a recording row.
    void playRequested(const QModelIndex& row);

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
    bool OnRowButton(const QModelIndex& row, const QPoint& pos) const;
    // Where a click opens or closes row: its glyph or its branch area.
    bool OnOpener(const QModelIndex& row, const QPoint& pos) const;

private:
    void PaintRow(QPainter& p, const QModelIndex& row);
    void PaintRecord(QPainter& p, const QModelIndex& index, const QRect& row, const QRect& r, bool highlighted);
    bool IsHighlighted(const QModelIndex& row) const;
    void OnMouseLeave();

    QFont m_dayFont;
    QFont m_rowFont;
    QPixmap m_glyphs[2];
    QPixmap m_rootIcon;
    QPixmap m_recordIcons[kRecordIconCount];
    QPixmap m_rowButtons[4];
    Clock m_clock;
    NameResolver m_resolver;
    HistoryModel* m_model = nullptr;
    const HistoryCounters* m_counters = nullptr;
    QPersistentModelIndex m_itemUnderMouse;
    QPersistentModelIndex m_lastRecord;
    QPoint m_mouse{-1, -1};
    bool m_mouseInside = false;
};

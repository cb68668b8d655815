/*
 * A tree view that paints the history model's flat row list itself. paintEvent draws each visible
 * row into an off-screen pixmap through PaintRow, which draws a root band, a day label or a
 * recording's columns depending on the row's kind. Opening and closing go through the model's
 * SetOpen, not QTreeView expansion, which is switched off. Mouse moves record the last recording
 * under the pointer so that its delete and folder buttons can be drawn and repainted. Clicks,
 * double clicks and keys become playRequested, deleteRequested and showInFolderRequested.
 */
#include "historywindow/HistoryTree.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cstdlib>

#include "ui/Resources.h"

namespace {

// Cuts cell index from a horizontal strip of size-wide cells. For example, index 2 at size 16
// takes x 32..47 and needs a strip at least 48 wide; a narrower strip gives a null pixmap. The
// height is capped at size.
QPixmap Slice(const QPixmap& strip, int index, int size)
{
    if (strip.isNull() || strip.width() < (index + 1) * size)
        return QPixmap();
    return strip.copy(index * size, 0, size, qMin(size, strip.height()));
}

// fromSecsSinceEpoch uses local time, so the date is the local calendar day.
QDate LocalDate(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds).date(); }

// Every row, whatever its kind, is the same height; nothing is stored per row.
class RowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // A width of at least 1 keeps the hint non-empty even before the option has a rectangle.
        return QSize(option.rect.width() > 0 ? option.rect.width() : 1, kTreeRowHeight);
    }
};

} // namespace

// Starts at kTreeFontPixels and shrinks one pixel at a time until the line height fits in
// kTreeFontPixels. For example, with a limit of 12, if 12 px is 14 high and 10 px is 12 high, 10
// px is kept. When nothing fits, it ends at 7 px.
QFont HistoryTree::TreeFont(int weight)
{
    QFont f(QString::fromLatin1(kTreeFontFamily));
    f.setWeight(QFont::Weight(weight));
    for (int px = kTreeFontPixels; px > 6; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).height() <= kTreeFontPixels)
            break;
    }
    return f;
}

HistoryTree::HistoryTree(QWidget* parent) : QTreeView(parent)
{
    m_dayFont = TreeFont(kDayFontWeight);
    m_rowFont = TreeFont(kRowFontWeight);

    setHeaderHidden(true);
    // The model's rows are one flat list; the tree indents each by its depth when it paints.
    setIndentation(0);
    // There are no Qt branch marks and no Qt expansion; openness lives in the model and is toggled
    // by the event handlers below.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Matches the delegate's single row height, so the view can place rows without asking each
    // one.
    setUniformRowHeights(true);
    setItemDelegate(new RowHeightDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // Right clicks raise customContextMenuRequested for the owner to handle.
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Double clicks are handled in mouseDoubleClickEvent instead.
    setExpandsOnDoubleClick(false);
    // Everything is painted by paintEvent; no background erase is needed. The colours are the
    // desktop's (Base and Text), light or dark.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
}

QColor HistoryTree::Shade(qreal towardText) const
{
    // A colour between the background and the text: the root row's band, the separators and the
    // times, readable on a light and a dark palette alike.
    const QColor base = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    // For example, white Base, black Text and 0.5 give 255 + (0 - 255) * 0.5 = 127.5, which rounds
    // to 128 for each channel.
    auto mix = [towardText](int a, int b) { return qRound(a + (b - a) * towardText); };
    return QColor(mix(base.red(), text.red()), mix(base.green(), text.green()), mix(base.blue(), text.blue()));
}

HistoryTree::~HistoryTree() = default;

void HistoryTree::SetHistoryModel(HistoryModel* model)
{
    // The typed pointer is kept for model-specific calls (IsOpen, ChildCount, DayKey); setModel
    // gives the same object to QTreeView.
    m_model = model;
    setModel(model);
}

// Loads every image the painting uses. A missing or too-narrow strip leaves its slices null, and
// the record and root icons are then skipped when painting.
void HistoryTree::BuildImageLists()
{
    const QPixmap collapsed = ui::LoadBitmap(ui::IDB_EXPAND_COLLAPSED);
    const QPixmap expanded = ui::LoadBitmap(ui::IDB_EXPAND_EXPANDED);
    // Glyphs only when both load and agree in size.
    if (!collapsed.isNull() && !expanded.isNull() && collapsed.size() == expanded.size()) {
        m_glyphs[0] = collapsed;
        m_glyphs[1] = expanded;
    } else {
        m_glyphs[0] = m_glyphs[1] = QPixmap();
    }
    const QPixmap icons = ui::LoadBitmap(ui::IDB_RECORD_ICONS);
    const QPixmap buttons = ui::LoadBitmap(ui::IDB_ROW_BUTTONS);
    // The first four cells of each strip fill those slots; the desktop-call icons go into their
    // own slots afterwards.
    for (int i = 0; i < 4; ++i) {
        m_recordIcons[i] = Slice(icons, i, kIconSize);
        m_rowButtons[i] = Slice(buttons, i, kRowButtonSize);
    }
    const QPixmap desktop = ui::LoadBitmap(ui::IDB_DESKTOP_CALL_ICONS);
    m_recordIcons[kIconDesktopPlayed] = Slice(desktop, 0, kIconSize);
    m_recordIcons[kIconDesktopNew] = Slice(desktop, 1, kIconSize);
    m_rootIcon = ui::LoadBitmap(ui::IDB_ROOT_ICON);
    // Repaints so the new images appear without waiting for another event.
    viewport()->update();
}

// Rejects invalid rows and rows from any other model, so model calls only receive this model's
// indexes.
bool HistoryTree::Contains(const QModelIndex& row) const { return row.isValid() && m_model && row.model() == m_model; }

bool HistoryTree::IsExpanded(const QModelIndex& row) const { return m_model && m_model->IsOpen(row); }

void HistoryTree::SetExpanded(const QModelIndex& row, bool open)
{
    if (!m_model || !Contains(row))
        return;
    m_model->SetOpen(row, open);
    // The whole viewport is repainted because opening or closing shifts every row below.
    viewport()->update();
}

bool HistoryTree::IsSelected(const QModelIndex& row) const
{
    return row.isValid() && selectionModel() && selectionModel()->isSelected(row);
}

// ---------------------------------------------------------------------------------------------
// Texts

QString HistoryTree::RootText(const HistoryCounters& counters)
{
    // While filtered, both the shown count and the total appear; otherwise only the total.
    if (counters.filtered)
        return QString::asprintf(kFilteredFormat, counters.shown, counters.total);
    return QString::asprintf(kTotalFormat, counters.total);
}

QString HistoryTree::DayLabel(qint64 key, qint64 now)
{
    const QDate day = LocalDate(key);
    const QDate today = LocalDate(now);
    // For example, with now at 00:10 on 1 March and key at 23:30 on 28 February of a non-leap
    // year, addDays(-1) gives 28 February, so the yesterday text is shown. Older days show as
    // yyyy-MM-dd.
    if (day == today)
        return QString::fromLatin1(kToday);
    // The calendar day before today, also across the end of a month or a year.
    if (day == today.addDays(-1))
        return QString::fromLatin1(kYesterday);
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString HistoryTree::FormatStartTime(const QString& time)
{
    // ParseTime turns the stored time string into epoch seconds, shown in local time. The C locale
    // keeps the AM/PM marker untranslated.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(ParseTime(time));
    // "%p %I:%M:%S": the day half first, then the twelve-hour clock.
    return QLocale::c().toString(t, QStringLiteral("AP hh:mm:ss"));
}

QString HistoryTree::FormatDuration(int seconds)
{
    // A time span's hours within the day; whole days are not shown.
    const qint64 s = seconds < 0 ? 0 : seconds;
    // For example, 3725 gives "   01:02:05", 90000 (25 h) gives "   01:00:00", and negative values
    // give zeros. The leading spaces are part of the text, and Columns measures them too.
    return QString::asprintf("   %02d:%02d:%02d", int(s / 3600 % 24), int(s / 60 % 60), int(s % 60));
}

QString HistoryTree::DisplayName(const QString& name) const
{
    // The resolver's text wins. An empty result falls back to the stored name, and an empty name
    // falls back to kNullName.
    QString text = m_resolver ? m_resolver(name) : name;
    if (text.isEmpty())
        text = name;
    if (text.isEmpty())
        text = QString::fromLatin1(kNullName);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Geometry

QRect HistoryTree::RowRect(const QModelIndex& item) const
{
    if (!Contains(item))
        return QRect();
    const QRect r = visualRect(item);
    if (!r.isValid())
        return QRect();
    // The row spans the full viewport width, since the view has one column with no indentation.
    return QRect(0, r.top(), viewport()->width(), r.height());
}

QRect HistoryTree::TextRect(const QModelIndex& item) const
{
    // The row's text rectangle, one pixel in at top and bottom, reaching the right edge; it
    // starts one indentation step in for each level of depth and one more for the branch.
    QRect r = Contains(item) ? visualRect(item) : QRect();
    if (!r.isValid())
        return QRect();
    // For example, a recording (level 2) starts 3 * kTreeIndent to the right of the row's left,
    // and a day starts 2 * kTreeIndent in.
    r.setLeft(r.left() + (HistoryModel::LevelOf(item) + 1) * kTreeIndent);
    r.setTop(r.top() + 1);
    r.setBottom(r.bottom() - 1);
    r.setRight(viewport()->width() - 1);
    return r;
}

QRect HistoryTree::DeleteRect(const QRect& row)
{
    const int right = row.left() + row.width();
    // Spans from kDeleteButtonFromRight left of the row's right end to the pixel at right - 6,
    // using the row's full height.
    return QRect(QPoint(right - kDeleteButtonFromRight, row.top()), QPoint(right - 5 - 1, row.bottom()));
}

QRect HistoryTree::FolderRect(const QRect& row)
{
    const int right = row.left() + row.width();
    // Spans from kFolderButtonFromRight left of the right end to the pixel at right - 26.
    return QRect(QPoint(right - kFolderButtonFromRight, row.top()), QPoint(right - 25 - 1, row.bottom()));
}

HistoryTree::RecordColumns HistoryTree::Columns(const QRect& row, const QRect& r) const
{
    const int right = r.left() + r.width();
    // This is half the text left, rounded up: a left of 45 gives 45 - 22 = 23. So the icon sits
    // left of the text rectangle's start.
    const int L = r.left() - r.left() / 2;
    const QFontMetrics fm(m_rowFont);
    const int startWidth = fm.horizontalAdvance(QString::fromLatin1(kWidestStartTime)) + 2 * kColumnPadding;
    const int lengthWidth = fm.horizontalAdvance(FormatDuration(0)) + 2 * kColumnPadding;
    // From the right: the buttons' room, the duration, the start time; the name before them.
    const int lengthEnd = right - kRowButtonsRoom;
    const int startEnd = lengthEnd - lengthWidth;
    // Clamped so the name column's end is never left of its start. At worst the column is empty
    // when the row is too narrow.
    const int nameEnd = qMax(L + kRecordNameOffset, startEnd - startWidth);
    // Each column takes its vertical extent from row and its horizontal extent from [from, to).
    auto column = [&](int from, int to) { return QRect(QPoint(from, row.top()), QPoint(to - 1, row.bottom())); };
    RecordColumns c;
    c.icon = column(L, L + kIconSize);
    c.name = column(L + kRecordNameOffset, nameEnd);
    c.start = column(startEnd - startWidth, startEnd);
    c.length = column(startEnd, lengthEnd);
    return c;
}

bool HistoryTree::IsHighlighted(const QModelIndex& item) const
{
    // The history window's tree always shows its selection.
    return IsSelected(item);
}

// ---------------------------------------------------------------------------------------------
// Painting

void HistoryTree::paintEvent(QPaintEvent*)
{
    const QSize size = viewport()->size();
    if (size.isEmpty())
        return;
    // The rows are drawn into a pixmap at the screen's device pixel ratio and copied in one step.
    // Every event repaints the whole viewport, whatever its update region, which the opaque-paint
    // attribute relies on.
    const qreal dpr = devicePixelRatioF();
    QPixmap buffer(size * dpr);
    buffer.setDevicePixelRatio(dpr);
    {
        QPainter p(&buffer);
        p.fillRect(QRect(QPoint(0, 0), size), palette().color(QPalette::Base));
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Finds the row at the top edge, which may be partly scrolled off, then walks visible rows
        // with indexBelow.
        QModelIndex index = indexAt(QPoint(1, 0));
        while (index.isValid()) {
            const QRect row = RowRect(index);
            // Stops at the first row that starts below the viewport's bottom.
            if (row.top() >= size.height())
                break;
            PaintRow(p, index);
            index = indexBelow(index);
        }
    }
    QPainter screen(viewport());
    screen.drawPixmap(0, 0, buffer);
}

void HistoryTree::PaintRow(QPainter& p, const QModelIndex& item)
{
    const int kind = KindOf(item);
    if (kind == ItemKindUnset)
        return;
    const QRect row = RowRect(item);
    const QRect r = TextRect(item);
    const int right = r.left() + r.width();
    const bool highlighted = IsHighlighted(item);
    // A day counts as a branch only while it has children. The root always does.
    const bool branch = kind == RootItem || (kind == DayItem && m_model->ChildCount(item) > 0);

    // Decoration.
    if (branch) {
        // The root row's band covers the full row; it gets no glyph.
        if (kind == RootItem)
            p.fillRect(row, RootRowColour());
        else if (kind == DayItem && GlyphsAvailable()) {
            const QPixmap& g = m_glyphs[IsExpanded(item) ? 1 : 0];
            p.drawPixmap(kGlyphX, row.top() + (row.height() - qRound(g.deviceIndependentSize().height())) / 2, g);
        }
    } else {
        // A day with no children still shows the open glyph, but clicks and keys never toggle it,
        // because OnOpener and the key handler require children.
        if (kind == DayItem && GlyphsAvailable()) {
            const QPixmap& g = m_glyphs[1];
            p.drawPixmap(kGlyphX, row.top() + (row.height() - qRound(g.deviceIndependentSize().height())) / 2, g);
        } else if (kind == RecordItem && highlighted) {
            p.setPen(Qt::NoPen);
            p.setBrush(kHighlightColour);
            // The highlight starts kRecordIndent in, so the day's column stays plain, and it ends
            // at the text rectangle's right.
            p.drawRoundedRect(
                QRectF(row.left() + kRecordIndent, row.top(), right - row.left() - kRecordIndent, row.height()), 1.5,
                1.5);
        }
    }
    // The separator under the row.
    const int lineLeft = kind == RecordItem ? row.left() + kRecordIndent : row.left();
    // The bottom pixel line of each row; for recordings it starts at the same indent as the
    // highlight.
    p.fillRect(QRect(lineLeft, row.bottom(), row.right() - lineLeft + 1, 1), Shade(kTreeLineShade));

    // Content.
    switch (kind) {
    case RootItem: {
        if (!m_rootIcon.isNull())
            p.drawPixmap(r.left(), r.top(), m_rootIcon);
        // Without counters, a default HistoryCounters is shown.
        const HistoryCounters counters = m_counters ? *m_counters : HistoryCounters{};
        p.setFont(m_rowFont);
        QRect badge;
        if (counters.newCount > 0) {
            const QString text = QString::asprintf(kNewFormat, counters.newCount);
            const int tw = QFontMetrics(m_rowFont).horizontalAdvance(text);
            // The badge is the text width plus 20 px wide, ending at the pixel right - 3, in the
            // text rectangle's rows.
            badge = QRect(QPoint(right - tw - 20, r.top()), QPoint(right - 2 - 1, r.bottom()));
            p.setPen(Qt::NoPen);
            p.setBrush(kBadgeColour);
            p.drawRoundedRect(QRectF(badge), 2.5, 2.5);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, text);
        }
        QRect textRect(QPoint(r.left() + kRootTextOffset, r.top()), QPoint(r.right(), r.bottom()));
        // The count text stops 4 px before the badge, and is elided to fit what is left.
        if (badge.isValid())
            textRect.setRight(badge.left() - 4);
        const QString total = RootText(counters);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(m_rowFont).elidedText(total, Qt::ElideRight, textRect.width()));
        break;
    }
    case DayItem: {
        // m_clock, when set, supplies the current time that Today and Yesterday are measured
        // against.
        const qint64 now = m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
        p.setFont(m_dayFont);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   DayLabel(ParseTime(m_model->DayKey(item)), now));
        break;
    }
    case RecordItem:
        PaintRecord(p, item, row, r, highlighted);
        break;
    default:
        break;
    }
}

void HistoryTree::PaintRecord(QPainter& p, const QModelIndex& item, const QRect& row, const QRect& r, bool highlighted)
{
    const HistoryIndex::Item* rec = RecordOf(item);
    if (!rec)
        return;
    const int right = r.left() + r.width();
    const RecordColumns c = Columns(row, r);

    int icon = -1;
    // Each known record type picks a new or played icon from isNew; any other type draws no icon.
    if (rec->Record().type == RecordIncoming)
        icon = rec->isNew ? kIconIncomingNew : kIconIncomingPlayed;
    else if (rec->Record().type == RecordOutgoing)
        icon = rec->isNew ? kIconOutgoingNew : kIconOutgoingPlayed;
    else if (rec->Record().type == RecordDesktopCall)
        icon = rec->isNew ? kIconDesktopNew : kIconDesktopPlayed;
    if (icon >= 0 && !m_recordIcons[icon].isNull())
        p.drawPixmap(c.icon.left(), row.top() + (row.height() - kIconSize) / 2, m_recordIcons[icon]);

    const QFontMetrics fm(m_rowFont);
    p.setFont(m_rowFont);
    // White text is used on the highlight colour; other rows use the palette's text colour.
    p.setPen(highlighted ? QColor(Qt::white) : palette().color(QPalette::Text));
    p.drawText(c.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(DisplayName(rec->Record().name), Qt::ElideRight, c.name.width()));

    p.setPen(highlighted ? kTimeHighlightColour : TimeColour());
    p.drawText(c.start, Qt::AlignCenter | Qt::TextSingleLine,
               fm.elidedText(FormatStartTime(rec->Record().time), Qt::ElideRight, c.start.width()));
    p.drawText(c.length, Qt::AlignCenter | Qt::TextSingleLine,
               fm.elidedText(FormatDuration(rec->Record().duration), Qt::ElideRight, c.length.width()));

    // The action buttons: both on the highlighted row, the one under the mouse on any other.
    const QRect full(0, row.top(), viewport()->width(), row.height());
    const int buttonTop = row.top() + kRowButtonTop;
    const QRect del = DeleteRect(full), folder = FolderRect(full);
    if (highlighted) {
        p.drawPixmap(right - kDeleteButtonFromRight, buttonTop, m_rowButtons[kButtonDeleteSelected]);
        p.drawPixmap(right - kFolderButtonFromRight, buttonTop, m_rowButtons[kButtonFolderSelected]);
    } else if (m_mouseInside && item == m_lastRecord) {
        if (del.contains(m_mouse))
            p.drawPixmap(del.left(), buttonTop, m_rowButtons[kButtonDeleteOther]);
        else if (folder.contains(m_mouse))
            p.drawPixmap(folder.left(), buttonTop, m_rowButtons[kButtonFolderOther]);
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse

void HistoryTree::mouseMoveEvent(QMouseEvent* event)
{
    // The base handler runs first, so drag selection and hover behave as usual.
    QTreeView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    m_mouse = pos;
    m_mouseInside = true;
    const QModelIndex item = indexAt(pos);
    if (!item.isValid())
        return;
    if (KindOf(item) == RecordItem) {
        const QRect row = RowRect(item);
        const QRect del = DeleteRect(row), folder = FolderRect(row);
        // The button under the mouse is drawn at once; only its own rectangles are repainted.
        viewport()->update(del);
        viewport()->update(folder);
        // The previous recording's buttons are repainted so that its hover button disappears.
        if (m_lastRecord.isValid() && m_lastRecord != item) {
            const QRect old = RowRect(m_lastRecord);
            viewport()->update(DeleteRect(old));
            viewport()->update(FolderRect(old));
        }
        // Only recordings update m_lastRecord. Moving onto a day or the root keeps the last
        // recording, but its buttons are not drawn because the pointer is outside its rectangles.
        m_lastRecord = item;
    }
    // A full repaint happens only when the row under the pointer changes.
    if (item != m_itemUnderMouse) {
        m_itemUnderMouse = item;
        viewport()->update();
    }
}

bool HistoryTree::viewportEvent(QEvent* event)
{
    // Leave arrives on the viewport, not the view, so it is caught here before normal handling.
    if (event->type() == QEvent::Leave)
        OnMouseLeave();
    return QTreeView::viewportEvent(event);
}

void HistoryTree::OnMouseLeave()
{
    // With m_mouseInside false, PaintRecord draws no hover button, and its rectangles are
    // repainted to clear it.
    m_mouseInside = false;
    if (Contains(m_lastRecord)) {
        const QRect row = RowRect(m_lastRecord);
        viewport()->update(DeleteRect(row));
        viewport()->update(FolderRect(row));
    }
}

void HistoryTree::mousePressEvent(QMouseEvent* event)
{
    // A click on a day's expand glyph or on the branch area left of a root or day row opens
    // or closes it.
    const QPoint pos = event->position().toPoint();
    const QModelIndex item = indexAt(pos);
    // A toggle click is accepted and does not reach the base handler; the row becomes current
    // directly.
    if (event->button() == Qt::LeftButton && OnOpener(item, pos)) {
        SetExpanded(item, !IsExpanded(item));
        setCurrentIndex(item);
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

bool HistoryTree::OnOpener(const QModelIndex& item, const QPoint& pos) const
{
    const int kind = KindOf(item);
    // Only the root or a day that has children can toggle.
    if ((kind != DayItem && kind != RootItem) || m_model->ChildCount(item) == 0)
        return false;
    const int level = HistoryModel::LevelOf(item);
    const bool onGlyph = kind == DayItem && pos.x() >= kGlyphX && pos.x() < kGlyphX + kIconSize;
    // For example, the root (level 0) toggles for x in [0, kTreeIndent), and a day (level 1) for x
    // in [kTreeIndent, 2 * kTreeIndent) or on its glyph.
    const bool onBranch = pos.x() >= level * kTreeIndent && pos.x() < (level + 1) * kTreeIndent;
    return onGlyph || onBranch;
}

bool HistoryTree::OnRowButton(const QModelIndex& item, const QPoint& pos) const
{
    const QRect row = RowRect(item);
    return DeleteRect(row).contains(pos) || FolderRect(row).contains(pos);
}

void HistoryTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on a recording plays it (not on its buttons, whose clicks act alone); on a
    // day it opens or closes the day.
    const QPoint pos = event->position().toPoint();
    const QModelIndex item = indexAt(pos);
    // Double clicks on the buttons are excluded because mouseReleaseEvent already emits their own
    // signals.
    if (event->button() == Qt::LeftButton && KindOf(item) == RecordItem && !OnRowButton(item, pos)) {
        setCurrentIndex(item);
        event->accept();
        emit playRequested(item);
        return;
    }
    if (event->button() == Qt::LeftButton && (KindOf(item) == DayItem || KindOf(item) == RootItem) &&
        m_model->ChildCount(item) > 0) {
        SetExpanded(item, !IsExpanded(item));
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void HistoryTree::keyPressEvent(QKeyEvent* event)
{
    // Enter plays the selected recording, Delete asks to delete it; Left and Right close and
    // open a day or the root, Left on a recording goes to its day.
    const QModelIndex item = currentIndex();
    const bool record = KindOf(item) == RecordItem && IsSelected(item);
    // The keypad modifier is ignored, so numpad arrows, plus, minus and Enter count as plain keys.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool branch = KindOf(item) == DayItem || KindOf(item) == RootItem;
    if (plain && item.isValid() &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Plus ||
         event->key() == Qt::Key_Minus)) {
        const bool open = event->key() == Qt::Key_Right || event->key() == Qt::Key_Plus;
        event->accept();
        // Left on an open branch closes it, and Right on a closed one opens it. Otherwise Left
        // moves to the parent row, and Right on an open branch moves to the row below it, its
        // first child. Plus and minus only open and close.
        if (branch && m_model->ChildCount(item) > 0 && IsExpanded(item) != open)
            SetExpanded(item, open);
        else if (!open && event->key() == Qt::Key_Left && m_model->ParentRow(item).isValid())
            setCurrentIndex(m_model->ParentRow(item));
        else if (open && event->key() == Qt::Key_Right && branch && IsExpanded(item))
            setCurrentIndex(indexBelow(item));
        return;
    }
    // Enter and Delete act only when the current row is a recording that is also selected.
    if (record && plain) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            emit playRequested(item);
            return;
        case Qt::Key_Delete:
            event->accept();
            emit deleteRequested(item);
            return;
        default:
            break;
        }
    }
    // Every other key, such as Up, Down or Page keys, uses the tree's own handling.
    QTreeView::keyPressEvent(event);
}

void HistoryTree::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex item = indexAt(pos);
    // Buttons act on release, and only on the recording last set by mouseMoveEvent as hovered.
    if (!item.isValid() || item != m_lastRecord || KindOf(item) != RecordItem)
        return;
    const QRect row = RowRect(item);
    // The release point is tested against the same rectangles that PaintRecord draws the buttons
    // in.
    if (DeleteRect(row).contains(pos))
        emit deleteRequested(item);
    else if (FolderRect(row).contains(pos))
        emit showInFolderRequested(item);
}

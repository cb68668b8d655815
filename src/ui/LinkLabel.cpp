/*
 * Draws one line of text, elided at the right, after an optional square icon cut from a horizontal
 * strip, and turns a left press followed by a left release inside the label into clicked() and
 * then the stored callback. Setters that change the text or icon call updateGeometry so layouts
 * ask again for sizeHint, which SizeHintFor builds from the same icon width and gap that TextRect
 * uses to place the text.
 */
#include "ui/LinkLabel.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/Resources.h"

namespace {
constexpr int kIconTextGap = 4;
}

LinkLabel::LinkLabel(QWidget* parent) : QWidget(parent) { }

void LinkLabel::SetText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

void LinkLabel::SetTextColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

bool LinkLabel::SetIconStrip(int bitmapId, int iconSize)
{
    SetIconStrip(ui::LoadBitmap(bitmapId), iconSize);
    return !m_strip.isNull();
}

void LinkLabel::SetIconStrip(const QPixmap& strip, int iconSize)
{
    m_strip = strip;
    // A size of zero or less falls back to 16, so the strip arithmetic in HasIcon and paintEvent
    // always works with a positive icon size.
    m_iconSize = iconSize > 0 ? iconSize : 16;
    updateGeometry();
    update();
}

void LinkLabel::SetIcon(int index)
{
    m_icon = index;
    updateGeometry();
    update();
}

bool LinkLabel::HasIcon() const
{
    // The chosen icon's right edge must lie inside the strip: with 16-pixel icons and a 48-pixel
    // strip, indexes 0 to 2 show, while index 3 would need 64 pixels and shows nothing.
    return !m_strip.isNull() && m_icon >= 0 && (m_icon + 1) * m_iconSize <= m_strip.width();
}

void LinkLabel::SetLink(bool link)
{
    if (link)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

QRect LinkLabel::IconRect() const
{
    if (!HasIcon())
        return {};
    // Centred vertically; a label shorter than the icon gives a negative top and the icon is
    // clipped.
    return QRect(0, (height() - m_iconSize) / 2, m_iconSize, m_iconSize);
}

QRect LinkLabel::TextRect() const
{
    const int left = HasIcon() ? m_iconSize + kIconTextGap : 0;
    return QRect(left, 0, qMax(0, width() - left), height());
}

QSize LinkLabel::sizeHint() const { return SizeHintFor(font()); }

QSize LinkLabel::SizeHintFor(const QFont& font) const
{
    const QFontMetrics fm(font);
    const int icon = HasIcon() ? m_iconSize + kIconTextGap : 0;
    // Width is icon plus gap (20 for a 16-pixel icon), the unelided text advance and two pixels;
    // height is the taller of the font's line and the icon.
    return QSize(icon + fm.horizontalAdvance(m_text) + 2, qMax(fm.height(), HasIcon() ? m_iconSize : 0));
}

void LinkLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (HasIcon())
        p.drawPixmap(IconRect().topLeft(), m_strip, QRect(m_icon * m_iconSize, 0, m_iconSize, m_iconSize));
    const QRect tr = TextRect();
    p.setPen(m_colour);
    p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(m_text, Qt::ElideRight, tr.width()));
}

void LinkLabel::mousePressEvent(QMouseEvent* event)
{
    // Any other button clears the flag, so a right press followed by a left release is not a
    // click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press recorded earlier, a left release, and the release point inside
    // the label's own rectangle.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (!click)
        return;
    emit clicked();
    if (m_onClick)
        m_onClick();
}

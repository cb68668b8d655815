/*
 * Paints one of four pixmaps at the button's top-left, chosen by enabled state, press state and a
 * hover flag, with the button sized to the normal pixmap. SetBitmaps stores the pixmaps and builds
 * the disabled look once. CurrentLook picks the state, and PixmapFor falls back from pressed to
 * hover to normal. Enter, leave and hide events keep the hover flag. Focus events record whether
 * the focus came by keyboard, which adds a dotted frame, and Enter or Return clicks like Space.
 */
#include "ui/BitmapButton.h"

#include <QKeyEvent>

#include <QEnterEvent>
#include <QImage>
#include <QPainter>

#include "ui/Resources.h"

namespace {

// The disabled look: grey of the same lightness, at a little under half the opacity.
QPixmap Greyed(const QPixmap& src)
{
    // Converting to ARGB32 makes each scan line an array of QRgb, so every pixel can be rewritten
    // in place whatever the source format was.
    QImage img = src.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int grey = qGray(line[x]);
            // Colour becomes its own grey lightness and alpha drops to 45 percent with truncation:
            // opaque 255 becomes 114, 200 becomes 90, and transparent pixels stay transparent.
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 45 / 100);
        }
    }
    QPixmap greyed = QPixmap::fromImage(img);
    // fromImage gives a ratio of 1; copying the source's ratio keeps a 2x picture at the same
    // logical size.
    greyed.setDevicePixelRatio(src.devicePixelRatio());
    return greyed;
}

} // namespace

// With NoFocus the button takes neither click nor Tab focus unless a caller changes the policy.
BitmapButton::BitmapButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

bool BitmapButton::SetBitmaps(int idNormal, int idHover, int idPressed)
{
    // A zero id gives a null pixmap, which the other overload treats as no bitmap for that state.
    return SetBitmaps(ui::LoadBitmap(idNormal), idHover ? ui::LoadBitmap(idHover) : QPixmap(),
                      idPressed ? ui::LoadBitmap(idPressed) : QPixmap());
}

bool BitmapButton::SetBitmaps(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed)
{
    m_normal = normal;
    m_hover = hover;
    m_pressed = pressed;
    // With neither extra look given the button is a mark, so its disabled look stays the normal
    // bitmap instead of being greyed.
    m_mark = hover.isNull() && pressed.isNull();
    m_disabled = m_mark || normal.isNull() ? normal : Greyed(normal);
    // A null normal bitmap leaves the size as it was, and the false result reports it.
    if (!normal.isNull())
        resize(normal.deviceIndependentSize().toSize());
    updateGeometry();
    update();
    return !normal.isNull();
}

QSize BitmapButton::sizeHint() const
{
    // In logical pixels: a sharp picture for a 2x screen has twice as many.
    return m_normal.isNull() ? QSize(16, 16) : m_normal.deviceIndependentSize().toSize();
}

BitmapButton::Look BitmapButton::CurrentLook() const
{
    // Disabled outranks pressed and hover, so a disabled button under the mouse still paints
    // greyed.
    if (!isEnabled())
        return Look::Disabled;
    if (isDown())
        return Look::Pressed;
    if (m_hovering)
        return Look::Hover;
    return Look::Normal;
}

const QPixmap& BitmapButton::PixmapFor(Look look) const
{
    // Missing looks fall through: pressed uses hover, then normal; hover uses normal.
    switch (look) {
    case Look::Disabled:
        return m_disabled;
    case Look::Pressed:
        if (!m_pressed.isNull())
            return m_pressed;
        [[fallthrough]];
    case Look::Hover:
        if (!m_hover.isNull())
            return m_hover;
        [[fallthrough]];
    case Look::Normal:
        break;
    }
    return m_normal;
}

void BitmapButton::paintEvent(QPaintEvent*)
{
    const QPixmap& pm = PixmapFor(CurrentLook());
    // Null only when no normal bitmap was set; then nothing is drawn and the background shows
    // through.
    if (pm.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, pm);
    if (hasFocus() && m_keyboardFocus) {
        // Reached with the keyboard: a dotted frame in the desktop's highlight colour.
        QPen pen(palette().color(QPalette::Highlight), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void BitmapButton::focusInEvent(QFocusEvent* event)
{
    // Only focus the user moved with the keyboard is shown; a window that is merely activated
    // keeps its look.
    const Qt::FocusReason reason = event->reason();
    m_keyboardFocus =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void BitmapButton::keyPressEvent(QKeyEvent* event)
{
    // Space clicks as on any button; Enter does too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Keypad Enter counts, but Enter with Shift, Ctrl or Alt goes to the base class; the
        // accepted key does not propagate to the parent, even when the button is disabled.
        event->accept();
        if (isEnabled())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void BitmapButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void BitmapButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void BitmapButton::hideEvent(QHideEvent* event)
{
    // No update is needed: a hidden button is not painted, and once shown again it paints the
    // normal look until the mouse enters.
    m_hovering = false;
    QAbstractButton::hideEvent(event);
}

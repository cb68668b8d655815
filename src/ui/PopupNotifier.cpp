/*
 * Slides a skinned, frameless window out from the task bar's side of the screen, holds it, then
 * slides it back, driven by three named timers that Show, Hide and OnTimer start and stop. Show
 * records the text and periods and, only from Hidden, picks the side, the start position and the
 * step intervals; each OnTimer tick then moves the window by m_step through Appearing, Showing and
 * Disappearing until Hide. Named timers live in m_timers, mapping each ui id to its Qt timer id
 * and period, so setting one again replaces it. The text is wrapped with QTextLayout and its font
 * shrunk in half-point steps until it fits the text rectangle.
 */
#include "ui/PopupNotifier.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <QTimerEvent>

#include <algorithm>

#include "ui/Resources.h"

// A parentless tool window at first; Create reparents it with the full set of window flags.
PopupNotifier::PopupNotifier() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
}

PopupNotifier::~PopupNotifier()
{
    // The map holds the Qt ids of timers still running; each is stopped before the widget goes.
    for (const auto& [id, timer] : m_timers)
        killTimer(timer.first);
}

bool PopupNotifier::Create(QWidget* owner)
{
    m_owner = owner;
    // A popup of its owner: no frame, above other windows, never takes the focus.
    setParent(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // No size until a Show places it; PlaceAtCurrent gives it the skin's size.
    setGeometry(0, 0, 0, 0);
    return true;
}

bool PopupNotifier::SetSkin() { return SetSkin(ui::LoadBitmapImage(ui::IDB_POPUP_SKIN)); }

bool PopupNotifier::SetSkin(const QImage& skin)
{
    if (skin.isNull())
        return false;
    m_skin = QPixmap::fromImage(skin);
    m_skinWidth = skin.width();
    m_skinHeight = skin.height();
    // This replaces any rectangle set earlier by SetTextRect, so SetTextRect has to come after
    // SetSkin.
    m_textRect = QRect(0, 0, m_skinWidth, m_skinHeight);
    // The window mask is built from the skin and the key colour, so the window's shape follows the
    // picture.
    m_skinRegion = ui::RegionFromImage(skin, ui::kPopupKey);
    setMask(m_skinRegion);
    update();
    return true;
}

void PopupNotifier::SetTextFont()
{
    QFont font(ui::kPopupFontFamily);
    font.setPointSize(ui::kPopupFontPoints);
    font.setWeight(QFont::Weight(ui::kPopupFontWeight));
    font.setItalic(false);
    font.setUnderline(false);
    m_normalFont = font;
    m_hoverFont = font;
    update();
}

void PopupNotifier::SetTextColours(const QColor& normal, const QColor& hover)
{
    m_normalColour = normal;
    m_hoverColour = hover;
    update();
}

PopupNotifier::TaskbarSide PopupNotifier::FindTaskbarSide(const QRect& work, const QRect& screen)
{
    // A narrower work area means a vertical task bar: when the work area still starts at the
    // screen's left edge the bar is on the right. Example: screen 0..1920 wide, work area 0..1860
    // gives SideRight.
    if (work.width() < screen.width())
        return work.left() == screen.left() ? SideRight : SideLeft;
    // A shorter work area whose top has moved down means a bar on top; a shorter one with the same
    // top falls through to the bottom.
    if (work.height() < screen.height() && work.top() != screen.top())
        return SideTop;
    return SideBottom; // also an auto-hidden task bar
}

PopupNotifier::ScreenGeometry PopupNotifier::ReadGeometry() const
{
    // A hook, when set, replaces the screen query entirely.
    if (m_geometryHook)
        return m_geometryHook();
    QScreen* screen = m_owner && m_owner->screen() ? m_owner->screen() : QGuiApplication::primaryScreen();
    // With no screen at all both rectangles are empty and the popup is placed around the origin.
    if (!screen)
        return {};
    return {screen->availableGeometry(), screen->geometry()};
}

void PopupNotifier::Show(const QString& text) { ShowFor(text, m_timings.stayMs); }

void PopupNotifier::ShowNotice(const QString& text)
{
    ShowFor(text, std::max(m_timings.stayMs, m_timings.noticeStayMs));
}

void PopupNotifier::ShowFor(const QString& text, unsigned stayMs)
{
    m_text = text;
    m_timeToShow = m_timings.showMs;
    m_timeToStay = stayMs;
    m_timeToHide = m_timings.hideMs;

    const ScreenGeometry g = ReadGeometry();
    const int workLeft = g.work.left(), workTop = g.work.top();
    // Right and bottom here are one past the last pixel (left + width), not QRect::right().
    const int workRight = g.work.left() + g.work.width(), workBottom = g.work.top() + g.work.height();
    const TaskbarSide side = FindTaskbarSide(g.work, g.screen);

    // Only a hidden popup picks a new side and start position; in the other states the text and
    // periods are replaced and the popup carries on from where it is.
    switch (m_state) {
    case Hidden: {
        m_side = side;
        const bool sideways = side == SideLeft || side == SideRight;
        // A skin shorter than two steps still moves: one step.
        const unsigned steps = unsigned(std::max(1, (sideways ? m_skinWidth : m_skinHeight) / m_step));
        m_showStepInterval = m_timeToShow / steps;
        m_hideStepInterval = m_timeToHide / steps;
        switch (side) {
        case SideRight:
            m_startX = workRight;
            m_startY = workBottom - m_skinHeight;
            break;
        case SideLeft:
            m_startX = workLeft - m_skinWidth;
            m_startY = workBottom - m_skinHeight;
            break;
        case SideTop:
            m_startX = workRight - m_skinWidth;
            m_startY = workTop - m_skinHeight;
            break;
        default:
            // With the bar at the bottom the popup starts two pixels in from the right edge, just
            // below the work area.
            m_startX = workRight - m_skinWidth - 2;
            m_startY = workBottom;
            break;
        }
        m_currentX = m_startX;
        m_currentY = m_startY;
        PlaceAtCurrent(); // out of sight at the start position, then shown
        show();
        // The first move happens one step interval after this.
        SetTimer(ui::IDT_APPEARING, m_showStepInterval);
        break;
    }
    case Appearing:
        // The slide-out goes on and the new text is drawn; the new stay period is read when the
        // slide-out ends.
        update();
        break;
    case Showing:
        update();
        // The stay may just have ended with the slide back not yet begun: it has not.
        KillTimer(ui::IDT_DISAPPEARING);
        // The stay starts again from now with the new period.
        SetTimer(ui::IDT_WAITING, m_timeToStay);
        break;
    case Disappearing:
        KillTimer(ui::IDT_DISAPPEARING);
        SetTimer(ui::IDT_WAITING, m_timeToStay);
        // Sliding back: the popup jumps straight to its fully shown position on the side it came
        // from, and the stay timer runs again before a new slide back.
        switch (m_side) {
        case SideRight:
            m_currentX = workRight - m_skinWidth;
            break;
        case SideLeft:
            m_currentX = workLeft;
            break;
        case SideTop:
            m_currentY = workTop;
            break;
        default:
            m_currentY = workBottom - m_skinHeight;
            break;
        }
        PlaceAtCurrent();
        update();
        break;
    }
}

void PopupNotifier::Hide()
{
    // Every animation timer ends here, whatever the state (a Show that has not ticked yet, or
    // a stay that ended just before the slide back, leaves a timer of another state running).
    KillTimer(ui::IDT_APPEARING);
    KillTimer(ui::IDT_WAITING);
    KillTimer(ui::IDT_DISAPPEARING);
    hide(); // it keeps its place: the next Show places it before showing it
    m_state = Hidden;
}

void PopupNotifier::OnTimer(int id)
{
    switch (id) {
    case ui::IDT_APPEARING: {
        // Each tick sets the state, so the first tick after Show turns Hidden into Appearing.
        m_state = Appearing;
        bool moved = true;
        switch (m_side) {
        case SideBottom:
            // Moves up until it is a whole skin height above the start. Example: start 1040,
            // height 120, step 2: it stops once it reaches 920; a height that is not a multiple of
            // the step overshoots by less than one step.
            if (m_currentY > m_startY - m_skinHeight)
                m_currentY -= m_step;
            else
                moved = false;
            break;
        case SideTop:
            if (m_currentY - m_startY < m_skinHeight)
                m_currentY += m_step;
            else
                moved = false;
            break;
        case SideLeft:
            if (m_currentX - m_startX < m_skinWidth)
                m_currentX += m_step;
            else
                moved = false;
            break;
        case SideRight:
            if (m_currentX > m_startX - m_skinWidth)
                m_currentX -= m_step;
            else
                moved = false;
            break;
        default:
            moved = false;
            break;
        }
        // When no move is left the slide-out is over: the stay timer starts with the present stay
        // period and the popup counts as Showing.
        if (!moved) {
            KillTimer(ui::IDT_APPEARING);
            SetTimer(ui::IDT_WAITING, m_timeToStay);
            m_state = Showing;
        }
        PlaceAtCurrent();
        break;
    }
    case ui::IDT_WAITING:
        // The stay timer fires once: it is stopped at its first tick and the slide back starts.
        KillTimer(ui::IDT_WAITING);
        SetTimer(ui::IDT_DISAPPEARING, m_hideStepInterval);
        break;
    case ui::IDT_DISAPPEARING: {
        m_state = Disappearing;
        bool moved = true;
        switch (m_side) {
        case SideBottom:
            // Slides back until it reaches the start position outside the work area.
            if (m_currentY < m_startY)
                m_currentY += m_step;
            else
                moved = false;
            break;
        case SideTop:
            if (m_currentY > m_startY)
                m_currentY -= m_step;
            else
                moved = false;
            break;
        case SideLeft:
            if (m_currentX > m_startX)
                m_currentX -= m_step;
            else
                moved = false;
            break;
        case SideRight:
            if (m_currentX < m_startX)
                m_currentX += m_step;
            else
                moved = false;
            break;
        default:
            moved = false;
            break;
        }
        if (!moved) {
            KillTimer(ui::IDT_DISAPPEARING);
            // Hide stops every timer and sets Hidden, so the next Show starts a fresh slide from a
            // new start position.
            Hide();
        }
        PlaceAtCurrent(); // a hidden popup keeps its last place
        break;
    }
    default:
        break;
    }
}

void PopupNotifier::PlaceAtCurrent() { setGeometry(m_currentX, m_currentY, m_skinWidth, m_skinHeight); }

void PopupNotifier::SetTimer(int id, unsigned periodMs)
{
    KillTimer(id); // as a window timer: setting it again replaces it
    // startTimer takes an int, so longer periods are clamped to the largest int while the map
    // keeps the period asked for, which TimerPeriod reports.
    m_timers[id] = {startTimer(int(std::min<unsigned>(periodMs, 0x7FFFFFFF)), Qt::PreciseTimer), periodMs};
}

void PopupNotifier::KillTimer(int id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    killTimer(it->second.first);
    m_timers.erase(it);
}

unsigned PopupNotifier::TimerPeriod(int id) const
{
    auto it = m_timers.find(id);
    // A timer that is not running reports a period of 0.
    return it == m_timers.end() ? 0 : it->second.second;
}

void PopupNotifier::timerEvent(QTimerEvent* event)
{
    // The Qt timer id is looked up to find the popup timer it belongs to; timers not in the map go
    // to the base class.
    for (const auto& [id, timer] : m_timers) {
        if (timer.first == event->timerId()) {
            OnTimer(id);
            return;
        }
    }
    QWidget::timerEvent(event);
}

void PopupNotifier::SetMouseOver(bool over)
{
    // Only a change repaints; repaint() draws at once rather than queueing an update.
    if (m_mouseOver == over)
        return;
    m_mouseOver = over;
    repaint();
}

void PopupNotifier::enterEvent(QEnterEvent* event)
{
    SetMouseOver(true);
    QWidget::enterEvent(event);
}

void PopupNotifier::mouseMoveEvent(QMouseEvent* event)
{
    SetMouseOver(true);
    QWidget::mouseMoveEvent(event);
}

void PopupNotifier::leaveEvent(QEvent* event)
{
    SetMouseOver(false);
    QWidget::leaveEvent(event);
}

void PopupNotifier::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void PopupNotifier::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_skin.isNull())
        p.drawPixmap(0, 0, m_skin);
    DrawText(p);
}

std::vector<PopupNotifier::Line> PopupNotifier::LayoutLines(const QFont& font) const
{
    std::vector<Line> lines;
    if (m_text.isEmpty() || m_textRect.width() <= 0)
        return lines;
    // Lines are laid out against this widget's paint device, so their widths match what DrawText
    // draws.
    QTextLayout layout(m_text, font, const_cast<PopupNotifier*>(this));
    QTextOption option(Qt::AlignHCenter);
    // Lines break at word boundaries; a word wider than the rectangle is broken anywhere.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(m_textRect.width());
        // Only each line's start and length are kept; DrawText places lines by line spacing.
        lines.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return lines;
}

int PopupNotifier::LinesHeight(const QFont& font) const
{
    // Height is lines times line spacing: 3 lines at 16 pixels need 48.
    return int(LayoutLines(font).size()) * QFontMetrics(font, const_cast<PopupNotifier*>(this)).lineSpacing();
}

QFont PopupNotifier::TextFont() const
{
    QFont font = m_mouseOver ? m_hoverFont : m_normalFont;
    // A font sized in pixels has no positive point size and is used as it is.
    if (font.pointSizeF() <= 0)
        return font;
    // Half a point at a time, until the whole text fits or the smallest size is reached.
    for (qreal size = font.pointSizeF(); size >= ui::kPopupMinFontPoints; size -= 0.5) {
        font.setPointSizeF(size);
        if (LinesHeight(font) <= m_textRect.height())
            break;
    }
    return font;
}

int PopupNotifier::NeededTextHeight() const { return LinesHeight(TextFont()); }

// The text centred in the text rectangle, broken at words, in a font small enough for the whole
// text where one is; otherwise the last line that fits ends with an ellipsis. Nothing is drawn
// outside the rectangle.
void PopupNotifier::DrawText(QPainter& p) const
{
    const QRect r = m_textRect;
    if (m_text.isEmpty() || r.width() <= 0 || r.height() <= 0)
        return;
    const QFont font = TextFont();
    p.setFont(font);
    p.setPen(m_mouseOver ? m_hoverColour : m_normalColour);
    p.setClipRect(r);
    const QFontMetrics fm(font, this);
    const std::vector<Line> lines = LayoutLines(font);
    if (lines.empty())
        return;

    const int lineHeight = fm.lineSpacing();
    // As many lines as whole line spacings fit in the height, at least one and at most all: a
    // height of 50 with 16-pixel spacing shows 3.
    const int fit = std::max(1, std::min<int>(int(lines.size()), r.height() / std::max(1, lineHeight)));
    QStringList shown;
    for (int i = 0; i < fit; ++i) {
        const Line& l = lines[size_t(i)];
        const bool last = i + 1 == fit;
        // The last line shown carries the rest of the text; the ellipsis marks what is left out.
        QString text = (last ? m_text.mid(l.start) : m_text.mid(l.start, l.length)).trimmed();
        if (last)
            text = fm.elidedText(text, Qt::ElideRight, r.width());
        shown << text;
    }
    const int blockHeight = fit * lineHeight;
    // The block of lines is centred vertically; when it is taller than the rectangle it starts
    // above the top and the clip cuts it.
    int y = r.top() + (r.height() - blockHeight) / 2;
    for (const QString& line : shown) {
        p.drawText(QRect(r.left(), y, r.width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

/*
 * Puts Kestrel's icon in the desktop tray and runs its menu. Add makes the icon only when a tray
 * exists, and once FollowTray starts the coarse poll, CheckTray adds or drops the icon as the tray
 * comes and goes. SetState redraws the icon with a recording or paused mark and changes the tip to
 * match. A left click runs the leftClick action; a context click builds a fresh menu from the
 * profile's switches and the actions' answers and runs it at the cursor through the tracker.
 * Execute then hands window commands to the actions, or flips a profile setting and saves it.
 */
#include "app/TrayIcon.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <utility>

#include "app/MainWindowConstants.h"
#include "settings/Settings.h"
#include "ui/Resources.h"

namespace {

// One entry of the menu's fixed part; a command of 0 makes BuildMenu add a separator and skip the
// text.
struct MenuItem {
    int command; // 0: separator
    const char* text;
};

// Menu 146, its first pop-up, in display order.
constexpr MenuItem kTrayMenu[] = {
    {ID_TRAY_STICK, "Stick to Skype"},
    {0, nullptr},
    {ID_TRAY_MY_SIDE, "Only Record My Side"},
    {ID_TRAY_REMOTE_SIDE, "Only Record Remote Side"},
    {ID_TRAY_BOTH_SIDES, "Record Both Sides"},
    {ID_TRAY_AUTO_RECORD, "Enable Auto Recording"},
    {0, nullptr},
    {ID_TRAY_CHAT_REPLY, "Enable Auto Chat Reply"},
    {0, nullptr},
    {ID_TRAY_EXIT, "Exit"},
};

// Sizes the marked icon is drawn at; the tray picks the one that fits.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};
// The mark's diameter as a part of the icon's size, and its colours.
constexpr double kMarkPart = 0.55;
const QColor kRecordingMark(220, 0, 0);
const QColor kPausedMark(90, 90, 90);

// The application icon with a mark in its lower right corner: a red dot while recording, a
// grey dot with two bars while paused.
QPixmap MarkedPixmap(const QIcon& base, int size, TrayState state)
{
    // When the base icon yields no pixmap, a transparent square of the asked size is drawn on
    // instead, so the mark still shows.
    QPixmap pixmap = base.pixmap(size, size);
    if (pixmap.isNull()) {
        pixmap = QPixmap(size, size);
        pixmap.fill(Qt::transparent);
    }
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The mark fills the lower right corner: at size 32, d is 17.6, so the dot spans 14.4 to 32 on
    // both axes, and the white outline is max(1, 32/16) = 2 px wide.
    const qreal d = size * kMarkPart;
    const QRectF mark(size - d, size - d, d, d);
    p.setPen(QPen(Qt::white, qMax(1.0, size / 16.0)));
    p.setBrush(state == TrayState::Recording ? kRecordingMark : kPausedMark);
    // Shrinking the square by half a pixel on each side pulls the outline in from the pixmap's
    // edge.
    p.drawEllipse(mark.adjusted(0.5, 0.5, -0.5, -0.5));
    if (state == TrayState::Paused) {
        // Two white bars with a gap of one bar width, centred on the dot: at d 17.6 each bar is
        // about 2.9 px wide and 8 px high, the left one from centre-1.5w to centre-0.5w, the right
        // one mirrored.
        const qreal barWidth = d / 6, barHeight = d / 2.2;
        const QPointF centre = mark.center();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(centre.x() - 1.5 * barWidth, centre.y() - barHeight / 2, barWidth, barHeight));
        p.drawRect(QRectF(centre.x() + 0.5 * barWidth, centre.y() - barHeight / 2, barWidth, barHeight));
    }
    return pixmap;
}

// The menu's own run: at the cursor, its right edge on the cursor; the chosen command back.
int TrackAtCursor(QMenu& menu, const QPoint& at)
{
    // Shifting left by the menu's width puts its right edge on the cursor: cursor x 1000 and a 180
    // px menu open at x 820. A dismissed menu gives 0, which Execute treats as no command.
    const QPoint topLeft(at.x() - menu.sizeHint().width(), at.y());
    QAction* chosen = menu.exec(topLeft);
    return chosen ? chosen->data().toInt() : 0;
}

} // namespace

// The poll is coarse because it only notices a tray appearing or vanishing; it does not run until
// FollowTray starts it.
TrayIcon::TrayIcon(TrayActions actions, QObject* parent)
    : QObject(parent),
      m_actions(std::move(actions)),
      m_tracker(TrackAtCursor)
{
    m_trayPoll.setTimerType(Qt::CoarseTimer);
    connect(&m_trayPoll, &QTimer::timeout, this, &TrayIcon::CheckTray);
}

TrayIcon::~TrayIcon() { Delete(); }

// Returning early when an icon exists keeps repeated calls to a single icon. The queued connection
// makes OnActivated, and the menu it may run, start only after the tray's signal has returned.
void TrayIcon::Add()
{
    // Without a tray on the desktop there is no icon; Kestrel runs on without it.
    if (m_icon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_icon = new QSystemTrayIcon(StateIcon(), this);
    m_icon->setToolTip(ToolTipText());
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated, Qt::QueuedConnection);
    m_icon->show();
}

// The poll stops first so CheckTray cannot make a new icon while the old one is being removed.
void TrayIcon::Delete()
{
    m_trayPoll.stop();
    if (m_icon) {
        m_icon->hide();
        delete m_icon;
    }
}

void TrayIcon::FollowTray(int periodMs) { m_trayPoll.start(periodMs); }

// Runs on each poll tick: a tray that has appeared gets the icon through Add, and a tray that has
// gone loses it.
void TrayIcon::CheckTray()
{
    const bool trayThere = QSystemTrayIcon::isSystemTrayAvailable();
    if (trayThere && !m_icon) {
        Add();
    } else if (!trayThere && m_icon) {
        m_icon->hide();
        delete m_icon;
    }
}

// An unchanged state returns early, so repeated calls do not rebuild the icon. ApplyState does
// nothing without an icon, but the state is kept, and Add reads it when the icon is made later.
void TrayIcon::SetState(TrayState state)
{
    if (state == m_state)
        return;
    m_state = state;
    ApplyState();
}

void TrayIcon::ApplyState()
{
    if (!m_icon)
        return;
    m_icon->setIcon(StateIcon());
    m_icon->setToolTip(ToolTipText());
}

QString TrayIcon::ToolTipText() const
{
    const char* tip = m_state == TrayState::Recording ? kTrayTipRecording
                      : m_state == TrayState::Paused  ? kTrayTipPaused
                                                      : kTrayTip;
    // Cut to the tip field's limit of 127 characters.
    return QString::fromLatin1(tip).left(kTrayTipMaxChars);
}

QIcon TrayIcon::StateIcon() const
{
    const QIcon base = ui::LoadAppIcon();
    // Idle shows the plain icon; the other states get one marked pixmap for each of the six sizes.
    if (m_state == TrayState::Idle)
        return base;
    QIcon marked;
    for (int size : kIconSizes)
        marked.addPixmap(MarkedPixmap(base, size, m_state));
    return marked;
}

bool TrayIcon::IsShown() const { return m_icon && m_icon->isVisible(); }

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger) {
        if (m_actions.leftClick)
            m_actions.leftClick();
    } else if (reason == QSystemTrayIcon::Context) {
        ShowMenu();
    }
}

std::unique_ptr<QMenu> TrayIcon::BuildMenu() const
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QString::number(IDR_TRAY_MENU));
    // The desktop-call item appears only with a profile whose desktopCalls is on, and is checked
    // only when the running callback exists and returns true.
    if (m_profile && m_profile->desktopCalls) {
        // Checked while a desktop call is being recorded; choosing it again ends that recording.
        QAction* desktop = menu->addAction(QString::fromLatin1(kTrayDesktopCallText));
        desktop->setData(ID_TRAY_DESKTOP_CALL);
        desktop->setCheckable(true);
        desktop->setChecked(m_actions.desktopCallRunning && m_actions.desktopCallRunning());
        menu->addSeparator();
    }
    // The windows, then Start/Stop while a call runs, then the switches and Exit.
    const std::pair<int, const char*> windows[] = {
        {ID_TRAY_SHOW, kTrayShowText}, {ID_TRAY_HISTORY, kTrayHistoryText}, {ID_TRAY_OPTIONS, kTrayOptionsText}};
    for (const auto& [command, text] : windows)
        menu->addAction(QString::fromLatin1(text))->setData(command);
    menu->addSeparator();
    // Without an offer callback no Start/Stop item is added.
    const TrayStartStop offer = m_actions.startStopOffer ? m_actions.startStopOffer() : TrayStartStop::None;
    if (offer != TrayStartStop::None) {
        menu->addAction(QString::fromLatin1(offer == TrayStartStop::Stop ? kTipStop : kTipStart))
            ->setData(ID_TRAY_START_STOP);
        menu->addSeparator();
    }
    for (const MenuItem& item : kTrayMenu) {
        if (!item.command) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromLatin1(item.text));
        action->setData(item.command);
        bool checked = false;
        if (m_profile) {
            switch (item.command) {
            case ID_TRAY_STICK:
                checked = m_profile->stickToSkype;
                break;
            case ID_TRAY_MY_SIDE:
                checked = m_profile->recordSide == RecordSide::Own;
                break;
            case ID_TRAY_REMOTE_SIDE: // a value no side stands for records the remote side
                checked = m_profile->recordSide != RecordSide::Both && m_profile->recordSide != RecordSide::Own;
                break;
            case ID_TRAY_BOTH_SIDES:
                checked = m_profile->recordSide == RecordSide::Both;
                break;
            case ID_TRAY_AUTO_RECORD:
                checked = m_profile->recordAutomatically;
                break;
            case ID_TRAY_CHAT_REPLY:
                checked = m_profile->autoReply;
                break;
            default:
                break;
            }
        }
        // Only checked items are made checkable; the rest stay plain actions with no check box.
        if (checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    return menu;
}

void TrayIcon::ShowMenu()
{
    // The cursor is read before the menu is built and the foreground action runs, so the menu
    // opens where the click was. With no tracker the command is 0 and nothing runs.
    const QPoint at = QCursor::pos();
    std::unique_ptr<QMenu> menu = BuildMenu();
    if (m_actions.foreground)
        m_actions.foreground();
    const int command = m_tracker ? m_tracker(*menu, at) : 0;
    // The menu is freed before its command runs, so actions such as Exit or the options dialog run
    // with no menu left open.
    menu.reset();
    Execute(command);
}

// Window commands go to their actions and return, even without a profile; the settings commands
// need a profile. Each flips or sets its value, then marks the profile changed and saves it;
// choosing the side already checked sets the same value and still saves.
void TrayIcon::Execute(int command)
{
    auto save = [this] {
        m_profile->SetChanged();
        m_profile->Save();
    };
    switch (command) {
    case ID_TRAY_EXIT:
        if (m_actions.exit)
            m_actions.exit();
        return;
    case ID_TRAY_STICK:
        if (m_actions.toggleStick)
            m_actions.toggleStick();
        return;
    case ID_TRAY_DESKTOP_CALL:
        if (m_actions.desktopCall)
            m_actions.desktopCall();
        return;
    case ID_TRAY_SHOW:
        if (m_actions.leftClick)
            m_actions.leftClick();
        return;
    case ID_TRAY_HISTORY:
        if (m_actions.showHistory)
            m_actions.showHistory();
        return;
    case ID_TRAY_OPTIONS:
        if (m_actions.showOptions)
            m_actions.showOptions();
        return;
    case ID_TRAY_START_STOP:
        if (m_actions.startStop)
            m_actions.startStop();
        return;
    default:
        break;
    }
    if (!m_profile)
        return;
    switch (command) {
    case ID_TRAY_CHAT_REPLY:
        m_profile->autoReply = !m_profile->autoReply;
        save();
        break;
    case ID_TRAY_AUTO_RECORD:
        m_profile->recordAutomatically = !m_profile->recordAutomatically;
        save();
        break;
    case ID_TRAY_BOTH_SIDES:
        m_profile->recordSide = RecordSide::Both;
        save();
        break;
    case ID_TRAY_REMOTE_SIDE:
        m_profile->recordSide = RecordSide::Remote;
        save();
        break;
    case ID_TRAY_MY_SIDE:
        m_profile->recordSide = RecordSide::Own;
        save();
        break;
    default:
        break;
    }
}

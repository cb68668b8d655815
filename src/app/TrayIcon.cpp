#include "app/TrayIcon.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "app/MainWindowConstants.h"
#include "settings/Settings.h"
#include "ui/Resources.h"

namespace {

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

// The menu's own run: at the cursor, its right edge on the cursor; the chosen command back.
int TrackAtCursor(QMenu& menu, const QPoint& at)
{
    const QPoint topLeft(at.x() - menu.sizeHint().width(), at.y());
    QAction* chosen = menu.exec(topLeft);
    return chosen ? chosen->data().toInt() : 0;
}

} // namespace

TrayIcon::TrayIcon(TrayActions actions, QObject* parent)
    : QObject(parent),
      m_actions(std::move(actions)),
      m_tracker(TrackAtCursor)
{
    m_trayPoll.setTimerType(Qt::CoarseTimer);
    connect(&m_trayPoll, &QTimer::timeout, this, &TrayIcon::CheckTray);
}

TrayIcon::~TrayIcon() { Delete(); }

void TrayIcon::Add()
{
    // Without a tray on the desktop there is no icon; Kestrel runs on without it.
    if (m_icon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_icon = new QSystemTrayIcon(ui::LoadAppIcon(), this);
    m_icon->setToolTip(QString::fromLatin1(kTrayTip).left(kTrayTipMaxChars));
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated, Qt::QueuedConnection);
    m_icon->show();
}

void TrayIcon::Delete()
{
    m_trayPoll.stop();
    if (m_icon) {
        m_icon->hide();
        delete m_icon;
    }
}

void TrayIcon::FollowTray(int periodMs) { m_trayPoll.start(periodMs); }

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
    if (m_profile && m_profile->desktopCalls) {
        // Checked while a desktop call is being recorded; choosing it again ends that recording.
        QAction* desktop = menu->addAction(QString::fromLatin1(kTrayDesktopCallText));
        desktop->setData(ID_TRAY_DESKTOP_CALL);
        desktop->setCheckable(true);
        desktop->setChecked(m_actions.desktopCallRunning && m_actions.desktopCallRunning());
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
        if (checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    return menu;
}

void TrayIcon::ShowMenu()
{
    const QPoint at = QCursor::pos();
    std::unique_ptr<QMenu> menu = BuildMenu();
    if (m_actions.foreground)
        m_actions.foreground();
    const int command = m_tracker ? m_tracker(*menu, at) : 0;
    menu.reset();
    Execute(command);
}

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

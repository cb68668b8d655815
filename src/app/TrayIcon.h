#pragma once
// Kestrel's icon in the notification area with its menu. A left click brings the windows back;
// a right click opens the menu: the windows (Show Kestrel, History, Options), Start/Stop while a
// call runs, the switches used most (side selection, automatic recording, automatic chat reply,
// docking) and Exit. The icon and its tip show a running or paused recording. The icon's activation is queued to OnActivated, which
// tests call directly, so the same path runs with or without a tray on the desktop.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>

class Settings;
class QMenu;

// What the icon and its tip show.
enum class TrayState {
    Idle,      // no recording
    Recording, // a recording runs
    Paused,    // a recording is paused
};

// What the Start/Stop item of the menu offers.
enum class TrayStartStop {
    None,  // no call runs: no item
    Start, // a call runs and is not recorded
    Stop,  // a recording runs
};

// What the tray's clicks and commands do to the rest of the program.
struct TrayActions {
    std::function<void()> leftClick;          // show the main window (and the history window)
    std::function<void()> toggleStick;        // docking on or off
    std::function<void()> exit;               // abort the mixer and end the program
    std::function<void()> foreground;         // make the main window the foreground window
    std::function<void()> desktopCall;        // start or stop recording a desktop call
    std::function<bool()> desktopCallRunning; // a desktop call is being recorded
    std::function<void()> showHistory;        // show the history window
    std::function<void()> showOptions;        // the options dialog
    std::function<void()> startStop;          // the main window's Start/Stop
    std::function<TrayStartStop()> startStopOffer;
};

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // Picks a command from the built menu at a screen position (right-aligned to it); 0 for none.
    using MenuTracker = std::function<int(QMenu& menu, const QPoint& at)>;

    TrayIcon(TrayActions actions, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Adds the icon (when the desktop has a tray); its clicks come to OnActivated.
    void Add();
    // Removes the icon, and stops following the tray.
    void Delete();
    bool IsShown() const;
    // Follows the desktop's tray from now on, checking every periodMs: the icon is added when a
    // tray appears (a tray host started or restarted) and removed when it goes away.
    void FollowTray(int periodMs);
    // One check of the tray (what the timer does).
    void CheckTray();

    void SetProfile(Settings* profile) { m_profile = profile; }
    // The recording's state: the icon gets a mark and the tip says it.
    void SetState(TrayState state);
    TrayState State() const { return m_state; }
    QString ToolTipText() const;
    QIcon StateIcon() const;
    void SetMenuTracker(MenuTracker tracker) { m_tracker = std::move(tracker); }

    // A click on the icon: a left click (Trigger) runs the left-click action, a right click
    // (Context) the menu; other activations do nothing. Queued after the click, so the icon may
    // go away while the menu is open.
    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    // Menu 146 with its check marks from the settings.
    std::unique_ptr<QMenu> BuildMenu() const;
    // Carries out a menu command; unknown commands and 0 do nothing.
    void Execute(int command);

private:
    void ShowMenu();

    void ApplyState();

    TrayActions m_actions;
    Settings* m_profile = nullptr;
    TrayState m_state = TrayState::Idle;
    QPointer<QSystemTrayIcon> m_icon;
    QTimer m_trayPoll;
    MenuTracker m_tracker;
};

#pragma once
// Kestrel's main window: a captionless skinned bar showing the attach and recording status, the
// elapsed time and the two level meters, with the buttons that drive the program. It runs the
// start-up and end steps of the program's long-lived objects (KestrelServices) between its own
// and hosts the recording controller.
#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

#include "audio/AudioCapture.h"
#include "app/Docking.h"
#include "app/MainWindowConstants.h"
#include "recorder/RecordingController.h"
#include "recorder/RecorderView.h"
#include "app/TrayIcon.h"
#include "platform/StoreProblems.h"
#include "skype/SkypeConstants.h"
#include "ui/BackgroundDrag.h"

class DesktopCall;
class DesktopCallWatcher;
class HistoryWindow;
class Settings;
class HistoryStore;
class KestrelServices;
class LevelMeterWidget;
class LevelMeterFeed;
class LinkLabel;
class BitmapButton;
class SkypeLink;
class PopupNotifier;

// What tests and the application may choose about the window's parts.
struct MainWindowOptions {
    CaptureConfig capture;        // the audio ports
    RecorderTimings recorder;     // the elapsed-time tick
    bool startUpdateCheck = true; // the once-per-run version check
    bool trayIcon = true;
    int trayPollMs = kTrayPollMs;          // how often the tray is looked for
    std::function<void()> historyLoadGate; // tests: holds the history's load before it reads the file
};

class MainWindow : public QDialog, public IRecorderView, public IDockHost {
    Q_OBJECT
public:
    // services outlives the window.
    explicit MainWindow(KestrelServices& services, const MainWindowOptions& options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Creates the long-lived objects and sets the window up, in the start-up order.
    void Initialise();
    // The end-of-program work, once: a running recording finished as a hang-up finishes it,
    // position and settings saved, audio and link shut down, history closed.
    void DestroyOnce();
    // The desktop session is ending (its session manager asks for the data): a running
    // recording is finished and the settings saved now, as the end would do them.
    void EndBeforeSessionEnds();

    // IRecorderView
    void ShowStartButton() override;
    void ShowStopButton() override;
    void ShowPauseButton() override;
    void ShowResumeButton() override;
    void EnableStartStop(bool enable) override;
    void SetStatusText(const QString& text, StatusColour colour) override;
    void ResetLevelMeters() override;
    void DrawElapsed(std::uint64_t elapsedSeconds, UiState state) override;
    void BringToFront() override;
    void ShowHistoryWindow() override;
    void AddHistoryRecord(const HistoryRecord& record) override;
    void ShowNotice(const QString& text) override;

    // Controls and state, for the tray, docking and tests.
    QWidget* Control(int id) const;
    RecordingController* Controller() const { return m_controller.get(); }
    AudioCapture* Capture() const { return m_capture; }
    PopupNotifier* Notifier() const { return m_notifier; }
    QString StatusText() const;
    QString UserLabelText() const;
    int StatusIconIndex() const;
    QString ElapsedText() const { return m_elapsedText; }
    QRect ElapsedRect() const;
    // The face of the elapsed box's text: each of its texts fits a box this wide.
    static QFont ElapsedFont(const QFont& base, int boxWidth);
    int LevelOwn() const;
    int LevelRemote() const;
    void ToggleTopMost();
    void OpenMakerPage(const QString& page);
    // Opens a web page; when no browser could be started, the popup says so.
    void OpenPage(const QString& url);
    void ShowAbout();
    static QString MakerPage(const QString& page);
    static int StatusIconFor(int onlineStatus);

    // Tray icon, docking and options.
    TrayIcon* trayIcon() const { return m_trayIcon.get(); }
    Docking* docking() const { return m_docking.get(); }
    // The history window (created hidden at start-up), for the tray and docking code.
    HistoryWindow* historyWindow() const { return m_historyWindow; }
    // The History button: shows the history window in its place, or hides it.
    void ToggleHistoryWindow();
    // Puts the history window under the main window (left edges equal), or above the docked bar.
    void PlaceHistoryWindow();
    void ToggleStick();
    // The tray icon's left click: the main window in front and, when free-floating, the
    // history window below it.
    void ShowFromTray();
    // The tray's Exit: the program ends as closing the window ends it (a running recording is
    // finished and entered in the history first).
    void ExitProgram();
    // The options dialog, modal.
    void ShowOptions();
    // Desktop calls after a change of their settings: the automatic start on or off.
    void ApplyDesktopCallSettings();

    // IDockHost
    QRect DockHostRect() const override;
    void DockHostMove(const QRect& rect) override;
    void DockHostShape(const QRegion& region) override;
    void DockHostShowFloatingControls(bool show) override;
    bool DockHostFloatingControlsShown() const override;
    void DockHostHistoryTopMost(bool topMost) override;
    void DockHostRedraw() override;
    void DockHostHide() override;
    void DockHostShowInFront() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void done(int result) override;

private:
    // The capture's and the link's signals, queued to the user-interface thread: each runs after
    // the code that emitted it has returned, in the order they were emitted, and none reaches a
    // window being destroyed.
    void ConnectLevels(AudioLevels& levels);
    void ConnectLink(SkypeLink& link);
    void OnLevelChanged(RecordSide side, int level);
    void OnUserStatusChanged(int status);
    void OnAttached();
    void OnDetached();
    void OnCallChanged(int slot, CallChange change);
    void OnRefused();
    void OnNotifierClicked();
    // A file that could not be read or written: the user is told once per kind of problem.
    void TellStoreProblem(StoreProblem problem, const QString& path);
    // The history's entries are ready: recordings cut off by an earlier run get theirs, the
    // history window is filled.
    void OnHistoryLoaded();
    void OnClientWindowStateChanged(ClientWindowState state);

    void CreateControls();
    void ApplyLayout();
    void PlaceMarksAndMeters(const QPoint& markOwnTopLeft);
    void ApplyDockedLayout();
    // The history window, for placing it above the docked bar; none until it exists.
    QWidget* DockedHistoryWidget() const;
    void RestorePosition();
    QString PositionText() const;
    void SaveSettings();
    // The tray's icon and tip after the recording's state has changed (queued: the controller
    // changes its state after telling the window).
    void UpdateTrayState();
    TrayStartStop TrayStartStopOffer() const;
    // The stick button looks pressed while sticking is on.
    void ShowStickLook();

    KestrelServices& m_services;
    MainWindowOptions m_options;
    Settings* m_profile = nullptr;
    AudioCapture* m_capture = nullptr;
    SkypeLink* m_link = nullptr;
    HistoryStore* m_history = nullptr;
    std::unique_ptr<RecordingController> m_controller;
    DesktopCall* m_desktopCall = nullptr; // calls of other programs through the sound server (the services own it)
    std::unique_ptr<DesktopCallWatcher> m_desktopWatcher; // their automatic start, when on
    PopupNotifier* m_notifier = nullptr;
    std::unique_ptr<TrayIcon> m_trayIcon;
    std::unique_ptr<IForeignWindows> m_foreignWindows;
    std::unique_ptr<Docking> m_docking;
    HistoryWindow* m_historyWindow = nullptr;

    BitmapButton* m_hide = nullptr;
    BitmapButton* m_topMost = nullptr;
    BitmapButton* m_stick = nullptr;
    BitmapButton* m_startStop = nullptr;
    BitmapButton* m_pauseResume = nullptr;
    BitmapButton* m_markOwn = nullptr;
    BitmapButton* m_markRemote = nullptr;
    LevelMeterWidget* m_levelOwn = nullptr;
    LevelMeterWidget* m_levelRemote = nullptr;
    std::unique_ptr<LevelMeterFeed> m_levelFeed; // the capture's readings to the meters
    LinkLabel* m_userLabel = nullptr;
    LinkLabel* m_statusLabel = nullptr;
    BitmapButton* m_historyButton = nullptr;
    BitmapButton* m_optionsButton = nullptr;
    BitmapButton* m_helpButton = nullptr;

    QPixmap m_background;
    QPixmap m_elapsedBox;
    QString m_elapsedText = QString::fromLatin1(kTextElapsedWaiting);
    QString m_noticeText; // the last notice the popup was given
    QList<StoreProblem> m_toldStoreProblems;
    bool m_startupFinished = false;
    bool m_destroyed = false;
    bool m_hiddenAtStart = false;
    ui::BackgroundDrag m_drag;
};

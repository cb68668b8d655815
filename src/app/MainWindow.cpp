#include "app/MainWindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "desktop/DesktopCall.h"
#include "desktop/DesktopCallWatcher.h"
#include "historywindow/HistoryWindow.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/OpenUrl.h"
#include "recorder/KestrelServices.h"
#include "recorder/RecorderLog.h"
#include "options/OptionsDialog.h"
#include "settings/Settings.h"
#include "skype/SkypeLink.h"
#include "ui/LevelMeterWidget.h"
#include "app/LevelMeterFeed.h"
#include "ui/LinkLabel.h"
#include "ui/BitmapButton.h"
#include "ui/Resources.h"
#include "ui/PopupNotifier.h"
#include "update/AutoUpdater.h"
#include "update/UpdateConstants.h"
#include "Version.h"

namespace {

QColor ToColour(StatusColour colour) { return colour == StatusColour::Red ? kStatusRedColour : kStatusBlackColour; }

// The elapsed counter as a time of day: hours wrap after a day, as the display always did.
QString FormatElapsed(std::uint64_t seconds)
{
    const std::uint64_t s = seconds % 86400;
    return QTime(static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60))
        .toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

MainWindow::MainWindow(KestrelServices& services, const MainWindowOptions& options, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Window),
      m_services(services),
      m_options(options)
{
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    setWindowIcon(ui::LoadAppIcon());
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(kMainWindowSize);
    CreateControls();
    // The tray icon and docking.
    TrayActions tray;
    tray.leftClick = [this] { ShowFromTray(); };
    tray.toggleStick = [this] { ToggleStick(); };
    tray.exit = [this] { ExitProgram(); };
    tray.desktopCall = [this] {
        if (!m_controller)
            return;
        if (m_controller->IsDesktopCall())
            m_controller->StopDesktopCall();
        else
            m_controller->StartDesktopCall();
    };
    tray.desktopCallRunning = [this] { return m_controller && m_controller->IsDesktopCall(); };
    tray.showHistory = [this] { ShowHistoryWindow(); };
    tray.showOptions = [this] { ShowOptions(); };
    tray.startStop = [this] {
        if (m_controller)
            m_controller->OnStartStop();
    };
    tray.startStopOffer = [this] { return TrayStartStopOffer(); };
    tray.foreground = [this] {
        raise();
        activateWindow();
    };
    m_trayIcon = std::make_unique<TrayIcon>(std::move(tray));
    m_foreignWindows = ForeignWindows::Create();
    m_docking = std::make_unique<Docking>(*this, *m_foreignWindows);
}

MainWindow::~MainWindow()
{
    SetStoreProblemHandler(nullptr);
    // Nothing queued reaches a half-destroyed window: the end steps below keep the event loop
    // turning while they wait.
    if (m_link)
        disconnect(m_link, nullptr, this, nullptr);
    m_levelFeed.reset();
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    m_trayIcon->Delete();
    QCoreApplication::removePostedEvents(m_trayIcon.get(), QEvent::MetaCall);
    DestroyOnce();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void MainWindow::CreateControls()
{
    auto button = [this](int id, const char* tip) {
        auto* b = new BitmapButton(this);
        b->setObjectName(QString::number(id));
        if (tip)
            b->SetTooltipText(QString::fromLatin1(tip));
        // Reached with Tab (not by a click, which would leave a focus frame on the skin).
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    m_hide = button(IDC_HIDE, kTipHide);
    m_topMost = button(IDC_TOPMOST, kTipTopMost);
    m_stick = button(IDC_STICK, kTipStick);
    m_startStop = button(IDC_START_STOP, kTipStart);
    m_pauseResume = button(IDC_PAUSE_RESUME, kTipPause);
    m_markOwn = button(IDC_MARK_OWN, nullptr);
    m_markRemote = button(IDC_MARK_REMOTE, nullptr);
    m_historyButton = button(IDC_HISTORY, kTipHistory);
    m_optionsButton = button(IDC_OPTIONS, kTipOptions);
    m_helpButton = button(IDC_HELP, kTipHelp);

    // The side marks are pictures, not commands.
    m_markOwn->setFocusPolicy(Qt::NoFocus);
    m_markRemote->setFocusPolicy(Qt::NoFocus);
    // Tab goes through the commands first, the window's own buttons last.
    QWidget* order[] = {m_startStop,  m_pauseResume, m_historyButton, m_optionsButton,
                        m_helpButton, m_stick,       m_topMost,       m_hide};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    m_levelOwn = new LevelMeterWidget(this);
    m_levelOwn->setObjectName(QString::number(IDC_LEVEL_OWN));
    m_levelRemote = new LevelMeterWidget(this);
    m_levelRemote->setObjectName(QString::number(IDC_LEVEL_REMOTE));
    m_userLabel = new LinkLabel(this);
    m_userLabel->setObjectName(QString::number(IDC_USER_LABEL));
    m_statusLabel = new LinkLabel(this);
    m_statusLabel->setObjectName(QString::number(IDC_STATUS_LABEL));

    connect(m_hide, &QAbstractButton::clicked, this, [this] {
        hide();
        if (m_historyWindow)
            m_historyWindow->hide();
    });
    connect(m_historyButton, &QAbstractButton::clicked, this, &MainWindow::ToggleHistoryWindow);
    connect(m_topMost, &QAbstractButton::clicked, this, &MainWindow::ToggleTopMost);
    connect(m_stick, &QAbstractButton::clicked, this, &MainWindow::ToggleStick);
    connect(m_optionsButton, &QAbstractButton::clicked, this, &MainWindow::ShowOptions);
    connect(m_startStop, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->OnStartStop();
    });
    connect(m_pauseResume, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->OnPauseResume();
    });
    connect(m_helpButton, &QAbstractButton::clicked, this, [this] { OpenMakerPage(QString::fromLatin1(kHelpPage)); });
    m_userLabel->SetLink(true);
    m_userLabel->SetOnClick([this] { OpenMakerPage(QString::fromLatin1(kConnectIssuePage)); });
}

void MainWindow::Initialise()
{
    // Folders; one that cannot be made is logged, and start-up goes on.
    Folders::Ensure(Folders::DefaultRecordings());
    Folders::Ensure(Folders::AppData());

    // Window text and icon (the About command is on the window's context menu); the tray icon.
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    setWindowIcon(ui::LoadAppIcon());
    if (m_options.trayIcon) {
        m_trayIcon->Add();
        m_trayIcon->FollowTray(m_options.trayPollMs);
    }

    // Level meters: 20 blocks, 0..512, value 0.
    m_levelOwn->ConfigureAsLevelMeter();
    m_levelRemote->ConfigureAsLevelMeter();

    // The user label until attached.
    m_userLabel->SetText(QString::fromLatin1(kTextSearchingForSkype));
    m_userLabel->SetTextColour(kUserLabelRed);
    m_userLabel->SetIconStrip(ui::IDB_STATUS_STRIP, ui::kStripIconSize);
    m_userLabel->SetIcon(ui::kStatusIconUnknown);

    // Files that cannot be read or written are told to the user, on this thread.
    SetStoreProblemHandler([this](StoreProblem problem, const QString& path) {
        QMetaObject::invokeMethod(
            this, [this, problem, path] { TellStoreProblem(problem, path); }, Qt::QueuedConnection);
    });

    // History store, read in the background: the client is attached and calls are recorded
    // meanwhile (OnHistoryLoaded goes on from there).
    m_history = &m_services.OpenHistory(
        HistoryStore::DefaultPath(),
        [this] { QMetaObject::invokeMethod(this, &MainWindow::OnHistoryLoaded, Qt::QueuedConnection); },
        m_options.historyLoadGate);

    // The history window, hidden; it reaches the client through the link while there is one.
    HistoryWindowOptions historyOptions;
    historyOptions.displayNames = [this](const QString& names) {
        static const ContactList kNoContacts;
        SkypeLink* link = m_services.Link();
        return (link ? link->Contacts() : kNoContacts).DisplayNames(names);
    };
    historyOptions.placeCall = [this](const QString& name) {
        if (SkypeLink* link = m_services.Link())
            link->PlaceCall(name);
    };
    historyOptions.openChat = [this](const QString& name) {
        if (SkypeLink* link = m_services.Link())
            link->OpenChat(name);
    };
    m_historyWindow = new HistoryWindow(*m_history, *m_services.Profile(), this, historyOptions);
    m_historyWindow->SetLoading(true);

    // Buttons.
    m_historyButton->SetBitmaps(ui::IDB_HISTORY_NORMAL, ui::IDB_HISTORY_HOVER);
    m_optionsButton->SetBitmaps(ui::IDB_OPTIONS_NORMAL, ui::IDB_OPTIONS_HOVER);
    m_helpButton->SetBitmaps(ui::IDB_HELP_NORMAL, ui::IDB_HELP_HOVER);
    m_hide->SetBitmaps(ui::IDB_HIDE_NORMAL, ui::IDB_HIDE_HOVER, ui::IDB_HIDE_PRESSED);
    m_topMost->SetBitmaps(ui::IDB_TOPMOST_NORMAL, ui::IDB_TOPMOST_HOVER, ui::IDB_TOPMOST_PRESSED);
    m_stick->SetBitmaps(ui::IDB_STICK_NORMAL, ui::IDB_STICK_HOVER, ui::IDB_STICK_PRESSED);
    ShowStartButton();
    ShowPauseButton();
    m_markOwn->SetBitmaps(ui::IDB_MARK_OWN);
    m_markRemote->SetBitmaps(ui::IDB_MARK_REMOTE);
    m_markOwn->setEnabled(false);
    m_markRemote->setEnabled(false);

    // Status label.
    SetStatusText(QString::fromLatin1(kTextWaitingForSkype), StatusColour::Red);

    // Background pictures; the window takes its shape from the background's pure green.
    m_background = ui::LoadBitmap(ui::IDB_BACKGROUND);
    m_elapsedBox = ui::LoadBitmap(ui::IDB_ELAPSED_BOX);
    if (!m_background.isNull()) {
        setFixedSize(m_background.deviceIndependentSize().toSize());
        setMask(Docking::FloatingRegion());
    }

    // Settings.
    m_profile = &m_services.LoadSettings();
    m_trayIcon->SetProfile(m_profile);
    m_docking->SetProfile(m_profile);

    // Audio capture with both servers listening, its levels going to the meters.
    m_capture =
        &m_services.StartCapture(m_options.capture, [this](AudioCapture& capture) { ConnectLevels(capture.Levels()); });

    // The link starts discovering the client.
    ConnectLink(*m_services.Link());
    m_link = &m_services.AttachLink();

    // The recording controller with its current-recording record.
    // Desktop calls: the sound server as a second call source beside the link.
    m_desktopCall = &m_services.StartDesktopCalls();
    m_controller = std::make_unique<RecordingController>(
        *this, RecorderParts{m_link, m_capture, m_history, m_profile, m_desktopCall, m_services.InProgress()},
        m_options.recorder);

    ApplyDesktopCallSettings();

    // Start/Stop and Pause/Resume wait for a call (or, with desktop calls on, for the user).
    m_startStop->setEnabled(m_controller->DesktopCallsEnabled());
    m_pauseResume->setEnabled(false);

    // Position.
    RestorePosition();

    // The docked bar's pieces.
    m_docking->LoadPieces();
    // Not docked, no client window known yet; the desktop's events drive docking from now on.
    m_docking->Start();

    // The once-per-run version check.
    if (m_options.startUpdateCheck)
        m_services.StartUpdateCheck(this);

    // Popup notifier.
    m_notifier = new PopupNotifier();
    m_notifier->Create(this);
    m_notifier->SetSkin();
    m_notifier->SetTextFont();
    m_notifier->SetTextColours(Qt::black, kPopupHoverColour);
    const QSize skin = m_notifier->SkinSize();
    m_notifier->SetTextRect(QRect(QPoint(10, 30), QPoint(skin.width() - 10, skin.height() - 10)));
    connect(m_notifier, &PopupNotifier::clicked, this, &MainWindow::OnNotifierClicked);

    // Top-most.
    if (m_profile->alwaysOnTop) {
        m_topMost->SetBitmaps(ui::IDB_TOPMOST_PRESSED, ui::IDB_TOPMOST_HOVER, ui::IDB_TOPMOST_PRESSED);
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }

    // Docked as the settings say: the five free-floating controls hidden and the client's
    // window looked for; otherwise they are shown.
    m_docking->ApplyStartupSetting();
    ShowStickLook();

    ApplyLayout();
    DrawElapsed(0, UiWaiting);
    // Start-up is complete: the window may now be torn down.
    m_startupFinished = true;
}

void MainWindow::RestorePosition()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    // Without a valid stored place inside the work area, the window starts at the work area's
    // top-left corner.
    move(work.topLeft());

    const QStringList fields = m_profile->mainWindowGeometry.split(u',');
    if (fields.size() < 3)
        return;
    int v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < fields.size(); ++i) {
        bool ok = false;
        v[i] = fields[i].trimmed().toInt(&ok);
        if (!ok && i < 3)
            return;
        if (v[i] < 0)
            return;
    }
    const int left = v[0], top = v[1];
    const int w = width(), h = height();
    // QRect::right()/bottom() are inclusive; the work area's edges are one past them.
    const int workRight = work.x() + work.width();
    const int workBottom = work.y() + work.height();
    if (work.x() < left && work.y() < top && top + h < workBottom && left + w < workRight)
        move(left, top);
}

QString MainWindow::PositionText() const
{
    const QRect r = frameGeometry();
    return QString::asprintf("%d,%d,%d,%d", r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
}

// ---------------------------------------------------------------------------------------------
// End

void MainWindow::done(int result)
{
    QDialog::done(result);
    // Closing the main window ends the program.
    QCoreApplication::quit();
}

void MainWindow::SaveSettings()
{
    // Position (when free-floating) and settings.
    if (!m_profile)
        return;
    if (!m_docking->IsDocked())
        m_profile->mainWindowGeometry = PositionText();
    m_profile->SetChanged();
    m_profile->Save();
}

void MainWindow::EndBeforeSessionEnds()
{
    if (m_destroyed || !m_startupFinished)
        return;
    // The session may end the process without another word: what would be lost is kept now.
    if (m_controller)
        m_controller->FinishBeforeQuit();
    if (m_history)
        m_history->Flush();
    SaveSettings();
}

void MainWindow::DestroyOnce()
{
    if (m_destroyed || !m_startupFinished)
        return;
    m_destroyed = true;
    // A recording still running ends as a hang-up ends it: its file is closed and its history
    // entry written, whichever way the program is being ended.
    if (m_controller)
        m_controller->FinishBeforeQuit();
    // The version check: its thread must not outlive the window it reports to.
    m_services.EndUpdateCheck();
    // Tray icon; docking follows nothing any more.
    m_trayIcon->Delete();
    m_docking->Stop();
    SaveSettings();
    // Audio servers; no recording runs any more.
    m_desktopWatcher.reset();
    m_desktopCall = nullptr;
    m_levelFeed.reset(); // it follows the capture's readings
    if (m_capture) {
        m_services.EndCapture();
        m_capture = nullptr;
    }
    // The link.
    if (m_link) {
        m_services.EndLink();
        m_link = nullptr;
    }
    // The current recording goes with the controller.
    m_controller.reset();
    // History store.
    m_services.CloseHistory();
    m_history = nullptr;
    // The history window saves its position as it goes.
    delete m_historyWindow;
    m_historyWindow = nullptr;
    delete m_notifier;
    m_notifier = nullptr;
    // Settings.
    m_services.ReleaseSettings();
    m_profile = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The capture's and the link's signals

void MainWindow::ConnectLevels(AudioLevels& levels)
{
    // Reported on the receive threads and the sound server's thread; shown at the window's pace.
    m_levelFeed = std::make_unique<LevelMeterFeed>(levels, *this, [this](int own, int remote) {
        OnLevelChanged(RecordSide::Own, own);
        OnLevelChanged(RecordSide::Remote, remote);
    });
}

void MainWindow::ConnectLink(SkypeLink& link)
{
    // Emitted on this thread, from inside the parser: queued, the window acts once the link has
    // finished the notification.
    connect(&link, &SkypeLink::callChanged, this, &MainWindow::OnCallChanged, Qt::QueuedConnection);
    connect(&link, &SkypeLink::userStatusChanged, this, &MainWindow::OnUserStatusChanged, Qt::QueuedConnection);
    connect(&link, &SkypeLink::attached, this, &MainWindow::OnAttached, Qt::QueuedConnection);
    connect(&link, &SkypeLink::refused, this, &MainWindow::OnRefused, Qt::QueuedConnection);
    connect(&link, &SkypeLink::detached, this, &MainWindow::OnDetached, Qt::QueuedConnection);
    connect(&link, &SkypeLink::clientWindowStateChanged, this, &MainWindow::OnClientWindowStateChanged,
            Qt::QueuedConnection);
}

void MainWindow::OnLevelChanged(RecordSide side, int level)
{
    LevelMeterWidget* meter = side == RecordSide::Own ? m_levelOwn : m_levelRemote;
    meter->SetPos(level);
    meter->Repaint();
}

int MainWindow::StatusIconFor(int status)
{
    switch (status) {
    case OnlineLoggedOut:
    case OnlineOffline:
    case OnlineInvisible:
        return ui::kStatusIconOffline;
    case OnlineOnline:
        return ui::kStatusIconOnline;
    case OnlineAway:
        return ui::kStatusIconAway;
    case OnlineNotAvailable:
    case OnlineDoNotDisturb:
        return ui::kStatusIconNotAvailable;
    case OnlineSkypeMe:
        return ui::kStatusIconSkypeMe;
    default:
        return ui::kStatusIconUnknown;
    }
}

void MainWindow::OnUserStatusChanged(int status) { m_userLabel->SetIcon(StatusIconFor(status)); }

void MainWindow::OnAttached()
{
    m_userLabel->SetText(m_link ? m_link->CurrentUserHandle() : QString());
    m_userLabel->SetTextColour(Qt::black);
    // A repeated attach during a recording leaves the recording's status as it is.
    if (m_controller && m_controller->IsIdle()) {
        SetStatusText(QString::fromLatin1(kTextReadyForRecording), StatusColour::Black);
        m_controller->SetUiState(UiReady);
        DrawElapsed(m_controller->Elapsed(), UiReady);
    }
}

void MainWindow::OnDetached()
{
    // The client has gone: the window says it waits for one again, as at start-up. A recording
    // still running (a desktop call's) keeps its status until it stops.
    m_userLabel->SetText(QString::fromLatin1(kTextSearchingForSkype));
    m_userLabel->SetTextColour(kUserLabelRed);
    m_userLabel->SetIcon(ui::kStatusIconUnknown);
    if (m_controller && (m_controller->IsIdle() || m_controller->IsFinishPending())) {
        SetStatusText(QString::fromLatin1(kTextWaitingForSkype), StatusColour::Red);
        m_controller->SetUiState(UiWaiting);
        DrawElapsed(0, UiWaiting);
    }
}

void MainWindow::OnCallChanged(int slot, CallChange change)
{
    if (m_controller)
        m_controller->OnSkypeCall(slot, change);
}

void MainWindow::OnRefused()
{
    const QString page = MakerPage(QString::fromLatin1(kConnectIssuePage));
    ShowMessageBox(this, QString::fromLatin1(kRefusedTextHead) + page + QString::fromLatin1(kRefusedTextTail),
                   QString::fromLatin1(kProductName), MessageButtons::Ok, MessageIcon::Warning);
    OpenPage(page);
}

// ---------------------------------------------------------------------------------------------
// The recording controller's view

void MainWindow::ShowStartButton()
{
    m_startStop->hide();
    m_startStop->SetBitmaps(ui::IDB_START_NORMAL, ui::IDB_START_HOVER, ui::IDB_START_PRESSED);
    m_startStop->SetTooltipText(QString::fromLatin1(kTipStart));
    m_startStop->show();
    m_pauseResume->setEnabled(false);
}

void MainWindow::ShowStopButton()
{
    m_startStop->hide();
    m_startStop->SetBitmaps(ui::IDB_STOP_NORMAL, ui::IDB_STOP_HOVER, ui::IDB_STOP_PRESSED);
    m_startStop->SetTooltipText(QString::fromLatin1(kTipStop));
    m_startStop->show();
    m_pauseResume->setEnabled(true);
}

void MainWindow::ShowPauseButton()
{
    m_pauseResume->hide();
    m_pauseResume->SetBitmaps(ui::IDB_PAUSE_NORMAL, ui::IDB_PAUSE_HOVER, ui::IDB_PAUSE_PRESSED);
    m_pauseResume->SetTooltipText(QString::fromLatin1(kTipPause));
    m_pauseResume->show();
}

void MainWindow::ShowResumeButton()
{
    m_pauseResume->hide();
    m_pauseResume->SetBitmaps(ui::IDB_START_NORMAL, ui::IDB_START_HOVER, ui::IDB_START_PRESSED);
    m_pauseResume->SetTooltipText(QString::fromLatin1(kTipResume));
    m_pauseResume->show();
}

void MainWindow::EnableStartStop(bool enable) { m_startStop->setEnabled(enable); }

void MainWindow::SetStatusText(const QString& text, StatusColour colour)
{
    m_statusLabel->SetText(text);
    m_statusLabel->SetTextColour(ToColour(colour));
    QMetaObject::invokeMethod(this, &MainWindow::UpdateTrayState, Qt::QueuedConnection);
}

void MainWindow::UpdateTrayState()
{
    if (!m_controller || !m_capture)
        return;
    TrayState state = TrayState::Idle;
    if (m_controller->IsActive())
        state = m_capture->GetRecordingState() == RecordingState::Paused ? TrayState::Paused : TrayState::Recording;
    m_trayIcon->SetState(state);
}

TrayStartStop MainWindow::TrayStartStopOffer() const
{
    if (!m_controller || m_controller->IsQuitting() || m_controller->IsFinishPending())
        return TrayStartStop::None;
    if (m_controller->IsActive())
        return TrayStartStop::Stop;
    if (m_controller->IsIdle() && m_link && m_link->callTable().AnyActive())
        return TrayStartStop::Start;
    return TrayStartStop::None;
}

void MainWindow::ResetLevelMeters()
{
    m_levelOwn->SetPos(0);
    m_levelRemote->SetPos(0);
    m_levelOwn->Repaint();
    m_levelRemote->Repaint();
}

void MainWindow::DrawElapsed(std::uint64_t elapsedSeconds, UiState state)
{
    if (elapsedSeconds != 0)
        m_elapsedText = FormatElapsed(elapsedSeconds);
    else if (state != UiWaiting)
        m_elapsedText = QString::fromLatin1(kTextElapsedReady);
    else
        m_elapsedText = QString::fromLatin1(kTextElapsedWaiting);
    update(ElapsedRect());
}

void MainWindow::BringToFront()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::ShowHistoryWindow()
{
    if (!m_historyWindow)
        return;
    if (!m_historyWindow->isVisible())
        PlaceHistoryWindow();
    m_historyWindow->show();
    m_historyWindow->raise();
}

void MainWindow::OnHistoryLoaded()
{
    if (m_destroyed || !m_history)
        return;
    m_history->ShowLoadNotice();
    // Recordings an earlier run was killed in the middle of get their entries now.
    if (const auto recovered = m_services.RecoverRecordings(); !recovered.empty()) {
        const QString text = recovered.size() == 1 ? QString::fromLatin1(kTextRecoveredOne)
                                                   : QString::fromLatin1(kTextRecoveredMany).arg(recovered.size());
        qCInfo(lcRecorder).noquote() << text;
        ShowMessageBox(this, text, QString::fromUtf8(kWindowTitle), MessageButtons::Ok, MessageIcon::Information);
    }
    if (m_destroyed || !m_historyWindow)
        return; // the box kept events flowing, and the program may have ended meanwhile
    // Every stored record into the history window, in store order; then the counts.
    m_historyWindow->LoadRecords(*m_history);
    m_historyWindow->SetLoading(false);
    m_historyWindow->Recount();
    if (qEnvironmentVariableIsSet(kStartupTraceVariable)) {
        std::fputs(kStartupHistoryLine, stderr);
        std::fflush(stderr);
    }
}

void MainWindow::AddHistoryRecord(const HistoryRecord& record)
{
    if (!m_historyWindow)
        return;
    m_historyWindow->AddRecord(record);
    m_historyWindow->Recount();
}

void MainWindow::ShowNotice(const QString& text)
{
    if (!m_notifier)
        return;
    m_noticeText = text;
    m_notifier->ShowNotice(text);
}

void MainWindow::TellStoreProblem(StoreProblem problem, const QString& path)
{
    if (problem == StoreProblem::HistoryNotSaved) {
        // The controller tells it, with the reason and where the entries wait, once per run,
        // whether a call's entry or a change in the history window met the failure first.
        if (m_controller)
            m_controller->CheckHistorySaved();
        return;
    }
    if (m_toldStoreProblems.contains(problem))
        return;
    m_toldStoreProblems << problem;
    const char* text = problem == StoreProblem::HistoryMovedAside ? kTextHistoryMovedAside : kTextSettingsNotSaved;
    ShowNotice(QString::fromLatin1(text).arg(QDir::toNativeSeparators(path)));
}

void MainWindow::OnNotifierClicked()
{
    // A notice the popup shows: a click opens its whole text, however long it is.
    if (!m_notifier || m_noticeText.isEmpty() || m_notifier->Text() != m_noticeText)
        return;
    const QString text = m_noticeText;
    m_notifier->Hide();
    ShowMessageBox(this, text, QString::fromLatin1(kProductName), MessageButtons::Ok, MessageIcon::Warning);
}

void MainWindow::ToggleHistoryWindow()
{
    if (!m_historyWindow)
        return;
    if (m_historyWindow->isVisible()) {
        m_historyWindow->hide();
        return;
    }
    PlaceHistoryWindow();
    m_historyWindow->SetTopMost(m_docking && m_docking->ShowsBar());
    m_historyWindow->show();
}

void MainWindow::PlaceHistoryWindow()
{
    if (!m_historyWindow)
        return;
    const QSize size = m_historyWindow->frameGeometry().size();
    const QRect main = frameGeometry();
    QRect place;
    if (m_docking && m_docking->ShowsBar())
        place = m_docking->HistoryPlace(size);
    else
        place = QRect(QPoint(main.left(), main.top() + main.height()), size);
    const QScreen* screen = QGuiApplication::screenAt(main.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The whole window on the work area, never over the panels: above the main window when
        // there is no room below it, and shifted in from the sides.
        const QRect work = screen->availableGeometry();
        if (place.bottom() > work.bottom() && main.top() - size.height() >= work.top())
            place.moveBottom(main.top() - 1);
        place.moveLeft(std::clamp(place.left(), work.left(), std::max(work.left(), work.right() + 1 - size.width())));
        place.moveTop(std::clamp(place.top(), work.top(), std::max(work.top(), work.bottom() + 1 - size.height())));
    }
    m_historyWindow->move(place.topLeft());
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // The history window travels with the main window while it is shown.
    if (m_historyWindow && m_historyWindow->isVisible())
        PlaceHistoryWindow();
}

// ---------------------------------------------------------------------------------------------
// Buttons and pages

void MainWindow::ToggleTopMost()
{
    if (!m_profile)
        return;
    const bool on = !m_profile->alwaysOnTop;
    if (on)
        m_topMost->SetBitmaps(ui::IDB_TOPMOST_PRESSED, ui::IDB_TOPMOST_HOVER, ui::IDB_TOPMOST_PRESSED);
    else
        m_topMost->SetBitmaps(ui::IDB_TOPMOST_NORMAL, ui::IDB_TOPMOST_HOVER, ui::IDB_TOPMOST_PRESSED);
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible)
        show(); // changing a window flag hides the window
    m_profile->alwaysOnTop = on;
    m_profile->SetChanged();
    m_profile->Save();
}

QString MainWindow::MakerPage(const QString& page) { return QString::fromLatin1(kUpdateSiteAddress) + page; }

void MainWindow::OpenMakerPage(const QString& page) { OpenPage(MakerPage(page)); }

void MainWindow::OpenPage(const QString& url)
{
    if (!OpenUrl(url))
        ShowNotice(QString::fromLatin1(kTextNoBrowser).arg(url));
}

void MainWindow::ShowAbout()
{
    QMessageBox about(this);
    about.setWindowTitle(QString::fromLatin1(kAboutTitle));
    about.setIconPixmap(ui::LoadAppIcon().pixmap(48, 48));
    about.setText(QString::fromLatin1(kAboutTextFormat).arg(QLatin1String(kAboutVersion)));
    about.exec();
}

// ---------------------------------------------------------------------------------------------
// Controls and layout

QWidget* MainWindow::Control(int id) const
{
    switch (id) {
    case IDC_HIDE:
        return m_hide;
    case IDC_TOPMOST:
        return m_topMost;
    case IDC_STICK:
        return m_stick;
    case IDC_START_STOP:
        return m_startStop;
    case IDC_PAUSE_RESUME:
        return m_pauseResume;
    case IDC_MARK_OWN:
        return m_markOwn;
    case IDC_MARK_REMOTE:
        return m_markRemote;
    case IDC_LEVEL_OWN:
        return m_levelOwn;
    case IDC_LEVEL_REMOTE:
        return m_levelRemote;
    case IDC_USER_LABEL:
        return m_userLabel;
    case IDC_STATUS_LABEL:
        return m_statusLabel;
    case IDC_HISTORY:
        return m_historyButton;
    case IDC_OPTIONS:
        return m_optionsButton;
    case IDC_HELP:
        return m_helpButton;
    default:
        return nullptr;
    }
}

QString MainWindow::StatusText() const { return m_statusLabel->Text(); }
QString MainWindow::UserLabelText() const { return m_userLabel->Text(); }
int MainWindow::StatusIconIndex() const { return m_userLabel->IconIndex(); }
int MainWindow::LevelOwn() const { return m_levelOwn->GetPos(); }
int MainWindow::LevelRemote() const { return m_levelRemote->GetPos(); }

QRect MainWindow::ElapsedRect() const
{
    if (m_docking && m_docking->ShowsBar()) {
        const int meterRight = m_levelOwn->geometry().right() + 1;
        return QRect(QPoint(meterRight + kDockElapsedFrom, kDockElapsedTop),
                     QPoint(meterRight + kDockElapsedTo - 1, kDockElapsedBottom - 1));
    }
    const int left = m_levelOwn->geometry().right() + 1 + kElapsedGap;
    return QRect(QPoint(left, kElapsedTop), QPoint(kElapsedRight - 1, kElapsedBottom - 1));
}

namespace {
// Moves a control only when it is not already in place.
void place(QWidget* w, const QRect& r)
{
    if (w->geometry() != r)
        w->setGeometry(r);
}
} // namespace

// The two side marks, the remote one under the own one overlapping it, each with its meter
// directly right of it and a little lower.
void MainWindow::PlaceMarksAndMeters(const QPoint& markOwnTopLeft)
{
    const QRect markOwn(markOwnTopLeft, m_markOwn->sizeHint());
    const QRect markRemote(QPoint(markOwn.left(), markOwn.bottom() + 1 - kMarkOverlap), m_markRemote->sizeHint());
    place(m_markOwn, markOwn);
    place(m_markRemote, markRemote);
    place(m_levelOwn, QRect(QPoint(markOwn.right() + 1, markOwn.top() + kMeterDrop), m_levelOwn->sizeHint()));
    place(m_levelRemote,
          QRect(QPoint(markRemote.right() + 1, markRemote.top() + kMeterDrop), m_levelRemote->sizeHint()));
}

void MainWindow::ApplyLayout()
{
    if (m_docking && m_docking->ShowsBar()) {
        ApplyDockedLayout();
        return;
    }
    const int right = width();
    const QSize hideSize = m_hide->sizeHint();
    const QSize pinSize = m_topMost->sizeHint();
    const QRect hide(QPoint(right - 1 - hideSize.width(), kTopRowY), hideSize);
    const QRect topMost(QPoint(hide.left() - pinSize.width(), kTopRowY), pinSize);
    const QRect stick(QPoint(topMost.left() - m_stick->sizeHint().width(), kTopRowY), m_stick->sizeHint());
    place(m_hide, hide);
    place(m_topMost, topMost);
    place(m_stick, stick);

    const QSize big(32, 32);
    place(m_startStop, QRect(kStartStopPos, big));
    place(m_pauseResume, QRect(kPauseResumePos, big));
    PlaceMarksAndMeters(QPoint(kPauseResumePos.x() + big.width() + kMarkGap, kPauseResumePos.y()));

    int x = kToolButtonsPos.x();
    for (BitmapButton* b : {m_historyButton, m_optionsButton, m_helpButton}) {
        place(b, QRect(QPoint(x, kToolButtonsPos.y()), big));
        x += big.width() + kToolButtonGap;
    }

    // The status line is as tall as its font needs (descenders included), growing upwards from
    // its usual bottom edge inside the skin's light strip. Its font is the desktop's, made smaller
    // only when the user's name and the status text would not fit in the strip together.
    const int lineWidth = right - kStatusRightMargin - kLabelsLeft - kUserLabelGap;
    const int lineBottom = height() - kLabelsAboveBottom + kLabelHeight;
    QFont lineFont = font();
    for (int px = QFontInfo(lineFont).pixelSize(); px >= kStatusFontMinPx; --px) {
        lineFont.setPixelSize(px);
        const QSize user = m_userLabel->SizeHintFor(lineFont), status = m_statusLabel->SizeHintFor(lineFont);
        if (user.width() + status.width() <= lineWidth &&
            std::max(user.height(), status.height()) <= lineBottom - kStatusStripTop)
            break;
    }
    if (QFontInfo(lineFont).pixelSize() == QFontInfo(font()).pixelSize())
        lineFont = font();
    for (LinkLabel* label : {m_userLabel, m_statusLabel})
        if (label->font() != lineFont)
            label->setFont(lineFont);
    const int labelHeight =
        std::max({kLabelHeight, m_userLabel->sizeHint().height(), m_statusLabel->sizeHint().height()});
    const int labelsTop = height() - kLabelsAboveBottom + kLabelHeight - labelHeight;
    const int userWidth = m_userLabel->sizeHint().width() + kUserLabelGap;
    place(m_userLabel, QRect(kLabelsLeft, labelsTop, userWidth, labelHeight));
    const int statusLeft = kLabelsLeft + userWidth;
    place(m_statusLabel, QRect(statusLeft, labelsTop, right - kStatusRightMargin - statusLeft, labelHeight));
}

QFont MainWindow::ElapsedFont(const QFont& base, int boxWidth)
{
    // The largest bold face up to the largest size in which each text the box shows, a full
    // time and "Waiting..." the widest, fits inside the box's border.
    QFont font = base;
    font.setBold(true);
    const QString texts[] = {QString::fromLatin1(kTextElapsedWaiting), QStringLiteral("00:00:00"),
                             QString::fromLatin1(kTextElapsedReady)};
    for (int px = kElapsedFontMaxPx; px >= kElapsedFontMinPx; --px) {
        font.setPixelSize(px);
        const QFontMetrics metrics(font);
        bool fits = true;
        for (const QString& text : texts)
            fits = fits && std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).width()) <=
                               boxWidth - 2 * kElapsedPadding;
        if (fits)
            break;
    }
    return font;
}

void MainWindow::paintEvent(QPaintEvent*)
{
    ApplyLayout();
    QPainter p(this);
    if (m_docking && m_docking->ShowsBar())
        p.drawImage(0, 0, m_docking->Bar());
    else if (!m_background.isNull())
        p.drawPixmap(0, 0, m_background);
    else
        p.fillRect(rect(), QColor(40, 44, 52));
    // The elapsed-time box.
    const QRect box = ElapsedRect();
    if (!m_elapsedBox.isNull())
        p.drawPixmap(box.topLeft(), m_elapsedBox);
    p.setFont(ElapsedFont(p.font(), box.width()));
    p.setPen(kElapsedTextColour);
    p.drawText(box, Qt::AlignCenter, m_elapsedText);
}

bool MainWindow::event(QEvent* event)
{
    // A label's text or font changed its size: the controls are placed again.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange)
        ApplyLayout();
    return QDialog::event(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // With "start hidden" the first show is undone once, and the popup says Kestrel runs.
    if (m_profile && m_profile->startHidden && !m_hiddenAtStart) {
        m_hiddenAtStart = true;
        // Only into a tray: without one, a hidden Kestrel could not be reached, so the window
        // stays.
        if (m_trayIcon->IsShown())
            QMetaObject::invokeMethod(
                this, [this] { hide(); }, Qt::QueuedConnection);
        if (m_startupFinished && m_notifier)
            m_notifier->Show(QString::fromLatin1(kTextRunning));
    }
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (!m_drag.Press(this, event))
        QDialog::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag.Move(this, event))
        QDialog::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.Release();
    QDialog::mouseReleaseEvent(event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // The window has no caption, so its menu comes up on a right click on the background.
    QMenu menu(this);
    menu.addAction(QString::fromLatin1(kAboutMenuText), this, &MainWindow::ShowAbout);
    menu.addSeparator();
    menu.addAction(QStringLiteral("E&xit"), this, [this] { done(QDialog::Rejected); });
    menu.exec(event->globalPos());
}

// ---------------------------------------------------------------------------------------------
// Tray icon, docking and options

void MainWindow::OnClientWindowStateChanged(ClientWindowState state) { m_docking->OnWindowState(state); }

void MainWindow::ToggleStick()
{
    m_docking->ToggleStick();
    ShowStickLook();
}

void MainWindow::ShowStickLook()
{
    const bool on = m_profile && m_profile->stickToSkype;
    m_stick->SetBitmaps(on ? ui::IDB_STICK_PRESSED : ui::IDB_STICK_NORMAL, ui::IDB_STICK_HOVER, ui::IDB_STICK_PRESSED);
}

void MainWindow::ShowFromTray()
{
    BringToFront();
    if (m_docking->IsDocked())
        return;
    if (QWidget* history = DockedHistoryWidget()) {
        PlaceHistoryWindow();
        history->show();
    }
}

void MainWindow::ExitProgram()
{
    // The program's end finishes a running recording (DestroyOnce).
    done(QDialog::Rejected);
}

void MainWindow::ApplyDesktopCallSettings()
{
    // Automatic start watches the sound server only while it is switched on.
    const bool watch = m_profile && m_profile->desktopCalls && m_profile->desktopAutoStart;
    if (!watch) {
        m_desktopWatcher.reset();
        return;
    }
    if (m_desktopWatcher)
        return;
    WatcherHooks hooks;
    hooks.callStarted = [this](const DesktopPrograms& programs) {
        if (!m_controller || m_controller->IsDesktopCall())
            return false; // a recording started by hand is not the program's to end
        m_controller->StartDesktopCall(programs, DesktopStart::Automatic);
        return m_controller->IsDesktopCall();
    };
    hooks.callEnded = [this] {
        if (m_controller)
            m_controller->StopDesktopCall();
    };
    hooks.programsChanged = [this](const DesktopPrograms& programs) {
        if (m_controller)
            m_controller->DesktopProgramsChanged(programs);
    };
    hooks.microphonesClosed = [this] {
        if (m_controller)
            m_controller->DesktopMicrophonesClosed();
    };
    hooks.microphonesReopened = [this] {
        if (m_controller)
            m_controller->DesktopMicrophonesReopened();
    };
    m_desktopWatcher = std::make_unique<DesktopCallWatcher>(std::move(hooks));
    m_desktopWatcher->Start();
}

void MainWindow::ShowOptions()
{
    Settings* profile = m_services.Profile();
    if (!profile)
        return; // the program has ended
    OptionsDialog options(*profile, this);
    options.exec();
    ApplyDesktopCallSettings();
    // Desktop calls may have been switched on or off: Start follows while nothing records.
    if (m_controller && m_controller->IsIdle() && !m_controller->IsFinishPending())
        EnableStartStop(m_controller->DesktopCallsEnabled() || (m_link && m_link->callTable().AnyActive()));
}

QWidget* MainWindow::DockedHistoryWidget() const { return m_historyWindow; }

QRect MainWindow::DockHostRect() const { return geometry(); }

void MainWindow::DockHostMove(const QRect& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    setFixedSize(rect.size());
    move(rect.topLeft());
}

void MainWindow::DockHostShape(const QRegion& region) { setMask(region); }

void MainWindow::DockHostShowFloatingControls(bool show)
{
    for (QWidget* w : {static_cast<QWidget*>(m_hide), static_cast<QWidget*>(m_topMost), static_cast<QWidget*>(m_stick),
                       static_cast<QWidget*>(m_userLabel), static_cast<QWidget*>(m_statusLabel)})
        w->setVisible(show);
}

bool MainWindow::DockHostFloatingControlsShown() const { return !m_hide->isHidden(); }

void MainWindow::DockHostHistoryTopMost(bool topMost)
{
    QWidget* history = DockedHistoryWidget();
    if (!history || history->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == topMost)
        return;
    const bool wasVisible = history->isVisible();
    const QRect place = history->geometry();
    history->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    history->setGeometry(place);
    if (wasVisible)
        history->show(); // changing a window flag hides the window
}

void MainWindow::DockHostRedraw()
{
    ApplyLayout();
    repaint();
}

void MainWindow::DockHostHide() { hide(); }

void MainWindow::DockHostShowInFront() { BringToFront(); }

void MainWindow::ApplyDockedLayout()
{
    const int a = (width() - kBarCentreWidth) / 2;
    const QSize big(32, 32);
    place(m_startStop, QRect(QPoint(a + kDockStartStopX, kDockButtonsY), big));
    place(m_pauseResume, QRect(QPoint(a + kDockPauseResumeX, kDockButtonsY), big));
    PlaceMarksAndMeters(QPoint(a + kDockMarkX, kDockButtonsY));
    int x = m_levelOwn->geometry().right() + 1 + kDockToolsFromMeter;
    for (BitmapButton* b : {m_historyButton, m_optionsButton, m_helpButton}) {
        place(b, QRect(QPoint(x, kDockToolsY), big));
        x += big.width() + kToolButtonGap;
    }
}

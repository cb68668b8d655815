#pragma once
// Numbers and texts of Kestrel's main window: control ids, layout, colours, status icons and the
// maker's pages.
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "platform/PlatformConstants.h"

// Control ids of the main window.
constexpr int IDC_HIDE = 1000;
constexpr int IDC_MARK_OWN = 1003;
constexpr int IDC_MARK_REMOTE = 1004;
constexpr int IDC_USER_LABEL = 1008;
constexpr int IDC_HISTORY = 1011;
constexpr int IDC_OPTIONS = 1012;
constexpr int IDC_HELP = 1013;
constexpr int IDC_TOPMOST = 1027;
constexpr int IDC_STICK = 1078;

// Window and layout (client coordinates, undocked).
constexpr QSize kMainWindowSize{438, 98};
constexpr int kTopRowY = 1;
constexpr QPoint kStartStopPos{16, 30};
constexpr QPoint kPauseResumePos{56, 30};
constexpr int kMarkGap = 10;    // between the Pause/Resume button and the own-side mark
constexpr int kMarkOverlap = 5; // the remote-side mark overlaps the own-side mark
constexpr int kMeterDrop = 3;   // each meter sits this much lower than its mark
constexpr QPoint kToolButtonsPos{298, 30};
constexpr int kToolButtonGap = 10;
constexpr int kLabelsLeft = 5;
constexpr int kLabelsAboveBottom = 20;
constexpr int kLabelHeight = 17;
constexpr int kStatusStripTop = 74; // the skin's light strip the status line sits in
constexpr int kStatusFontMinPx = 8; // the status line's font is never made smaller than this
constexpr int kStatusRightMargin = 10;
constexpr int kElapsedGap = 3; // between the own-side meter and the elapsed box
constexpr int kElapsedRight = 276;
constexpr int kElapsedTop = 30;
constexpr int kElapsedBottom = 62;
constexpr int kElapsedFontMaxPx = 15;
constexpr int kElapsedFontMinPx = 9;
constexpr int kElapsedPadding = 4; // between the box's border and the widest text
constexpr int kUserLabelGap = 8;   // between the user's handle and the status text
inline const QColor kElapsedTextColour{192, 0, 0};
inline const QColor kUserLabelRed{226, 0, 0};
inline const QColor kPopupHoverColour{0, 0, 200};
// The status label's text (StatusColour).
inline const QColor kStatusRedColour{226, 0, 0};
inline const QColor kStatusBlackColour{0, 0, 0};

// Texts.
inline constexpr const char* kTextSearchingForSkype = "Searching for Skype";
inline constexpr const char* kTextElapsedWaiting = "Waiting...";
inline constexpr const char* kTextElapsedReady = "Ready";
inline constexpr const char* kTextRunning = "Kestrel is Running!";
inline constexpr const char* kAboutTitle = "About Kestrel";
inline constexpr const char* kAboutTextFormat = "Kestrel (Version %1)"; // %1: kAboutVersion (Version.h)
inline constexpr const char* kAboutMenuText = "&About Kestrel...";
inline constexpr const char* kWindowTitle = "Kestrel";
inline constexpr const char* kSingleInstanceName = "KESTREL_CALLRECORDER";
// Set in the environment, Kestrel writes kStartupShownLine to standard error once its main
// window is shown and its event loop runs (for the start-up benchmark).
inline constexpr const char* kStartupTraceVariable = "KESTREL_STARTUP_TRACE";
inline constexpr const char* kStartupShownLine = "KESTREL_SHOWN\n";
// ... and this line once the history is read and in its window.
inline constexpr const char* kStartupHistoryLine = "KESTREL_HISTORY_READY\n";

// The running copy's own service on the session bus: a second copy calls Activate, and the
// running copy shows its main window in front.
inline constexpr const char* kActivationService = "net.kestrel_recorder.Kestrel";
inline constexpr const char* kActivationPath = "/";
inline constexpr const char* kActivationInterface = "net.kestrel_recorder.Kestrel";
// A second start waits this long for the running copy to answer (one that is still starting up
// takes its name on the bus only after the lock), asking again every kActivationRetryMs.
constexpr int kActivationTimeoutMs = 8000;
constexpr int kActivationRetryMs = 100;

// Shown when the single-instance lock cannot be made: %1 the folder, %2 the system's reason.
inline constexpr const char* kLockFailedText =
    "Kestrel cannot start: it could not create its lock file in the folder %1 (%2).";
// Exit status when the lock cannot be made (a second copy ends with 0).
constexpr int kExitLockFailed = 1;
// Told by a second start when the copy holding the lock does not answer (%1 the lock file).
inline constexpr const char* kNotAnsweringText =
    "Kestrel is already running but does not answer, so its window cannot be shown. End the running "
    "copy (it holds %1) and start Kestrel again.";
// Exit status of that second start.
constexpr int kExitNotAnswering = 2;

// Pages on the maker's site.
inline constexpr const char* kHelpPage = "help.htm";
inline constexpr const char* kConnectIssuePage = "connect_to_skype_issue.htm";
inline constexpr const char* kRefusedTextHead = "Your skype refused me to access it.\nPlease visit the page (";
inline constexpr const char* kRefusedTextTail = ") to resolve the issue!";
// A file of Kestrel's own that could not be read or written, told once per run.
inline constexpr const char* kTextHistoryMovedAside =
    "The history file could not be read. It was set aside as %1 and a new history was started.";
inline constexpr const char* kTextSettingsNotSaved = "The settings could not be saved to %1.";
// When no browser takes a page (Help, the user label, the refusal's page).
inline constexpr const char* kTextNoBrowser = "No web browser could be started to show %1";

// Tooltips.
inline constexpr const char* kTipHide = "Hide";
inline constexpr const char* kTipTopMost = "Top-most";
inline constexpr const char* kTipStick = "Stick to Skype";
inline constexpr const char* kTipStart = "Start Recording";
inline constexpr const char* kTipStop = "Stop Recording";
inline constexpr const char* kTipPause = "Pause Recording";
inline constexpr const char* kTipResume = "Resume Recording";
inline constexpr const char* kTipHistory = "History";
inline constexpr const char* kTipOptions = "Options";
inline constexpr const char* kTipHelp = "Help";

// ---- tray icon and its menu ---------------------------------------------------------------------
constexpr int IDR_TRAY_MENU = 146;
constexpr int ID_TRAY_EXIT = 32772;
constexpr int ID_TRAY_CHAT_REPLY = 32773;
constexpr int ID_TRAY_AUTO_RECORD = 32774;
constexpr int ID_TRAY_BOTH_SIDES = 32775;
constexpr int ID_TRAY_REMOTE_SIDE = 32776;
constexpr int ID_TRAY_MY_SIDE = 32777;
constexpr int ID_TRAY_STICK = 32778;
constexpr int ID_TRAY_DESKTOP_CALL = 32779; // only while desktop calls are on
inline constexpr const char* kTrayDesktopCallText = "Record Desktop Call";
// What a tray user needs to reach the rest: the windows, and Start/Stop while a call runs.
constexpr int ID_TRAY_SHOW = 32780;
constexpr int ID_TRAY_HISTORY = 32781;
constexpr int ID_TRAY_OPTIONS = 32782;
constexpr int ID_TRAY_START_STOP = 32783; // only while a call runs or a recording does
inline constexpr const char* kTrayShowText = "Show Kestrel";
inline constexpr const char* kTrayHistoryText = "History";
inline constexpr const char* kTrayOptionsText = "Options";
inline constexpr const char* kTrayTip = "Kestrel";
// The tip while a recording runs or is paused (the icon shows it too).
inline constexpr const char* kTrayTipRecording = "Kestrel - Recording in progress";
inline constexpr const char* kTrayTipPaused = "Kestrel - Recording paused";
// The level meters follow the readings at most this often (about 15 times a second), and not at
// all while the window is hidden.
constexpr int kMeterIntervalMs = 66;
constexpr int kTrayPollMs = 2000;     // how often the desktop's tray is checked for (it may come and go)
constexpr int kTrayTipMaxChars = 127; // the tip field holds 128 characters with the terminator

// ---- docking under the client's main window ---------------------------------------------------
inline constexpr const char* kClientWindowClass = "tSkMainForm.UnicodeClass";
inline constexpr const char* kClientWindowClassOld = "tSkMainForm";
constexpr int kBarHeight = 45;
constexpr int kDockMinClientWidth = 500; // narrower client windows are not docked to
constexpr int kDockWidenedWidth = 508;   // the width a narrower client window is given
constexpr int kBarCentreWidth = 426;
constexpr int kBarCapWidth = 37;
constexpr int kBarFillerWidth = 11;
// Docked layout, relative to a = (bar width - centre width) / 2.
constexpr int kDockStartStopX = 11;
constexpr int kDockPauseResumeX = 53;
constexpr int kDockMarkX = 93;
constexpr int kDockButtonsY = 7;
constexpr int kDockElapsedFrom = 3; // elapsed box from 3 to 75 px right of the own-side meter
constexpr int kDockElapsedTo = 75;
constexpr int kDockElapsedTop = 6;
constexpr int kDockElapsedBottom = 38;
constexpr int kDockToolsFromMeter = 102; // History, Options and Help start this far right of the own-side meter
constexpr int kDockToolsY = 5;

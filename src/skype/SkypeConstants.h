#pragma once
// Numbers and texts of the Skype link: what its call and window-state signals report, attach
// statuses, user and call states, the audio ports Skype is asked to use, and the link's timings.
#include <QtGlobal>

// What SkypeLink::callChanged reports about the call in its slot of the call table: the table
// took a new status for it, or its partner.
enum class CallChange {
    Partner,
    Status,
    Type, // the client answered the call's type (its direction)
};

// The client's main window as the client reports it (SkypeLink::clientWindowStateChanged).
enum class ClientWindowState {
    Hidden, // minimised or hidden
    Normal,
};

// Attach statuses.
enum AttachStatus : quint32 {
    AttachSucceeded = 0,
    AttachPendingAuthorization = 1,
    AttachRefused = 2,
    AttachNotAvailable = 3,
    AttachApiAvailable = 0x8001,
};

enum OnlineStatus : int {
    OnlineUnknown = 0,
    OnlineLoggedOut = 1,
    OnlineOffline = 2,
    OnlineOnline = 3,
    OnlineSkypeMe = 4,
    OnlineAway = 5,
    OnlineNotAvailable = 6,
    OnlineDoNotDisturb = 7,
    OnlineInvisible = 8,
    OnlineSkypeOut = 9,
};

enum CallStatus : int {
    CallNoStatus = 0,
    CallUnplaced = 1,
    CallRouting = 2,
    CallEarlyMedia = 3,
    CallFailed = 4,
    CallRinging = 5,
    CallInProgress = 6,
    CallOnHold = 7,
    CallFinished = 8,
    CallMissed = 9,
    CallRefused = 10,
    CallBusy = 11,
    CallCancelled = 12,
};

constexpr int kCallSlots = 20;
constexpr int kNoSlot = -1;

// The send buffer: a command's UTF-8 form with its NUL must fit.
constexpr int kSendBufferBytes = 1024;
// Retries of a failed send over the whole run.
constexpr int kSendRetryBudget = 5;
// Keep-alive broadcasts without an answer before the link closes.
constexpr int kMaxMissedPings = 3;

// Timings of the link, in milliseconds. Tests shorten them through SkypeLink::SetTimings.
struct SkypeLinkTimings {
    int keepAliveMs = 30000;      // ping period
    int sendIdleMs = 500;         // send thread's sleep when the queue is empty
    int sendGapMs = 10;           // pause after each command sent
    int sendRetryMs = 50;         // pause before a failed send is retried
    int openChatWaits = 3000;     // waits for the client's new chat report...
    int openChatWaitMs = 3;       // ...of this length each
    int openChatSettleMs = 200;   // message pumping after "open chat"
    int copyDataTimeoutMs = 5000; // a blocking send to the client gives up after this
};

// Window class and title of the link's API window.
inline constexpr const char* kApiWindowClassPrefix = "ISkypeWnd";

// The D-Bus interface every API window implements.
inline constexpr const char* kSkypeDBusInterface = "com.Skype.API.Window";

#pragma once
// Numbers and texts of the main window's recording logic: the elapsed-time timer, the control
// ids it drives, the window's status codes and colours, the status texts and the encoder choices
// behind the settings' indexes.
#include <array>
#include <cstdint>

#include "audio/AudioConstants.h"
#include "platform/PlatformConstants.h"

// The elapsed-time timer of a running recording.
constexpr int ID_TIMER_ELAPSED = 1;
constexpr int kElapsedTimerMs = 1000;

// Timings of the recording controller; tests shorten them.
struct RecorderTimings {
    int elapsedMs = kElapsedTimerMs; // period of ID_TIMER_ELAPSED: one tick adds one second
};

// Controls of the main window the controller drives.
constexpr int IDC_START_STOP = 1001;   // Start/Stop Recording
constexpr int IDC_PAUSE_RESUME = 1002; // Pause/Resume Recording
constexpr int IDC_LEVEL_OWN = 1005;
constexpr int IDC_LEVEL_REMOTE = 1006;
constexpr int IDC_STATUS_LABEL = 1009;

// What the main window shows when no time is being counted.
enum UiState : int {
    UiWaiting = 0,   // not yet attached to the client
    UiReady = 1,     // attached, no recording
    UiRecording = 2, // a recording runs
    UiPaused = 3,    // a recording is paused
};

// The colour of the status label's text; the main window has the shade of each
// (kStatusRedColour, kStatusBlackColour).
enum class StatusColour {
    Black, // ready
    Red,   // waiting for the client, recording, paused
};

// Texts of the status label.
inline constexpr const char* kTextWaitingForSkype = "Waiting to access Skype ...";
inline constexpr const char* kTextReadyForRecording = "Ready for recording ...";
inline constexpr const char* kTextRecordingInProgress = "Recording in progress ...";
inline constexpr const char* kTextRecordingPause = "Recording pause ...";

// Recording file names: <sfolder>/<partner>_<local time>.mp3.
inline constexpr const char* kFileTimeFormat = "%Y-%m-%d_%H-%M-%S";
inline constexpr const char* kUndisclosedPstnMarker = "undisclosed_pstn:";
inline constexpr const char* kUndisclosedPstnName = "undisclosed_pstn";
// Characters of a partner handle that may not reach the file name, and what stands in for them.
inline constexpr char16_t kFileNameForbidden[] = {u'/', u'\\', u'\0'};
constexpr char16_t kFileNameReplacement = u'_';
// A leading dot would hide the file; it is replaced too.
constexpr char16_t kHiddenFileMark = u'.';
// The longest file name the file systems take, in bytes (UTF-8); the partner part is cut to fit.
constexpr int kMaxFileNameBytes = 255;

// What the user is told, in a popup, when a recording does not go as planned.
inline constexpr const char* kTextRecordingNotCreated = "The recording could not be created: %1";
inline constexpr const char* kTextRecordingElsewhere =
    "The recording folder %1 cannot be used (%2). This call is recorded in %3.";
inline constexpr const char* kTextDiskFull = "The disk is full: the recording %1 is incomplete.";
// A recording cut short by a full disk: its entry's note, %1 the seconds the file holds.
inline constexpr const char* kTextDiskFullNote = "The disk was full: only the first %1 s were recorded.";
// A recording begun on a full disk holds nothing: the empty file is removed, no entry is made.
inline constexpr const char* kTextNothingRecorded =
    "Nothing could be recorded of this call: the disk is full. No recording was kept.";
// The history file could not take a recording's entry (%1 the file, %2 the system's reason).
inline constexpr const char* kTextHistoryNotSaved = "The history could not be saved to %1 (%2).";
inline constexpr const char* kTextHistoryKeptPending =
    " Its new entries are kept in %1 and added to the history at the next start.";
inline constexpr const char* kTextHistoryInMemory =
    " Its new entries are kept in memory only, until the history can be saved.";

// The record of recordings under way, in the state folder, and what the next start tells when
// it gives interrupted recordings their entries.
inline constexpr const char* kInProgressFileName = "recordings-in-progress.json";
inline constexpr const char* kTextRecoveredOne = "1 recording was recovered";
inline constexpr const char* kTextRecoveredMany = "%1 recordings were recovered";
inline constexpr const char* kTextRecoveredNote = "Recovered after Kestrel ended during the recording.";
inline constexpr const char* kTextNameTooLong = "the file name is too long";
inline constexpr const char* kTextEncoderFailed = "the MP3 encoder could not be started";

// Encoder choices by the settings' sample rate index, bit rate index and channel mode (taken as
// an index too). An index outside a table gives 0 (mono for the mode), which is passed on as it is.
constexpr std::array<std::uint32_t, 6> kSampleRateByIndex = {16000, 32000, 44100, 48000, 0, 0};
constexpr std::array<std::uint32_t, 6> kBitRateByIndex = {32, 64, 96, 128, 192, 256};
constexpr std::array<ChannelMode, 6> kModeByIndex = {ChannelMode::Mono, ChannelMode::Stereo, ChannelMode::JointStereo,
                                                     ChannelMode::Mono, ChannelMode::Mono,   ChannelMode::Mono};

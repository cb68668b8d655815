#pragma once
// The main window's recording logic: turns the link's call events and the Start/Stop and
// Pause/Resume buttons into recordings, names the files, hands the encoder settings and the
// side selection to the capture object, counts the elapsed time, and writes one history entry
// per finished recording.
//
// Everything runs on the user-interface thread. The main window owns the controller (created
// once the link, the capture object, the history store and the settings exist) and forwards:
//   SkypeLink::callChanged (slot, change)  -> OnSkypeCall
//   Start/Stop button (IDC_START_STOP)     -> OnStartStop
//   Pause/Resume button (IDC_PAUSE_RESUME) -> OnPauseResume
// A stop queues OnRecordingFinish on the controller itself: it runs once the events already
// waiting on the user-interface thread have been handled, and not at all when the controller is
// gone by then. The elapsed-time timer (ID_TIMER_ELAPSED) is a QTimer owned by the controller; its period
// comes from RecorderTimings, so tests shorten it. The window reads Elapsed() and State()
// when it paints its elapsed box, and sets UiReady through SetUiState once attached.
//
// Before the program ends, FinishBeforeQuit ends a running recording as a hang-up does (file
// closed, history entry written) and lets no new one start; destroying the controller itself
// finishes nothing. A recording cut off by a crash stays listed in the record of recordings in
// progress, so the next start gives it its entry.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>

#include "desktop/DesktopProgram.h"
#include "recorder/CurrentRecording.h"
#include "recorder/RecorderConstants.h"
#include "recorder/RecorderView.h"
#include "skype/SkypeConstants.h"

class AudioCapture;
class DesktopCall;
class Settings;
class HistoryStore;
class RecordingsInProgress;
class SkypeLink;

// How a desktop call's recording began.
enum class DesktopStart {
    ByHand,    // Start/Stop, the tray
    Automatic, // a program opened its microphone
};

// The long-lived objects the controller works with; the main window owns them.
struct RecorderParts {
    SkypeLink* link = nullptr;
    AudioCapture* capture = nullptr;
    HistoryStore* history = nullptr;
    Settings* profile = nullptr;
    DesktopCall* desktop = nullptr; // calls of other programs through the sound server
    // The record of recordings under way (null: none is kept): a recording is listed when it
    // starts and taken off once its entry is safe on disk.
    RecordingsInProgress* inProgress = nullptr;
};

class RecordingController : public QObject {
    Q_OBJECT
public:
    RecordingController(IRecorderView& view, const RecorderParts& parts, RecorderTimings timings = {});
    ~RecordingController() override;

    // SkypeLink::callChanged: slot the call-table slot (kNoSlot or out of range: no call). A
    // status change starts and ends recordings; the client's late answers to the recorded call's
    // type and partner correct the recording's type and rename its file, until the entry is
    // written.
    void OnSkypeCall(int slot, CallChange change);
    // The Start/Stop button: stops an active recording, or starts one on the earliest active call.
    void OnStartStop();
    // The Pause/Resume button: pauses a running recording or resumes a paused one.
    void OnPauseResume();
    // Finishes the file and writes the history entry. Only the call a stop queues does
    // anything.
    void OnRecordingFinish();
    // One ID_TIMER_ELAPSED tick: one more second, redrawn.
    void OnElapsedTick();
    // The program is about to end: a running recording (Skype or desktop call) is stopped and
    // finished now, before this returns, as a hang-up finishes it; one already stopped is
    // finished now too. From here on no recording starts. Safe to call more than once.
    void FinishBeforeQuit();
    bool IsQuitting() const { return m_quitting; }

    // Desktop calls (when switched on): a recording of whatever the sound server's microphone and
    // speakers carry, named after its programs in order of arrival, joined by ", " (none:
    // kDesktopCallName). Start does nothing unless the controller is idle; Stop only ends a
    // desktop call's recording. Start/Stop works on a desktop call when no Skype call is active.
    //
    // An automatic start (a program opened its microphone) remembers the programs in the settings
    // and starts only when one of them is ticked to record automatically. Its recording is
    // discarded (file removed, no entry) when its microphone use is shorter than the settings'
    // minimum; one started by hand is always kept.
    void StartDesktopCall(const DesktopPrograms& programs = {}, DesktopStart how = DesktopStart::ByHand);
    // The programs of a running desktop call's recording changed (one joined, left or moved). A
    // program new to the call adds its name to the recording's, and the file is renamed.
    void DesktopProgramsChanged(const DesktopPrograms& programs);
    // The call's last program closed its microphone: a stop that follows ends the file here,
    // unless a program opens its microphone again first (DesktopMicrophonesReopened).
    void DesktopMicrophonesClosed();
    void DesktopMicrophonesReopened();
    void StopDesktopCall();
    bool IsDesktopCall() const { return m_desktopCall; }
    bool DesktopCallsEnabled() const;

    // Adds a call id to the recording's calls (once, letter case aside).
    void AddCallToRecording(const QString& callId);

    // Recording, Paused or Resumed, and not yet stopped.
    bool IsActive() const;
    // Stopped or Idle.
    bool IsIdle() const;
    // Stopped by the user or the calls' end, waiting for OnRecordingFinish.
    bool IsFinishPending() const { return m_finishPending; }

    UiState State() const { return m_uiState; }
    void SetUiState(UiState state) { m_uiState = state; }
    std::uint64_t Elapsed() const { return m_elapsed; }
    bool ElapsedTimerRunning() const { return m_elapsedTimer.isActive(); }
    const CurrentRecording& Current() const { return m_current; }

    // The clock of start times, durations and file names (seconds since 1970 UTC); tests
    // replace it.
    void SetClock(std::function<std::int64_t()> clock);

    // Encoder settings by the settings' indexes; 0 for an index outside the table.
    static std::uint32_t SampleRateForIndex(int index);
    static std::uint32_t BitRateForIndex(int index);
    // The mode the encoder is opened in for the chosen one: mono for a value no mode stands for.
    static ChannelMode ModeFor(ChannelMode chosen);
    // The name a recording is known by: "undisclosed_pstn" for a handle containing
    // "undisclosed_pstn:", otherwise the handle unchanged.
    static QString RecordingName(const QString& partner);
    // The name as it may stand in a file name: "/", "\" and NUL become "_", so the file always
    // lands in the recording folder, and a leading "." becomes "_", so it is never hidden.
    static QString FileNamePart(const QString& name);
    // The longest start of text whose UTF-8 form has at most maxBytes, cut between characters.
    static QString CutToBytes(const QString& text, int maxBytes);
    // The local time of a moment as "%Y-%m-%d_%H-%M-%S".
    static QString FileTimeStamp(std::int64_t secondsSince1970);
    // folder + "/" + FileNamePart(name) + "_" + time stamp (without ".mp3"), the name part cut so
    // that the file name with ".mp3" has at most kMaxFileNameBytes bytes.
    static QString BasePath(const QString& folder, const QString& name, std::int64_t secondsSince1970);

    // Tells the user, once per run, that the history file could not be saved, why, and where its
    // new entries are kept meanwhile; nothing when the last save went well.
    void CheckHistorySaved();
    // After each write of the history (on this thread): recordings whose entries are now on
    // disk leave the record of recordings in progress; a failure is told.
    void OnHistoryWritten();

private:
    void StartRecording();
    // Opens the file and starts recording under name; false when no file could be made.
    bool BeginRecording(const QString& name, const QString& callId, int type);
    // Starts the capture's file at basePath + ".mp3"; false with the reason in words.
    bool OpenRecording(const QString& basePath, QString& reason);
    // Tells the user, once per recording, that the disk filled up under it.
    void CheckDiskFull();
    // A recording the disk filled up under: its entry tells what the file holds. False when the
    // file holds no sound at all: it is removed, the user is told, and no entry is made.
    bool FitEntryToFile(HistoryRecord& record);
    void StopRecording();
    // The recorded call's type or partner has been answered (see OnSkypeCall).
    void OnCallAnswered(int slot, CallChange change);
    // Renames the running recording's file after name (in its folder, with its time stamp) and
    // the recording with it; false, keeping the old name, when the file cannot be renamed.
    bool RenameRecording(const QString& name);
    // Remembers programs seen capturing a microphone in the settings.
    void NoteDesktopPrograms(const DesktopPrograms& programs);
    // Whether the finished desktop recording is too short to keep (automatic ones only).
    bool TooShortToKeep(std::int64_t lengthMs) const;
    // Lists the running recording anew in the record of recordings in progress (its file was
    // formerFile, when that is not empty).
    void ListInProgress(const QString& formerFile);
    void StartElapsedTimer();
    void StopElapsedTimer();
    std::int64_t Now() const;

    IRecorderView& m_view;
    RecorderParts m_parts;
    RecorderTimings m_timings;
    CurrentRecording m_current;
    UiState m_uiState = UiWaiting;
    std::uint64_t m_elapsed = 0;
    bool m_finishPending = false;
    bool m_finishing = false; // inside OnRecordingFinish, whose wait lets other events run
    bool m_quitting = false;  // the program is ending: no new recording
    bool m_diskFullTold = false;
    bool m_historyFailureTold = false;
    QStringList m_awaitingWrite;      // recordings whose entries wait for the history's writer
    QObject m_historyEvents;          // where the history's writer queues OnHistoryWritten
    bool m_desktopCall = false;       // the recording is a desktop call's
    bool m_desktopAutomatic = false;  // ... started by a program opening its microphone
    std::int64_t m_desktopEndAt = -1; // the mixer's position where the microphones closed (-1: open)
    QStringList m_desktopNames;       // the programs the recording is named after, in order of arrival
    // The Skype call the recording began with, until its entry is written, and whether its file
    // is still named after the call id for want of the partner's answer.
    QString m_answersFor;
    bool m_namedByCallId = false;
    QStringList m_unrecordable; // calls that could not be recorded, until the calls end
    QTimer m_elapsedTimer;
    std::function<std::int64_t()> m_clock;
};

#pragma once
// What the recording controller needs of the main window. The main window implements it and
// hands the link's call events and its button commands to the controller; tests implement it
// with a recorder of calls.
#include <QString>

#include <cstdint>

#include "recorder/RecorderConstants.h"

class HistoryRecord;

class IRecorderView {
public:
    virtual ~IRecorderView() = default;

    // Looks of the Start/Stop button: Start Recording (also disables the Pause/Resume button) or
    // Stop Recording (also enables it).
    virtual void ShowStartButton() = 0;
    virtual void ShowStopButton() = 0;
    // Looks of the Pause/Resume button: Pause Recording or Resume Recording.
    virtual void ShowPauseButton() = 0;
    virtual void ShowResumeButton() = 0;
    // Enables or disables the Start/Stop button (IDC_START_STOP).
    virtual void EnableStartStop(bool enable) = 0;
    // Text and colour of the status label (IDC_STATUS_LABEL).
    virtual void SetStatusText(const QString& text, StatusColour colour) = 0;
    // Both level meters (IDC_LEVEL_OWN, IDC_LEVEL_REMOTE) to 0, repainted.
    virtual void ResetLevelMeters() = 0;
    // Redraws the elapsed-time box: the counter as "%H:%M:%S" when not 0, otherwise "Ready" or
    // "Waiting..." by the state.
    virtual void DrawElapsed(std::uint64_t elapsedSeconds, UiState state) = 0;
    // Shows the main window normally and makes it the foreground window.
    virtual void BringToFront() = 0;
    // Shows the history window.
    virtual void ShowHistoryWindow() = 0;
    // Adds a finished recording to the history window's tree and recounts its totals.
    virtual void AddHistoryRecord(const HistoryRecord& record) = 0;
    // Tells the user something about a recording without stopping anything: a popup that goes
    // away by itself (no modal box, so no call event is handled inside it).
    virtual void ShowNotice(const QString& text) = 0;
};

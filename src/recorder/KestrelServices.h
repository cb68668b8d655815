#pragma once
// Kestrel's long-lived objects, built and wired in this one place: the settings record, the
// history store, the link to the client with the chat auto-reply it carries, the audio capture,
// the desktop-call source beside it and the update checker. Each is handed what it needs here (the capture asks the link for the
// call's audio again through IAudioRerequester; the chat auto-reply answers through the link's
// queue with the settings record). The main window runs the start-up steps in their order,
// between its own, and the end steps in theirs; an object ended is gone for good, never built
// again. User-interface thread only.
#include <QString>

#include <functional>
#include <memory>

#include "audio/AudioCapture.h"
#include "desktop/DesktopCall.h"
#include "recorder/RecordingsInProgress.h"
#include "update/AutoUpdater.h"

class Settings;
class HistoryStore;
class SkypeLink;

class KestrelServices {
public:
    // The settings record with its defaults (not loaded) and the link, not started, with its
    // chat auto-reply.
    KestrelServices();
    // Ends what is still there, in the end order.
    ~KestrelServices();
    KestrelServices(const KestrelServices&) = delete;
    KestrelServices& operator=(const KestrelServices&) = delete;

    // Start-up steps.
    // The history store, its file read on a thread of its own (and the entries an earlier run
    // could not save merged); loaded is called on that thread once its entries are ready, and
    // loadGate (tests) before the file is read.
    HistoryStore& OpenHistory(const QString& path, std::function<void()> loaded = {},
                              std::function<void()> loadGate = {});
    // Once the history has loaded: entries for the recordings an earlier run was killed in the middle of.
    std::vector<HistoryRecord> RecoverRecordings();
    // The settings record read from the registry file.
    Settings& LoadSettings();
    // The capture with both servers listening. onLevels (may be null) runs first, so whoever
    // shows the levels connects to the capture's Levels() before any reading comes.
    AudioCapture& StartCapture(const CaptureConfig& config,
                               const std::function<void(AudioCapture&)>& onLevels = nullptr);
    // After StartCapture: calls of other programs through the sound server, fed into the same
    // capture (idle until a desktop call begins).
    DesktopCall& StartDesktopCalls();
    // The link starts discovering the client; whoever wants its signals connects to Link() first.
    SkypeLink& AttachLink();
    // The once-per-run version check; its message box is about owner (the main window).
    void StartUpdateCheck(QObject* owner, const UpdateSettings& settings = {});

    // End steps.
    void EndUpdateCheck();
    // The desktop-call source first, then servers closed, threads joined, the mixer gone (a recording still running is left unsaved
    // in the history).
    void EndCapture();
    // After EndCapture: the capture asks the link until it ends.
    void EndLink();
    // The history store goes, saved first when its last save failed.
    void CloseHistory();
    void ReleaseSettings();

    // What is there now (null before its start-up step or after its end step).
    Settings* Profile() const { return m_profile.get(); }
    HistoryStore* History() const { return m_history.get(); }
    AudioCapture* Capture() const { return m_capture.get(); }
    DesktopCall* desktopCall() const { return m_desktopCall.get(); }
    SkypeLink* Link() const { return m_link.get(); }
    AutoUpdater* Updater() const { return m_updater.get(); }
    // The record of recordings under way (for the whole run).
    RecordingsInProgress* InProgress() const { return m_inProgress.get(); }

private:
    std::unique_ptr<Settings> m_profile;
    std::unique_ptr<SkypeLink> m_link;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<DesktopCall> m_desktopCall;
    std::unique_ptr<AutoUpdater> m_updater;
    std::unique_ptr<RecordingsInProgress> m_inProgress;
};

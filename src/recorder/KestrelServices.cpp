/*
 * Builds and ends Kestrel's long-lived objects. The constructor makes the settings record, the
 * link and the record of recordings under way. The start-up methods build the history store,
 * capture, desktop-call source and update checker, each replacing any earlier one. The destructor
 * runs every end step in a fixed order.
 */
#include "recorder/KestrelServices.h"

#include "chat/ChatAutoReply.h"
#include "history/HistoryStore.h"
#include "settings/Settings.h"
#include "skype/SkypeLink.h"

KestrelServices::KestrelServices()
    : m_profile(std::make_unique<Settings>()),
      m_link(std::make_unique<SkypeLink>()),
      m_inProgress(std::make_unique<RecordingsInProgress>())
{
    // The auto-reply is owned by the link but uses the settings record, so the link must be ended
    // before the settings go; the destructor does this.
    m_link->SetHook(std::make_unique<ChatAutoReply>(m_link->Queue(), *m_profile));
}

KestrelServices::~KestrelServices()
{
    EndUpdateCheck();
    EndCapture();
    EndLink();
    CloseHistory();
    ReleaseSettings();
}

HistoryStore& KestrelServices::OpenHistory(const QString& path, std::function<void()> loaded,
                                           std::function<void()> loadGate)
{
    m_history = std::make_unique<HistoryStore>();
    // Entries a full disk kept out of the history file in an earlier run are merged as it loads.
    m_history->SetPendingPath(HistoryStore::DefaultPendingPath());
    if (loadGate)
        m_history->SetLoadGate(std::move(loadGate));
    m_history->OpenInBackground(path, std::move(loaded));
    return *m_history;
}

std::vector<HistoryRecord> KestrelServices::RecoverRecordings()
{
    // With no history opened there is nothing to recover into, so the list is empty.
    return m_history ? m_inProgress->Recover(*m_history) : std::vector<HistoryRecord>{};
}

Settings& KestrelServices::LoadSettings()
{
    m_profile->Load();
    return *m_profile;
}

AudioCapture& KestrelServices::StartCapture(const CaptureConfig& config,
                                            const std::function<void(AudioCapture&)>& onLevels)
{
    // The capture keeps a raw pointer to the link, which is why EndCapture must run before
    // EndLink.
    m_capture = std::make_unique<AudioCapture>(config, m_link.get());
    if (onLevels)
        onLevels(*m_capture);
    m_capture->StartServers();
    return *m_capture;
}

SkypeLink& KestrelServices::AttachLink()
{
    m_link->Start();
    return *m_link;
}

void KestrelServices::StartUpdateCheck(QObject* owner, const UpdateSettings& settings)
{
    m_updater = std::make_unique<AutoUpdater>(settings);
    m_updater->Start(owner);
}

void KestrelServices::EndUpdateCheck() { m_updater.reset(); }

DesktopCall& KestrelServices::StartDesktopCalls()
{
    // Dereferences m_capture unchecked, so StartCapture must have run first.
    m_desktopCall = std::make_unique<DesktopCall>(*m_capture, *m_profile);
    return *m_desktopCall;
}

void KestrelServices::EndCapture()
{
    // The desktop-call source holds the capture by reference, so it goes before the capture shuts
    // down.
    m_desktopCall.reset();
    if (m_capture)
        m_capture->Shutdown();
    m_capture.reset();
}

void KestrelServices::EndLink()
{
    if (m_link)
        m_link->Stop();
    m_link.reset();
}

void KestrelServices::CloseHistory() { m_history.reset(); }

void KestrelServices::ReleaseSettings() { m_profile.reset(); }

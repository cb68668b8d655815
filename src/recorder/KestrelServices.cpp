#include "recorder/KestrelServices.h"

#include "chat/ChatAutoReply.h"
#include "history/HistoryStore.h"
#include "settings/GeneralProfile.h"
#include "skype/SkypeLink.h"

CKestrelServices::CKestrelServices()
    : m_profile(std::make_unique<CGeneralProfile>()),
      m_link(std::make_unique<CSkypeLink>())
{
    m_link->SetHook(std::make_unique<CChatAutoReply>(m_link->Queue(), *m_profile));
}

CKestrelServices::~CKestrelServices()
{
    EndUpdateCheck();
    EndCapture();
    EndLink();
    CloseHistory();
    ReleaseSettings();
}

CHistoryStore& CKestrelServices::OpenHistory(const QString& path)
{
    m_history = std::make_unique<CHistoryStore>();
    m_history->Open(path);
    return *m_history;
}

CGeneralProfile& CKestrelServices::LoadSettings()
{
    m_profile->Load();
    return *m_profile;
}

CAudioCapture& CKestrelServices::StartCapture(const CaptureConfig& config, HWND notifyWindow)
{
    m_capture = std::make_unique<CAudioCapture>(config, m_link.get());
    m_capture->SetNotifyWindow(notifyWindow);
    m_capture->StartServers();
    return *m_capture;
}

CSkypeLink& CKestrelServices::AttachLink(HWND mainWindow)
{
    m_link->Start(mainWindow);
    return *m_link;
}

void CKestrelServices::StartUpdateCheck(HWND mainWindow, const UpdateSettings& settings)
{
    m_updater = std::make_unique<CAutoUpdater>(settings);
    m_updater->Start(mainWindow);
}

void CKestrelServices::EndUpdateCheck() { m_updater.reset(); }

CDesktopCall& CKestrelServices::StartDesktopCalls()
{
    m_desktopCall = std::make_unique<CDesktopCall>(*m_capture, *m_profile);
    return *m_desktopCall;
}

void CKestrelServices::EndCapture()
{
    m_desktopCall.reset();
    if (m_capture)
        m_capture->Shutdown();
    m_capture.reset();
}

void CKestrelServices::EndLink()
{
    if (m_link)
        m_link->Stop();
    m_link.reset();
}

void CKestrelServices::CloseHistory() { m_history.reset(); }

void CKestrelServices::ReleaseSettings() { m_profile.reset(); }

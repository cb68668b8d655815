#include "desktop/DesktopCall.h"

#include "audio/AudioCapture.h"
#include "platform/MessageWindow.h"
#include "settings/GeneralProfile.h"

CDesktopCall::CDesktopCall(CAudioCapture& capture, const CGeneralProfile& profile, PulseTimings timings)
    : m_capture(capture),
      m_profile(profile),
      m_timings(timings)
{
}

CDesktopCall::~CDesktopCall() { End(); }

bool CDesktopCall::Enabled() const { return m_profile.desktopCalls; }

bool CDesktopCall::Begin()
{
    End();
    m_ownMeter = CLevelMeter();
    m_remoteMeter = CLevelMeter();
    m_source = std::make_unique<CPulseSource>(
        [this](bool own, const std::uint8_t* blocks, int bytes) { Deliver(own, blocks, bytes); }, m_timings);
    return m_source->Start({m_profile.desktopInput, m_profile.desktopOutput});
}

void CDesktopCall::End()
{
    if (m_source)
        m_source->Stop();
    m_source.reset();
}

void CDesktopCall::Deliver(bool own, const std::uint8_t* blocks, int bytes)
{
    m_capture.QueueBlocks(own, blocks, bytes);
    // The meters take one block at a time, as they take one read of a receive thread.
    CLevelMeter& meter = own ? m_ownMeter : m_remoteMeter;
    const HWND window = m_capture.NotifyWindow();
    for (int at = 0; at + kChunkBytes <= bytes; at += kChunkBytes) {
        const int level = meter.OnRead(blocks + at, kChunkBytes);
        if (level >= 0 && window != kNoWindow)
            PostMessage(window, own ? WM_LEVEL_OWN : WM_LEVEL_REMOTE, static_cast<WPARAM>(level & 0xFFFF), 0);
    }
}

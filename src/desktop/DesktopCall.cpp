#include "desktop/DesktopCall.h"

#include <algorithm>

#include "audio/AudioCapture.h"
#include "settings/Settings.h"

DesktopCall::DesktopCall(AudioCapture& capture, const Settings& profile, PulseTimings timings)
    : m_capture(capture),
      m_profile(profile),
      m_timings(timings)
{
}

DesktopCall::~DesktopCall() { End(); }

bool DesktopCall::Enabled() const { return m_profile.desktopCalls; }

bool DesktopCall::Begin(const DesktopPrograms& programs)
{
    End();
    m_programs = programs;
    // A desktop call's time line is the clock's: while the sound server delivers nothing for
    // either side (it is restarting, say), both get silence, and the file is as long as the call.
    if (AudioMixer* mixer = m_capture.Mixer())
        mixer->SetFollowClock(true);
    m_ownMeter = LevelMeter();
    m_remoteMeter = LevelMeter();
    m_source = std::make_unique<PulseSource>(
        [this](RecordSide from, const std::uint8_t* blocks, int bytes) { Deliver(from, blocks, bytes); }, m_timings);
    return m_source->Start({m_profile.desktopInput, m_profile.desktopOutput, m_profile.desktopWholeOutput}, programs);
}

void DesktopCall::SetPrograms(const DesktopPrograms& programs)
{
    bool joined = false;
    for (const DesktopProgram& program : programs) {
        const auto known = std::find_if(m_programs.begin(), m_programs.end(), [&](const DesktopProgram& p) {
            return p.name == program.name && p.binary == program.binary;
        });
        if (known == m_programs.end()) {
            m_programs.push_back(program);
            joined = true;
        }
    }
    if (joined && m_source)
        m_source->SetPrograms(m_programs);
}

void DesktopCall::End()
{
    if (m_source)
        m_source->Stop();
    m_source.reset();
}

void DesktopCall::Deliver(RecordSide from, const std::uint8_t* blocks, int bytes)
{
    m_capture.QueueBlocks(from, blocks, bytes);
    // The meters take one block at a time, as they take one read of a receive thread.
    LevelMeter& meter = from == RecordSide::Own ? m_ownMeter : m_remoteMeter;
    for (int at = 0; at + kBlockBytes <= bytes; at += kBlockBytes) {
        const int level = meter.OnRead(blocks + at, kBlockBytes);
        if (level >= 0)
            m_capture.Levels().Report(from, level);
    }
}

#pragma once
// A desktop call: the sound server's two sides feeding the capture object, so a recording of it
// runs through the same recording state, side selection, mixer, MP3 writer and level meters as
// a Skype call. The recording controller begins it when such a recording starts and ends it
// when the recording is finished.
//
// The remote side of a call of known programs is their own playback; of a call started by hand
// with no program known, or with "Record everything the speakers play" on, everything the
// output plays (see PulseSource).
//
// User-interface thread, except the blocks, which arrive on the sound server's thread.
#include <QString>

#include <atomic>
#include <memory>

#include "audio/LevelMeter.h"
#include "desktop/PulseSource.h"

class AudioCapture;
class Settings;

class DesktopCall {
public:
    DesktopCall(AudioCapture& capture, const Settings& profile, PulseTimings timings = {});
    ~DesktopCall();
    DesktopCall(const DesktopCall&) = delete;
    DesktopCall& operator=(const DesktopCall&) = delete;

    // Desktop calls are switched on in the settings.
    bool Enabled() const;
    // Starts capturing a call of these programs (none: started by hand) on the devices of the
    // settings; false when it cannot start at all.
    bool Begin(const DesktopPrograms& programs = {});
    // Programs joined the call: their playback and microphone are recorded too (a program that
    // left stays in the call).
    void SetPrograms(const DesktopPrograms& programs);
    // Stops capturing (what was delivered stays queued for the recording).
    void End();
    bool IsCapturing() const { return m_source && m_source->IsStarted(); }
    const PulseSource* Source() const { return m_source.get(); }

private:
    void Deliver(RecordSide from, const std::uint8_t* blocks, int bytes); // sound server's thread

    AudioCapture& m_capture;
    const Settings& m_profile;
    PulseTimings m_timings;
    DesktopPrograms m_programs;
    std::unique_ptr<PulseSource> m_source;
    LevelMeter m_ownMeter;    // sound server's thread
    LevelMeter m_remoteMeter; // sound server's thread
};

#pragma once
// What the capture object asks of the call link above it. The link implements it; the capture
// is handed one by whoever builds both.
#include <cstdint>

class IAudioRerequester {
public:
    virtual ~IAudioRerequester() = default;
    // A connection of a receive thread closed: the call's audio is requested again. Called from
    // the receive threads.
    virtual void RerequestAudio() = 0;
    // The ports the audio servers listen on, for the audio requests (user-interface thread).
    virtual void SetAudioPorts(std::uint16_t own, std::uint16_t remote) = 0;
};

#pragma once
// The capture object: the two stream servers Skype sends a call's audio to (own side, the
// user's microphone, on 38377; remote side, Skype's sound output, on 38376), their receive
// threads, the recording state that decides whether received audio is queued, and the mixer
// that turns it into the recording's MP3 file.
//
// Life of the object (user-interface thread):
//   AudioCapture(config, link) -> connect to Levels() -> StartServers()
//   ... recordings ...
//   Shutdown() or destruction (servers closed, threads joined, mixer destroyed)
//
// One recording, as the recording controller drives it:
//   StartRecording(path without extension, output rate, bit rate, mode)  -- opens path + ".mp3"
//   SetSide(sides recorded)            -- here and in the mixer, before any block is queued
//   SetRecordingState(Recording)       -- from now on received blocks are queued
//   SetRecordingState(Paused / Resumed) -- pause drops the call's audio until resumed
//   StopRecording()                    -- the mixer writes what is queued, the file is closed,
//                                         the state becomes Stopped
//
// Each receive thread reports its side's level (0..512) through Levels() on every sixth read, and asks the link it was given to request the call's audio again whenever
// one of its connections closes.
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/AudioConstants.h"
#include "audio/AudioLevels.h"
#include "audio/AudioMixer.h"
#include "audio/AudioResult.h"
#include "audio/AudioRerequester.h"
#include "audio/LevelMeter.h"
#include "audio/StreamServer.h"

struct CaptureConfig {
    std::uint16_t ownPort = kOwnSidePort;       // 0: any free port (tests)
    std::uint16_t remotePort = kRemoteSidePort; // 0: any free port (tests)
    QString address = QString::fromLatin1(kListenAddress);
    MixerTimings mixer{}; // the pace of the capture's mixer
};

class AudioCapture {
public:
    // The capture owns its mixer. The link (none: no one) is asked for the call's audio again
    // and told the ports listened on; it must outlive the capture.
    explicit AudioCapture(const CaptureConfig& config = {}, IAudioRerequester* link = nullptr);
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // The level meters' readings of both sides, from the receive threads and whatever else
    // queues blocks (QueueBlocks does not report levels: its callers do). Connect before
    // StartServers, queued.
    AudioLevels& Levels() { return m_levels; }

    // Starts the own-side server, then the remote-side server. A server whose port cannot be
    // opened listens on a free port of the same address instead; only when that fails too is
    // the port reported in a message box naming it (the other server still starts). The Skype
    // link is told the ports listened on, and told the fixed ports again at Shutdown.
    void StartServers();
    bool StartOwnServer();
    bool StartRemoteServer();

    // Starts the recording's MP3 output at path + ".mp3" (output rate in Hz, 0 lets the encoder
    // choose; bit rate in kbps). Does nothing (Busy) while a recording is Recording, Paused or
    // Resumed, nor after Shutdown (ShutDown). A path that does not fit kMaxRecordingPath units
    // with ".mp3" and its terminator is refused (PathTooLong), never cut. Otherwise the mixer's
    // answer (see AudioMixer::Start).
    AudioResult StartRecording(const QString& pathWithoutExtension, std::uint32_t outRate, std::uint32_t kbps,
                               ChannelMode mode);
    // Ends the recording: the mixer drains and closes the file, then the state becomes Stopped.
    // With endAt the file ends at that position of the mixer's time line (see AudioMixer::Stop).
    void StopRecording(std::int64_t endAt = -1);

    // Paused holds the mixer's clock (the paused stretch is no gap in the call's audio) until
    // the recording is Resumed.
    void SetRecordingState(RecordingState state);
    RecordingState GetRecordingState() const { return m_state; }
    // The sides recorded; also set in the mixer.
    void SetSide(RecordSide side);
    RecordSide Side() const { return m_side; }

    // Queues whole 320-byte blocks of one side (Own or Remote) as the receive threads do, when
    // the recording state and side selection take them. For a call source other than the stream
    // servers (the desktop's sound server); called on that source's thread.
    void QueueBlocks(RecordSide from, const std::uint8_t* blocks, int bytes);

    // Closes both servers, joins their receive threads and destroys the mixer (closing an open
    // file). Called by the destructor too; later calls do nothing.
    void Shutdown();

    // Called by a receive thread when a connection closes. The default asks the link given at
    // construction to request the call's audio again. Set it before StartServers.
    void SetRerequestAudioHook(std::function<void()> hook);

    AudioMixer* Mixer() const { return m_mixer.get(); }
    StreamServer& OwnServer() { return m_own.server; }
    StreamServer& RemoteServer() { return m_remote.server; }
    bool OwnServerStarted() const { return m_own.started; }
    bool RemoteServerStarted() const { return m_remote.started; }
    // True while the side's receive thread runs.
    bool OwnThreadRunning() const { return m_own.threadRunning; }
    bool RemoteThreadRunning() const { return m_remote.threadRunning; }
    // Whole 320-byte blocks each side has received since construction, queued or not.
    std::uint64_t OwnBlocksReceived() const { return m_own.blocksReceived.load(std::memory_order_relaxed); }
    std::uint64_t RemoteBlocksReceived() const { return m_remote.blocksReceived.load(std::memory_order_relaxed); }
    // The ports the servers listen on (0 when not listening).
    std::uint16_t OwnPort() const { return m_own.server.LocalPort(); }
    std::uint16_t RemotePort() const { return m_remote.server.LocalPort(); }

private:
    // One side: its server, receive thread and level meter.
    class SideReceiver : public IStreamReceiver {
    public:
        SideReceiver(AudioCapture& owner, RecordSide which, std::uint16_t port);
        void OnRead(const std::uint8_t* data, int n, const std::uint8_t* blocks, int blockBytes) override;
        void OnConnectionClosed() override;
        void OnReceiveThreadEnd() override;

        AudioCapture& owner;
        const RecordSide which; // Own or Remote
        const std::uint16_t port;
        StreamServer server;
        std::thread thread;
        std::atomic<bool> started{false};
        std::atomic<bool> threadRunning{false};
        LevelMeter meter; // receive thread only
        std::atomic<std::uint64_t> blocksReceived{0};
    };

    bool StartServer(SideReceiver& side);
    void AnnouncePorts();
    void StopServer(SideReceiver& side);
    bool Queueing(RecordSide from) const;

    std::uint32_t m_address = 0; // network byte order
    SideReceiver m_own;
    SideReceiver m_remote;
    std::atomic<RecordingState> m_state{RecordingState::Idle};
    std::atomic<RecordSide> m_side{RecordSide::Both};
    AudioLevels m_levels;
    IAudioRerequester* m_link = nullptr;
    std::unique_ptr<AudioMixer> m_mixer;
    bool m_shutDown = false;
    std::mutex m_hookLock;
    std::function<void()> m_rerequestAudio;
};

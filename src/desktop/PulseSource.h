#pragma once
// The desktop's sound server as a call source: two record streams on libpulse's threaded
// mainloop, one on the microphone (the own side) and one on the monitor of the speakers (the
// remote side), both asked for 16000 Hz mono signed 16-bit. Whole 320-byte blocks go to the
// block sink on the mainloop's thread, the way the stream servers' receive threads hand theirs on.
//
// The remote side records the monitor of a sink named outright, never "@DEFAULT_MONITOR@" (which
// PipeWire's PulseAudio service does not resolve for a stream that must not move): with no
// output chosen, the server is asked for its default sink, and when the default changes during
// a call, the remote side moves to the new default's monitor at once.
//
// Faults: when the server goes away, or a device is unplugged so that its stream ends, the
// source tries again every reconnect period, on the default device, until it is back. Meanwhile
// the side that is missing delivers nothing (the mixer writes silence for it).
//
// Kestrel's own playback (the history player) is never recorded: while the player's stream
// (Mp3Playback::IsOwnStream) plays on the server, the remote side delivers silence in place of
// the monitor's audio.
//
// Start and Stop are called on one thread (the user-interface thread); they take the mainloop
// lock only for short steps and never wait for the server to answer.
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "desktop/DesktopConstants.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;

// The devices to record; an empty name is the server's default.
struct PulseDevices {
    QString input;  // a source for the own side
    QString output; // a sink whose monitor is the remote side
};

struct PulseTimings {
    int reconnectMs = kDesktopReconnectMs;
};

class PulseSource {
public:
    // from: Own for the microphone side, Remote for the speakers' monitor. blocks holds bytes (a
    // multiple of 320) and is valid during the call only.
    using BlockSink = std::function<void(RecordSide from, const std::uint8_t* blocks, int bytes)>;

    explicit PulseSource(BlockSink sink, PulseTimings timings = {});
    ~PulseSource();
    PulseSource(const PulseSource&) = delete;
    PulseSource& operator=(const PulseSource&) = delete;

    // Starts the mainloop thread and the connection. False when the thread cannot be started;
    // a server that is not there yet is tried again every reconnect period.
    bool Start(const PulseDevices& devices);
    // Ends both streams and the connection and stops the thread.
    void Stop();
    bool IsStarted() const { return m_loop != nullptr; }

    // True while the connection to the server is up.
    bool IsConnected() const { return m_connected; }
    // True while the side's record stream is up.
    bool OwnStreamReady() const { return m_ownReady; }
    bool RemoteStreamReady() const { return m_remoteReady; }
    // True while a playback stream of this process plays (the remote side is silenced).
    bool OwnPlaybackActive() const { return m_ownPlayback; }
    // Connections made since Start (the first included).
    int Connections() const { return m_connections; }
    // The source the remote side records (a sink's monitor); empty while it has none.
    QString RemoteDevice() const;

private:
    struct Side {
        PulseSource* owner = nullptr;
        RecordSide which = RecordSide::Own; // Own or Remote
        pa_stream* stream = nullptr;
        std::vector<std::uint8_t> pending; // the start of an incomplete block
        pa_time_event* retry = nullptr;

        bool IsOwn() const { return which == RecordSide::Own; }
    };

    void Connect(); // mainloop thread (or before it runs)
    void ScheduleConnect();
    void OpenStream(Side& side);
    void ConnectStream(Side& side, const QByteArray& device);
    void QueryDefaultSink();
    void DefaultSinkIs(const QByteArray& sink);
    void CloseStream(Side& side);
    void ScheduleStream(Side& side);
    void Read(Side& side, std::size_t bytes);
    void QueryOwnPlayback();
    void CloseAll();

    static void OnContextState(pa_context* c, void* self);
    static void OnStreamState(pa_stream* s, void* side);
    static void OnStreamRead(pa_stream* s, std::size_t bytes, void* side);
    static void OnServerEvent(pa_context* c, int type, std::uint32_t index, void* self);

    BlockSink m_sink;
    PulseTimings m_timings;
    PulseDevices m_devices;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_reconnect = nullptr;
    Side m_own;
    Side m_remote;
    bool m_stopping = false;   // mainloop lock
    QByteArray m_remoteDevice; // mainloop lock: what the remote stream records
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_ownReady{false};
    std::atomic<bool> m_remoteReady{false};
    std::atomic<bool> m_ownPlayback{false};
    std::atomic<int> m_connections{0};
};

#pragma once
// The desktop's sound server as a call source: record streams on libpulse's threaded mainloop,
// all asked for 16000 Hz mono signed 16-bit. Whole 320-byte blocks go to the block sink on the
// mainloop's thread, the way the stream servers' receive threads hand theirs on.
//
// The own side records one source: the one the call's programs capture from, as soon as one of
// their capture streams is seen linked to a microphone (and wherever that stream moves), else the
// microphone chosen, else the server's default source (following a change of the default). A
// monitor the server falls back to once its microphone is gone is never taken: while the default
// is no microphone, the own side records the first microphone the server has, or waits for one.
//
// The remote side, for a call of known programs, is their own playback: every playback stream
// (sink input) of the same program (DesktopProgram's SameProgram) is recorded on its own, with a
// record stream on its sink's monitor tied to that one stream (pa_stream_set_monitor_stream).
// Streams are followed as they appear, move to another sink (the server ends the tied record
// stream; it is opened again on the new sink's monitor) and end; the streams of each moment are
// summed. Both sides then go through a CallTimeline, so the remote side delivers silence while
// the program plays nothing and the two sides stay in step.
//
// For a call started by hand with no program known, or when the whole output is asked for, the
// remote side is the monitor of a sink named outright, never "@DEFAULT_MONITOR@" (which
// PipeWire's PulseAudio service does not resolve for a stream that must not move): with no
// output chosen, the server is asked for its default sink, and when the default changes during
// a call, the remote side moves to the new default's monitor at once. Each side then hands on
// its blocks as they come.
//
// Faults: when the server goes away, or a device is unplugged so that its stream ends, the
// source tries again every reconnect period, on the default device, until it is back. Meanwhile
// the side that is missing delivers nothing (the mixer writes silence for it).
//
// Kestrel's own playback (the history player) is never recorded: while the player's stream
// (Mp3Playback::IsOwnStream) plays on the server, the remote side delivers silence in place of
// the monitor's audio; no stream of this process is a program's playback.
//
// Start and Stop are called on one thread (the user-interface thread); they take the mainloop
// lock only for short steps and never wait for the server to answer.
#include <QString>

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "desktop/CallTimeline.h"
#include "desktop/DesktopConstants.h"
#include "desktop/DesktopProgram.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_sink_input_info;
struct pa_proplist;

// The devices to record; an empty name is the server's default.
struct PulseDevices {
    QString input;  // a source for the own side, until the programs' own is seen
    QString output; // a sink whose monitor is the remote side when it records the whole output
    // The remote side records everything the output plays, also for a call of known programs.
    bool wholeOutput = false;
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

    // Starts the mainloop thread and the connection for a call of these programs (none: a call
    // started by hand). False when the thread cannot be started; a server that is not there yet
    // is tried again every reconnect period.
    bool Start(const PulseDevices& devices, const DesktopPrograms& programs = {});
    // The call's programs changed (one joined): their playback and microphone are followed too.
    void SetPrograms(const DesktopPrograms& programs);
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
    // The source the remote side records (a sink's monitor); empty while it has none, and when it
    // records the programs' playback streams.
    QString RemoteDevice() const;
    // The remote side is the programs' playback streams (not a whole monitor).
    bool RecordsPrograms() const { return m_byProgram; }
    // The programs' playback streams being recorded now.
    int PlaybackStreams() const { return m_playbackStreams; }
    // The source the own side records; empty while it has none.
    QString OwnDevice() const;

private:
    struct Side {
        PulseSource* owner = nullptr;
        RecordSide which = RecordSide::Own; // Own or Remote
        pa_stream* stream = nullptr;
        std::vector<std::uint8_t> pending; // the start of an incomplete block
        pa_time_event* retry = nullptr;

        bool IsOwn() const { return which == RecordSide::Own; }
    };

    // One playback stream of the programs, recorded on its own.
    struct Tap {
        PulseSource* owner = nullptr;
        std::uint32_t input = 0; // the sink input
        std::uint32_t sink = 0;  // the sink it plays on
        pa_stream* stream = nullptr;
        bool ready = false;
        std::vector<std::uint8_t> pending; // half a sample
    };

    void Connect(); // mainloop thread (or before it runs)
    void ScheduleConnect();
    void OpenStream(Side& side);
    void ConnectStream(Side& side, const QByteArray& device);
    QByteArray OwnChoice() const;
    bool FollowsDefaults() const;
    void QueryDefaults();
    void DefaultsAre(const QByteArray& sink, const QByteArray& source);
    void AskDefaultMicrophone(const QByteArray& source);
    void TakeFirstMicrophone();
    void Reopen(Side& side, const QByteArray& device);
    void CloseStream(Side& side);
    QString DeviceOf(const Side& side) const;
    void ScheduleStream(Side& side);
    void QueryOwnPlayback();
    void CloseAll();
    void CloseTaps();

    // The programs' playback and microphone (a call of known programs).
    bool IsProgramStream(const pa_proplist* props) const;
    void ListPlayback();
    void LookAtPlayback(std::uint32_t input);
    void PlaybackIs(const pa_sink_input_info& info);
    void AskMonitor(std::uint32_t sink);
    void MonitorIs(std::uint32_t sink, const char* monitor);
    void OpenTap(Tap& tap, const char* monitor);
    void CloseTap(std::uint32_t input);
    void UpdateRemoteReady();
    void FindProgramSource();
    void FindProgramSourceSoon();
    void SurveyEnded();
    void ProgramSourceIs(const QByteArray& source);
    void Pump();
    void FlushTimeline();
    void Hand(long samples);

    static void OnContextState(pa_context* c, void* self);
    static void OnStreamState(pa_stream* s, void* side);
    static void OnStreamRead(pa_stream* s, std::size_t bytes, void* side);
    static void OnTapState(pa_stream* s, void* tap);
    static void OnTapRead(pa_stream* s, std::size_t bytes, void* tap);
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
    QByteArray m_ownDevice;    // mainloop lock: what the own stream records

    // A call of known programs (mainloop lock).
    bool m_byProgram = false; // the remote side is their playback streams; set by Start
    DesktopPrograms m_programs;
    QByteArray m_programSource;                           // the source they capture from, once seen
    std::map<std::uint32_t, std::unique_ptr<Tap>> m_taps; // by sink input
    bool m_playbackListed = false;                        // the streams there at the connection are known
    bool m_surveying = false;                             // the programs' capture streams are being looked at
    bool m_surveyAgain = false;                           // and must be looked at again after that
    std::map<std::uint32_t, bool> m_surveySources;        // source index -> is a monitor, while surveying
    std::map<std::uint32_t, QByteArray> m_surveyNames;    // source index -> name, while surveying
    int m_surveyRank = -1;                                // the best capture stream found so far
    QByteArray m_surveyFound;
    pa_time_event* m_resurvey = nullptr; // one more look once a moved capture stream is linked
    std::unique_ptr<CallTimeline> m_timeline;
    std::vector<std::int16_t> m_ownOut, m_remoteOut; // blocks on their way to the sink
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_ownReady{false};
    std::atomic<bool> m_remoteReady{false};
    std::atomic<bool> m_ownPlayback{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_playbackStreams{0};
};

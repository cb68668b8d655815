/*
 * Records the two sides of a call from the desktop sound server on a threaded PulseAudio mainloop:
 * the own side from a microphone, the remote side either from the monitor of an output device or,
 * when call programs are known, from one tap per playback stream of those programs. Start, Stop,
 * SetPrograms and the device getters run on the caller's thread and take the mainloop lock;
 * everything else runs as server callbacks on the mainloop thread, sharing the Side, Tap, survey
 * and timer fields. Read audio goes to the block sink in whole blocks, or in by-program mode
 * through a CallTimeline that hands both sides on in equal byte counts. A lost server, stream or
 * device is met with timed retries, with following the server's defaults, and with a survey that
 * moves the own side to the microphone the call programs record from.
 */
#include "desktop/PulseSource.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/Mp3Playback.h"
#include "desktop/DesktopLog.h"
#include "desktop/PulseCommon.h"

namespace {

// Two bytes per sample value; Drain's callers and Hand turn byte counts into samples by halving or
// doubling on that basis.
const pa_sample_spec kFormat = {PA_SAMPLE_S16LE, kInputSampleRate, kDesktopChannels};

// Steady clock, so timeline stamps only move forward whatever happens to the wall clock.
CallTimeline::Micros NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A default the server names while it has none yet (PipeWire's service then says
// "@DEFAULT_SINK@" or "@DEFAULT_SOURCE@").
bool IsDevice(const QByteArray& name) { return !name.isEmpty() && !name.startsWith('@'); }

// A key the property list lacks gives an empty array, which the callers then treat as an empty
// name.
QByteArray Prop(const pa_proplist* props, const char* key)
{
    const char* value = pa_proplist_gets(props, key);
    return value ? QByteArray(value) : QByteArray();
}

// Appends everything the record stream s holds to pending; a hole in the stream, or all of it when
// silence is asked for, as zeros. False when the stream cannot be read.
bool Drain(pa_stream* s, std::vector<std::uint8_t>& pending, bool silence)
{
    // Each peek yields one fragment; audio null with n above zero is a hole of n bytes. A peek
    // that fails, or yields nothing while data is said to be readable, ends the drain with false
    // and the read callbacks hand on nothing this time.
    const void* audio = nullptr;
    std::size_t n = 0;
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &audio, &n) < 0 || n == 0)
            return false;
        // Example: pending holds 100 bytes and a 640-byte fragment arrives; pending grows to 740
        // and the fragment lands at offset 100, behind the leftover bytes of earlier reads.
        const std::size_t at = pending.size();
        pending.resize(at + n);
        if (!audio || silence)
            std::memset(pending.data() + at, 0, n);
        else
            std::memcpy(pending.data() + at, audio, n);
        // Releases the fragment just peeked; without it the readable size would not shrink and the
        // loop would not end.
        pa_stream_drop(s);
    }
    return true;
}

// A program is known by its application name and process binary as the stream announces them; the
// third member is left default.
DesktopProgram ProgramOf(const pa_proplist* props)
{
    return {QString::fromUtf8(Prop(props, PA_PROP_APPLICATION_NAME)),
            QString::fromUtf8(Prop(props, PA_PROP_APPLICATION_PROCESS_BINARY)),
            {}};
}

} // namespace

// Each Side carries a back pointer and its role because the stream and timer callbacks receive
// only the Side as their data.
PulseSource::PulseSource(BlockSink sink, PulseTimings timings) : m_sink(std::move(sink)), m_timings(timings)
{
    m_own.owner = this;
    m_own.which = RecordSide::Own;
    m_remote.owner = this;
    m_remote.which = RecordSide::Remote;
}

// Stopping here stops the mainloop thread, so no callback reaches this object once it is gone.
PulseSource::~PulseSource() { Stop(); }

// A second Start while running returns true at once and keeps the devices and programs of the
// first.
bool PulseSource::Start(const PulseDevices& devices, const DesktopPrograms& programs)
{
    if (m_loop)
        return true;
    m_devices = devices;
    m_programs = programs;
    // A program with neither name nor binary cannot be told by its streams.
    m_byProgram = !devices.wholeOutput && std::any_of(programs.begin(), programs.end(),
                                                      [](const DesktopProgram& p) { return !p.Label().isEmpty(); });
    // A program's microphone the watcher has seen already is the own side from the start.
    m_programSource.clear();
    // The first program with a known source wins; later ones are left to the survey.
    for (const DesktopProgram& program : programs)
        if (m_programSource.isEmpty() && !program.source.isEmpty())
            m_programSource = program.source.toUtf8();
    // The timeline exists only in by-program mode and counts from this moment; OnStreamRead and
    // OnTapRead feed it only when it exists.
    m_timeline = m_byProgram ? std::make_unique<CallTimeline>(NowMicros()) : nullptr;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    // Reset before the thread runs, so a Start after Stop does not inherit the stopping flag that
    // makes every retry give up.
    m_stopping = false;
    m_connections = 0;
    pa_threaded_mainloop_lock(m_loop);
    // Called under the lock as all mainloop-side code expects; the callbacks it registers only run
    // once the thread starts below.
    Connect();
    pa_threaded_mainloop_unlock(m_loop);
    // On failure the context made by Connect is torn down and the loop freed, leaving m_loop null
    // so a later Start can try again.
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_lock(m_loop);
        CloseAll();
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        return false;
    }
    return true;
}

void PulseSource::Stop()
{
    if (!m_loop)
        return;
    // Setting m_stopping under the lock makes every timer and answer that comes after it give up
    // instead of opening streams or reconnecting.
    pa_threaded_mainloop_lock(m_loop);
    m_stopping = true;
    // What came of both sides goes on to the recording.
    FlushTimeline();
    CloseAll();
    pa_threaded_mainloop_unlock(m_loop);
    // The thread only waits for events of its own; it ends at once.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    // Reset only after the thread is freed, so no read callback can still touch the timeline.
    m_timeline.reset();
}

// The by-program mode chosen in Start stays; the new programs are used at once if the context is
// ready, otherwise at its next READY.
void PulseSource::SetPrograms(const DesktopPrograms& programs)
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_programs = programs;
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        if (m_byProgram)
            ListPlayback();
        FindProgramSource();
    }
    pa_threaded_mainloop_unlock(m_loop);
}

// Timers are freed before the streams and context they use, and the context's callbacks are
// removed before the disconnect so that the resulting state change does not come back into
// OnContextState and schedule a reconnect.
void PulseSource::CloseAll()
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    for (Side* side : {&m_own, &m_remote}) {
        if (side->retry) {
            api->time_free(side->retry);
            side->retry = nullptr;
        }
        CloseStream(*side);
    }
    CloseTaps();
    if (m_resurvey) {
        api->time_free(m_resurvey);
        m_resurvey = nullptr;
    }
    if (m_reconnect) {
        api->time_free(m_reconnect);
        m_reconnect = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_connected = false;
    m_ownPlayback = false;
}

void PulseSource::Connect()
{
    // With no context the attempt is repeated after the reconnect period.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    m_context = pulse::NewContext(api);
    if (!m_context) {
        ScheduleConnect();
        return;
    }
    // Counts connection attempts that got as far as a context.
    ++m_connections;
    pa_context_set_state_callback(m_context, &PulseSource::OnContextState, this);
    // Never spawn a server of our own: the desktop's is the one the calls go through.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && m_context) {
        // (A failure the state callback has already seen to leaves no context here.)
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        // Unref frees the failed context; the next try comes from the reconnect timer.
        pa_context_unref(m_context);
        m_context = nullptr;
        ScheduleConnect();
    }
}

void PulseSource::ScheduleConnect()
{
    // At most one reconnect timer at a time, and none once stopping.
    if (m_stopping || m_reconnect)
        return;
    m_reconnect = pulse::After(
        pa_threaded_mainloop_get_api(m_loop), m_timings.reconnectMs,
        [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* data) {
            auto* self = static_cast<PulseSource*>(data);
            // The timer frees itself and clears the field before Connect, so a failing Connect can
            // schedule the next try.
            api->time_free(e);
            self->m_reconnect = nullptr;
            // A context that appeared meanwhile, or a Stop, makes the timer do nothing.
            if (!self->m_stopping && !self->m_context)
                self->Connect();
        },
        this);
}

void PulseSource::OnContextState(pa_context* c, void* data)
{
    auto* self = static_cast<PulseSource*>(data);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        qCInfo(lcDesktop) << "connected to the sound server" << pa_context_get_server(c);
        // Marks that a connection succeeded, so a later failure is logged as the server going away
        // rather than as a failed attempt.
        self->m_connected = true;
        // The subscription is set up before the first queries, so changes that come after those
        // answers are still seen.
        pa_context_set_subscribe_callback(
            c,
            [](pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* source) {
                OnServerEvent(context, static_cast<int>(type), index, source);
            },
            self);
        // The operation is dropped at once; its result is not awaited.
        pa_operation_unref(pa_context_subscribe(
            c,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER |
                                                PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SOURCE),
            nullptr, nullptr));
        self->OpenStream(self->m_own);
        // In by-program mode the remote side is the taps on the programs' playback streams;
        // otherwise it is the monitor stream, and the own-playback flag is read first so the
        // remote side knows whether to record silence.
        if (self->m_byProgram) {
            self->ListPlayback();
        } else {
            self->QueryOwnPlayback();
            self->OpenStream(self->m_remote);
        }
        // Run in both modes, so a program's capture stream already open moves the own side to its
        // microphone.
        self->FindProgramSource();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        // The server went away: both streams with it; a new connection is tried later.
        if (self->m_connected)
            qCWarning(lcDesktop) << "the sound server went away (" << pa_strerror(pa_context_errno(c))
                                 << "); the recording goes on with silence until it is back";
        // The same teardown as CloseAll, but without disconnecting the dead context and without
        // touching m_stopping, then a reconnect is scheduled.
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(self->m_loop);
        for (Side* side : {&self->m_own, &self->m_remote}) {
            if (side->retry) {
                api->time_free(side->retry);
                side->retry = nullptr;
            }
            self->CloseStream(*side);
        }
        self->CloseTaps();
        // Answers of the dead context are ignored by the c != m_context checks, so a survey in
        // flight would never call SurveyEnded; the flags are cleared here instead.
        self->m_surveying = self->m_surveyAgain = false;
        if (self->m_resurvey) {
            api->time_free(self->m_resurvey);
            self->m_resurvey = nullptr;
        }
        // Callbacks removed before unref, so nothing of the dead context calls back into this
        // object.
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        pa_context_unref(c);
        self->m_context = nullptr;
        self->m_connected = false;
        self->m_ownPlayback = false;
        self->ScheduleConnect();
        break;
    }
    default:
        break;
    }
}

void PulseSource::OpenStream(Side& side)
{
    // Does nothing while the side already has a stream, with no context, or while stopping.
    if (!m_context || side.stream || m_stopping)
        return;
    // The chosen device first (the programs' own microphone for the own side); once it is gone,
    // the default one.
    const QByteArray chosen = side.IsOwn() ? OwnChoice() : m_devices.output.toUtf8();
    // The remote choice is the configured output plus ".monitor": output "out" is recorded from
    // "out.monitor".
    qCDebug(lcDesktop) << "opening the" << (side.IsOwn() ? "own" : "remote") << "side on"
                       << (chosen.isEmpty() ? "the default" : chosen.constData());
    // An empty choice means following the server's defaults; DefaultsAre opens the stream once the
    // answer comes.
    if (chosen.isEmpty())
        QueryDefaults(); // the stream opens on the answer
    else
        ConnectStream(side, side.IsOwn() ? chosen : chosen + ".monitor");
}

// The programs' microphone takes priority over the configured input; empty means the own side
// follows the default.
QByteArray PulseSource::OwnChoice() const
{
    return m_programSource.isEmpty() ? m_devices.input.toUtf8() : m_programSource;
}

bool PulseSource::FollowsDefaults() const
{
    // The remote side only counts outside by-program mode, since in that mode the taps stand in
    // for a monitor stream.
    return OwnChoice().isEmpty() || (!m_byProgram && m_devices.output.isEmpty());
}

void PulseSource::ConnectStream(Side& side, const QByteArray& device)
{
    side.stream =
        pa_stream_new(m_context, side.IsOwn() ? kDesktopOwnStreamName : kDesktopRemoteStreamName, &kFormat, nullptr);
    // A failed stream creation is retried after the reconnect period.
    if (!side.stream) {
        ScheduleStream(side);
        return;
    }
    // Cleared so leftover bytes of a previous stream do not join the new one's audio.
    side.pending.clear();
    (side.IsOwn() ? m_ownDevice : m_remoteDevice) = device;
    // Both callbacks get the Side, whose owner leads back to this object.
    pa_stream_set_state_callback(side.stream, &PulseSource::OnStreamState, &side);
    pa_stream_set_read_callback(side.stream, &PulseSource::OnStreamRead, &side);
    pa_buffer_attr attr{};
    // The all-ones maxlength asks the server for its default; with ADJUST_LATENCY the server sizes
    // its latency to fragsize.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = kDesktopFragmentBytes;
    // With DONT_MOVE the server does not move the stream when its device goes; the stream fails
    // instead and OnStreamState falls back to the default.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    // An empty device is passed as null, which records from the server's default source.
    if (pa_stream_connect_record(side.stream, device.isEmpty() ? nullptr : device.constData(), &attr, flags) < 0) {
        CloseStream(side);
        ScheduleStream(side);
    }
}

void PulseSource::QueryDefaults()
{
    if (!m_context)
        return;
    // Every change is asked about: the answers come in order, the last one is the default now.
    pa_operation* op = pa_context_get_server_info(
        m_context,
        [](pa_context* c, const pa_server_info* info, void* data) {
            auto* self = static_cast<PulseSource*>(data);
            // Answers of an earlier context are dropped, since the streams they would open belong
            // to the current one.
            if (c != self->m_context)
                return;
            // A missing answer or name becomes an empty array, which IsDevice treats as no device.
            self->DefaultsAre(info && info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray(),
                              info && info->default_source_name ? QByteArray(info->default_source_name) : QByteArray());
        },
        this);
    if (op)
        pa_operation_unref(op);
}

void PulseSource::DefaultsAre(const QByteArray& sink, const QByteArray& source)
{
    if (m_stopping)
        return;
    qCDebug(lcDesktop) << "the defaults are" << sink.constData() << "and" << source.constData() << "; the own side has"
                       << (m_own.stream ? m_ownDevice.constData() : "no stream");
    // A server with no default yet names none: the own side takes a microphone the server has,
    // and the remote side waits for a default, told by the server's change event.
    if (OwnChoice().isEmpty()) {
        // An existing own stream is kept when the server names no default source.
        if (!IsDevice(source)) {
            if (!m_own.stream)
                TakeFirstMicrophone();
        } else if (!m_own.stream || source != m_ownDevice) {
            AskDefaultMicrophone(source);
        }
    }
    // The remote side only follows the default sink outside by-program mode and with no configured
    // output.
    if (m_byProgram || !m_devices.output.isEmpty())
        return;
    // With no default sink yet, a missing remote stream is retried after the reconnect period; an
    // existing one is kept.
    if (!IsDevice(sink)) {
        if (!m_remote.stream)
            ScheduleStream(m_remote);
        return;
    }
    const QByteArray monitor = sink + ".monitor";
    // Example: the remote side records "out.monitor" and the default sink is still "out": nothing
    // changes; once the default is "hdmi", the side reopens on "hdmi.monitor".
    if (m_remote.stream && monitor == m_remoteDevice)
        return;
    if (m_remote.stream)
        qCInfo(lcDesktop) << "the default output is now" << sink.constData() << "; the remote side follows it";
    Reopen(m_remote, monitor);
}

void PulseSource::AskDefaultMicrophone(const QByteArray& source)
{
    pa_operation* op = pa_context_get_source_info_by_name(
        m_context, source.constData(),
        [](pa_context* c, const pa_source_info* info, int eol, void* data) {
            // An eol above zero is the end-of-list call; an error (eol below zero) goes on and is
            // treated as no microphone.
            auto* self = static_cast<PulseSource*>(data);
            // Also dropped when a chosen microphone appeared while the answer was on its way,
            // since the own side then no longer follows the default.
            if (c != self->m_context || eol > 0 || self->m_stopping || !self->OwnChoice().isEmpty())
                return;
            // A monitor the server makes the default once the last microphone is gone would
            // put the far side on the own side: the own side waits for a microphone instead,
            // asking again every reconnect period (the default may change before it is told).
            const bool microphone = !eol && info && info->name && info->monitor_of_sink == PA_INVALID_INDEX;
            qCDebug(lcDesktop) << "the default source" << (info && info->name ? info->name : "(unknown)")
                               << (microphone ? "is a microphone" : "is no microphone");
            if (!microphone) {
                if (!self->m_own.stream)
                    self->TakeFirstMicrophone();
                return;
            }
            const QByteArray name(info->name);
            // Already recording that microphone: the stream is left as it is.
            if (self->m_own.stream && name == self->m_ownDevice)
                return;
            if (self->m_own.stream)
                qCInfo(lcDesktop) << "the default microphone is now" << info->name << "; the own side follows it";
            self->Reopen(self->m_own, name);
        },
        this);
    if (op)
        pa_operation_unref(op);
}

void PulseSource::TakeFirstMicrophone()
{
    // While the server names no microphone as its default (PipeWire's service may go on naming
    // the monitor it fell back to long after a microphone is plugged in again), the own side
    // records the first microphone the server lists; a default microphone named later is taken
    // then. With none, it waits and asks again every reconnect period.
    struct Search {
        // The search lives on the heap because it must outlive this call until the end-of-list
        // callback.
        PulseSource* self;
        QByteArray first;
    };
    if (!m_context)
        return;
    // Freed in the end-of-list callback, or below at once if the operation could not be started.
    auto* search = new Search{this, {}};
    pa_operation* op = pa_context_get_source_info_list(
        m_context,
        [](pa_context* c, const pa_source_info* info, int eol, void* data) {
            auto* searched = static_cast<Search*>(data);
            if (!eol) {
                // Only the first source that is no monitor is kept; later ones are skipped.
                if (searched->first.isEmpty() && info && info->name && info->monitor_of_sink == PA_INVALID_INDEX)
                    searched->first = info->name;
                return;
            }
            PulseSource* self = searched->self;
            // A failed listing (eol below zero) counts as no microphone found.
            const QByteArray microphone = eol > 0 ? searched->first : QByteArray();
            delete searched;
            // The answer is dropped if the context changed, a stop began, a choice appeared or the
            // own side got a stream meanwhile.
            if (c != self->m_context || self->m_stopping || !self->OwnChoice().isEmpty() || self->m_own.stream)
                return;
            // With no microphone the own side tries again after the reconnect period.
            if (microphone.isEmpty()) {
                self->ScheduleStream(self->m_own);
                return;
            }
            qCInfo(lcDesktop) << "the server names no microphone as its default; the own side records"
                              << microphone.constData();
            self->Reopen(self->m_own, microphone);
        },
        search);
    if (op)
        pa_operation_unref(op);
    else
        delete search;
}

void PulseSource::Reopen(Side& side, const QByteArray& device)
{
    // The old stream ends and the new one opens in the same turn of the loop: the gap is the
    // new stream's start.
    CloseStream(side);
    // Cleared so a ConnectStream that fails can schedule a fresh retry instead of finding the old
    // timer there.
    if (side.retry) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(side.retry);
        side.retry = nullptr;
    }
    ConnectStream(side, device);
}

void PulseSource::OnServerEvent(pa_context*, int type, std::uint32_t index, void* data)
{
    auto* self = static_cast<PulseSource*>(data);
    // The facility bits tell what changed; the type bits, read only for sink inputs, tell whether
    // it was removed.
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SERVER:
        // A default may have changed.
        if (self->FollowsDefaults())
            self->QueryDefaults();
        break;
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        // Outside by-program mode a change in playback streams only matters for whether this
        // process's own playback is playing.
        if (!self->m_byProgram)
            self->QueryOwnPlayback();
        else if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
            self->CloseTap(index);
        else
            self->LookAtPlayback(index);
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE:
    case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
        // A program's capture stream may have opened or moved to another source (PipeWire links a
        // moved stream a moment after telling of the move: looked at again then).
        self->FindProgramSource();
        // Looked at now and again after kDesktopRelinkMs, counted from the last of a burst of such
        // events.
        self->FindProgramSourceSoon();
        break;
    default:
        break;
    }
}

QString PulseSource::RemoteDevice() const { return DeviceOf(m_remote); }

QString PulseSource::OwnDevice() const { return DeviceOf(m_own); }

QString PulseSource::DeviceOf(const Side& side) const
{
    // Called from the caller's thread; the lock keeps the mainloop thread from changing the stream
    // and device while they are read.
    if (!m_loop)
        return {};
    pa_threaded_mainloop_lock(m_loop);
    // Empty while the side has no stream, even if a device is chosen.
    const QString device = side.stream ? QString::fromUtf8(side.IsOwn() ? m_ownDevice : m_remoteDevice) : QString();
    pa_threaded_mainloop_unlock(m_loop);
    return device;
}

void PulseSource::CloseStream(Side& side)
{
    if (!side.stream)
        return;
    // Callbacks removed first so the disconnect does not run OnStreamState, which would clear the
    // chosen device and schedule a retry.
    pa_stream_set_state_callback(side.stream, nullptr, nullptr);
    pa_stream_set_read_callback(side.stream, nullptr, nullptr);
    // Only a stream that is connecting or connected is disconnected; one that failed or ended is
    // just released.
    if (pa_stream_get_state(side.stream) == PA_STREAM_READY || pa_stream_get_state(side.stream) == PA_STREAM_CREATING)
        pa_stream_disconnect(side.stream);
    pa_stream_unref(side.stream);
    // The device and ready flag are cleared with the stream, so DeviceOf and DefaultsAre see no
    // stream for this side.
    side.stream = nullptr;
    (side.IsOwn() ? m_ownDevice : m_remoteDevice).clear();
    (side.IsOwn() ? m_ownReady : m_remoteReady) = false;
}

void PulseSource::ScheduleStream(Side& side)
{
    // At most one retry per side, and none once stopping.
    if (m_stopping || side.retry)
        return;
    side.retry = pulse::After(
        pa_threaded_mainloop_get_api(m_loop), m_timings.reconnectMs,
        [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* data) {
            auto& waiting = *static_cast<Side*>(data);
            api->time_free(e);
            waiting.retry = nullptr;
            // OpenStream decides again at that moment which device to use, so a choice cleared
            // meanwhile leads to the default.
            waiting.owner->OpenStream(waiting);
        },
        &side);
}

void PulseSource::OnStreamState(pa_stream* s, void* data)
{
    auto& side = *static_cast<Side*>(data);
    PulseSource* self = side.owner;
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        qCDebug(lcDesktop) << "the" << (side.IsOwn() ? "own" : "remote") << "side records"
                           << pa_stream_get_device_name(s);
        (side.IsOwn() ? self->m_ownReady : self->m_remoteReady) = true;
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // The device was unplugged (or never there): the default device from now on.
        qCWarning(lcDesktop) << (side.IsOwn() ? "the microphone" : "the output device") << "stream ended ("
                             << pa_strerror(pa_context_errno(pa_stream_get_context(s)))
                             << "); the default device is used from now on";
        // (Until the programs' microphone is seen again, wherever their capture stream went.)
        if (side.IsOwn() && self->m_ownDevice == self->m_programSource)
            self->m_programSource.clear();
        // Closing the stream frees it here, inside its own state callback, before the chosen
        // device is cleared so OpenStream falls back to the default.
        self->CloseStream(side);
        (side.IsOwn() ? self->m_devices.input : self->m_devices.output).clear();
        // Only retried while the context is ready; a context that failed reopens both sides itself
        // at its next READY.
        if (self->m_context && pa_context_get_state(self->m_context) == PA_CONTEXT_READY)
            self->ScheduleStream(side);
        break;
    default:
        break;
    }
}

void PulseSource::OnStreamRead(pa_stream* s, std::size_t, void* data)
{
    auto& side = *static_cast<Side*>(data);
    // Kestrel's own playback on the remote side is silence.
    if (!Drain(s, side.pending, !side.IsOwn() && side.owner->m_ownPlayback))
        return;
    PulseSource* self = side.owner;
    // Only the own side reaches the timeline, since in by-program mode no remote stream is opened.
    if (self->m_timeline && side.IsOwn()) {
        // A call of known programs: the own side sets the time line, both sides leave together.
        const std::size_t samples = side.pending.size() / 2;
        // Example: 641 bytes pending give 320 samples; 640 bytes go to the timeline and are
        // erased, the odd byte waits for the next read.
        self->m_timeline->AddOwn(reinterpret_cast<const std::int16_t*>(side.pending.data()), long(samples),
                                 NowMicros());
        side.pending.erase(side.pending.begin(), side.pending.begin() + static_cast<std::ptrdiff_t>(2 * samples));
        // Each own read lets the timeline release what it can of both sides.
        self->Pump();
        return;
    }
    // Only whole blocks go to the sink: with pending at two and a half blocks, two are handed on
    // and the half waits.
    const std::size_t whole = side.pending.size() - side.pending.size() % kBlockBytes;
    if (whole == 0)
        return;
    if (side.owner->m_sink)
        side.owner->m_sink(side.which, side.pending.data(), static_cast<int>(whole));
    side.pending.erase(side.pending.begin(), side.pending.begin() + static_cast<std::ptrdiff_t>(whole));
}

void PulseSource::QueryOwnPlayback()
{
    if (!m_context)
        return;
    // Counts the playing streams of this process; the answer ends with eol.
    struct Count {
        // Counts the playing streams as one flag: any uncorked stream of this process's own
        // playback sets it.
        PulseSource* self;
        bool playing = false;
    };
    auto* count = new Count{this};
    pa_operation* op = pa_context_get_sink_input_info_list(
        m_context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
            auto* counted = static_cast<Count*>(data);
            if (eol) {
                // The flag is only set on a complete answer; on an error it keeps its last value.
                if (eol > 0)
                    counted->self->m_ownPlayback = counted->playing;
                // The count is freed at the end whatever the outcome, or below at once if the
                // operation could not be started.
                delete counted;
                return;
            }
            if (info && !info->corked && Mp3Playback::IsOwnStream(info->proplist))
                counted->playing = true;
        },
        count);
    if (op)
        pa_operation_unref(op);
    else
        delete count;
}

void PulseSource::CloseTaps()
{
    // CloseTap erases the entry, so the loop always takes the first one left until none remain.
    while (!m_taps.empty())
        CloseTap(m_taps.begin()->first);
    // The remote side is not ready again until a new listing of playback streams has ended.
    m_playbackListed = false;
    UpdateRemoteReady();
}

bool PulseSource::IsProgramStream(const pa_proplist* props) const
{
    // Streams of this process, and of the client named kDesktopClientName, are never program
    // streams, so the recorder never records itself.
    if (pulse::IsThisProcess(props))
        return false;
    const DesktopProgram program = ProgramOf(props);
    if (program.name == QLatin1String(kDesktopClientName))
        return false;
    for (const DesktopProgram& call : m_programs)
        if (SameProgram(call, program))
            return true;
    return false;
}

void PulseSource::ListPlayback()
{
    if (!m_context)
        return;
    pa_operation* op = pa_context_get_sink_input_info_list(
        m_context,
        [](pa_context* c, const pa_sink_input_info* info, int eol, void* data) {
            auto* self = static_cast<PulseSource*>(data);
            if (c != self->m_context)
                return;
            // Each playing stream goes to PlaybackIs; the end of the list, also an error end,
            // marks the listing done.
            if (!eol && info) {
                self->PlaybackIs(*info);
            } else if (eol) {
                self->m_playbackListed = true;
                self->UpdateRemoteReady();
            }
        },
        this);
    if (op)
        pa_operation_unref(op);
}

void PulseSource::LookAtPlayback(std::uint32_t input)
{
    if (!m_context)
        return;
    pa_operation* op = pa_context_get_sink_input_info(
        m_context, input,
        [](pa_context* c, const pa_sink_input_info* info, int eol, void* data) {
            auto* self = static_cast<PulseSource*>(data);
            // Answers of an earlier context, and the end or error call, are ignored.
            if (c == self->m_context && !eol && info)
                self->PlaybackIs(*info);
        },
        this);
    if (op)
        pa_operation_unref(op);
}

void PulseSource::PlaybackIs(const pa_sink_input_info& info)
{
    // Streams not on any sink or not of a call program get no tap.
    if (m_stopping || info.sink == PA_INVALID_INDEX || !IsProgramStream(info.proplist))
        return;
    const auto found = m_taps.find(info.index);
    if (found != m_taps.end()) {
        Tap& tap = *found->second;
        // A stream that moved keeps its tied record stream where the server lets it (PipeWire);
        // where it does not, that stream has ended and the tap is gone already.
        if (tap.stream || tap.sink == info.sink)
            return;
        // The tap has no record stream and a new sink: the monitor of that sink is asked for
        // below.
        tap.sink = info.sink; // still waiting for a sink's monitor: this one now
    } else {
        // A new tap starts without a record stream, so while it waits the remote side is not
        // ready.
        auto tap = std::make_unique<Tap>();
        tap->owner = this;
        tap->input = info.index;
        tap->sink = info.sink;
        m_taps.emplace(info.index, std::move(tap));
        UpdateRemoteReady();
    }
    // The tap opens once the sink's monitor source name is known.
    AskMonitor(info.sink);
}

void PulseSource::AskMonitor(std::uint32_t sink)
{
    pa_operation* op = pa_context_get_sink_info_by_index(
        m_context, sink,
        [](pa_context* c, const pa_sink_info* info, int eol, void* data) {
            auto* self = static_cast<PulseSource*>(data);
            // Only the single answer is used; the end call and answers of an earlier context are
            // ignored.
            if (c != self->m_context || eol)
                return;
            if (info)
                self->MonitorIs(info->index, info->monitor_source_name);
        },
        this);
    if (op)
        pa_operation_unref(op);
}

void PulseSource::MonitorIs(std::uint32_t sink, const char* monitor)
{
    // A sink with no monitor name leaves its taps waiting.
    if (m_stopping || !monitor)
        return;
    // The inputs are collected first because OpenTap may erase taps, which would break a loop over
    // m_taps itself.
    std::vector<std::uint32_t> waiting;
    for (const auto& [input, tap] : m_taps)
        if (!tap->stream && tap->sink == sink)
            waiting.push_back(input);
    for (const std::uint32_t input : waiting) // (a tap that cannot open is gone at once)
        OpenTap(*m_taps.at(input), monitor);
    UpdateRemoteReady();
}

void PulseSource::OpenTap(Tap& tap, const char* monitor)
{
    // A failed creation removes the tap at once.
    tap.stream = pa_stream_new(m_context, kDesktopPlaybackStreamName, &kFormat, nullptr);
    if (!tap.stream) {
        CloseTap(tap.input);
        return;
    }
    qCDebug(lcDesktop) << "recording the playback stream" << tap.input << "on" << monitor;
    // Not ready until OnTapState sees READY, and cleared of bytes from an earlier record stream.
    tap.ready = false;
    tap.pending.clear();
    // Only this stream's audio, from the monitor of the sink it plays on.
    pa_stream_set_monitor_stream(tap.stream, tap.input);
    // The callbacks get the Tap, whose owner leads back to this object.
    pa_stream_set_state_callback(tap.stream, &PulseSource::OnTapState, &tap);
    pa_stream_set_read_callback(tap.stream, &PulseSource::OnTapRead, &tap);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = kDesktopFragmentBytes;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    // Connected with the same buffer setting and flags as the side streams; a refused connection
    // removes the tap.
    if (pa_stream_connect_record(tap.stream, monitor, &attr, flags) < 0) {
        qCWarning(lcDesktop) << "the playback stream" << tap.input << "cannot be recorded ("
                             << pa_strerror(pa_context_errno(m_context)) << ")";
        CloseTap(tap.input);
    }
}

void PulseSource::CloseTap(std::uint32_t input)
{
    const auto found = m_taps.find(input);
    if (found == m_taps.end())
        return;
    Tap& tap = *found->second;
    // Callbacks removed first, so the disconnect does not run OnTapState for this tap a second
    // time.
    if (tap.stream) {
        pa_stream_set_state_callback(tap.stream, nullptr, nullptr);
        pa_stream_set_read_callback(tap.stream, nullptr, nullptr);
        if (pa_stream_get_state(tap.stream) == PA_STREAM_READY || pa_stream_get_state(tap.stream) == PA_STREAM_CREATING)
            pa_stream_disconnect(tap.stream);
        pa_stream_unref(tap.stream);
    }
    // m_playbackStreams only counts taps that reached READY, so only those take one off it.
    if (tap.ready)
        --m_playbackStreams;
    // The timeline is told this stream's playback has ended.
    if (m_timeline)
        m_timeline->EndPlayback(input);
    // Erasing frees the Tap, so callers must not use a reference to it afterwards.
    m_taps.erase(found);
    UpdateRemoteReady();
}

void PulseSource::UpdateRemoteReady()
{
    // Outside by-program mode the remote ready flag belongs to the remote stream's state.
    if (!m_byProgram)
        return;
    // Ready once the listing has ended and every tap records; with no taps, ready as soon as the
    // listing ends.
    bool ready = m_playbackListed;
    for (const auto& [input, tap] : m_taps)
        ready = ready && tap->ready;
    m_remoteReady = ready;
}

void PulseSource::OnTapState(pa_stream* s, void* data)
{
    auto& tap = *static_cast<Tap*>(data);
    PulseSource* self = tap.owner;
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        tap.ready = true;
        ++self->m_playbackStreams;
        self->UpdateRemoteReady();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        // The stream ended, or moved to another sink (PulseAudio ends the record streams tied to
        // a stream that moves): if it is still there, it is recorded again where it plays now.
        const std::uint32_t input = tap.input;
        // The input and ready flag are copied out before CloseTap frees the tap.
        const bool wasRecorded = tap.ready;
        qCDebug(lcDesktop) << "the record stream of playback stream" << input << "ended";
        self->CloseTap(input); // tap is gone
        // A tap that was recording is looked for again and, if its stream still plays, tapped on
        // its new sink; one that never got ready is not tried again.
        if (wasRecorded)
            self->LookAtPlayback(input);
        else
            qCWarning(lcDesktop) << "the playback stream" << input << "cannot be recorded ("
                                 << pa_strerror(pa_context_errno(pa_stream_get_context(s))) << ")";
        break;
    }
    default:
        break;
    }
}

void PulseSource::OnTapRead(pa_stream* s, std::size_t, void* data)
{
    auto& tap = *static_cast<Tap*>(data);
    PulseSource* self = tap.owner;
    // A tap's audio is never replaced by silence.
    if (!Drain(s, tap.pending, false))
        return;
    const std::size_t samples = tap.pending.size() / 2;
    // Without a timeline or a whole sample the bytes stay in pending.
    if (!self->m_timeline || samples == 0)
        return;
    self->m_timeline->AddPlayback(tap.input, reinterpret_cast<const std::int16_t*>(tap.pending.data()), long(samples),
                                  NowMicros());
    // As on the own side, an odd trailing byte waits for the next read.
    tap.pending.erase(tap.pending.begin(), tap.pending.begin() + static_cast<std::ptrdiff_t>(2 * samples));
    self->Pump();
}

void PulseSource::FindProgramSource()
{
    if (!m_context || m_programs.empty() || m_stopping)
        return;
    // Only one survey at a time; asks made during it lead to exactly one more survey once it ends.
    if (m_surveying) {
        m_surveyAgain = true;
        return;
    }
    // First which sources are monitors, then the capture streams on the others.
    m_surveying = true;
    // Sources map index to whether each is a monitor, names map index to name; both are filled by
    // the first step and read by the second.
    m_surveySources.clear();
    m_surveyNames.clear();
    // A rank of -1 means no program's capture stream has been found yet.
    m_surveyRank = -1;
    m_surveyFound.clear();
    // While m_surveying stays true until SurveyEnded, so a survey that never ends blocks all later
    // ones.
    pa_operation* op = pa_context_get_source_info_list(
        m_context,
        [](pa_context* c, const pa_source_info* source, int sourcesEnd, void* data) {
            auto* self = static_cast<PulseSource*>(data);
            if (c != self->m_context)
                return;
            if (!sourcesEnd) {
                if (source) {
                    // Every source of the listing is recorded, monitors included, so the second
                    // step can skip capture streams on monitors.
                    self->m_surveySources[source->index] = source->monitor_of_sink != PA_INVALID_INDEX;
                    self->m_surveyNames[source->index] = source->name ? QByteArray(source->name) : QByteArray();
                }
                return;
            }
            // A failed source listing skips the second step and ends the survey.
            pa_operation* next = sourcesEnd < 0
                                     ? nullptr
                                     : pa_context_get_source_output_info_list(
                                           c,
                                           [](pa_context* context, const pa_source_output_info* output, int outputsEnd,
                                              void* outputData) {
                                               auto* found = static_cast<PulseSource*>(outputData);
                                               if (context != found->m_context)
                                                   return;
                                               if (outputsEnd) {
                                                   // The found source is only taken on a complete
                                                   // listing; finding none leaves the programs'
                                                   // microphone as it was.
                                                   if (outputsEnd > 0 && !found->m_surveyFound.isEmpty())
                                                       found->ProgramSourceIs(found->m_surveyFound);
                                                   found->SurveyEnded();
                                                   return;
                                               }
                                               // Capture streams not attached to a source, or not
                                               // of a call program, are skipped.
                                               if (!output || output->source == PA_INVALID_INDEX ||
                                                   !found->IsProgramStream(output->proplist))
                                                   return;
                                               const auto monitor = found->m_surveySources.find(output->source);
                                               // Capture streams on a monitor, or on a source the
                                               // first step did not list, are skipped.
                                               if (monitor == found->m_surveySources.end() || monitor->second)
                                                   return;
                                               // The first program's microphone, where the programs use more than one.
                                               const DesktopProgram program = ProgramOf(output->proplist);
                                               // The rank is the position of the first program in
                                               // m_programs that the stream matches.
                                               int rank = 0;
                                               while (rank < int(found->m_programs.size()) &&
                                                      !SameProgram(found->m_programs[std::size_t(rank)], program))
                                                   ++rank;
                                               // Example: programs [A, B]; B's capture on mic1
                                               // comes first (rank 1), then A's on mic2 (rank 0):
                                               // mic2 wins. A tie keeps the earlier stream.
                                               if (found->m_surveyRank < 0 || rank < found->m_surveyRank) {
                                                   found->m_surveyRank = rank;
                                                   found->m_surveyFound = found->m_surveyNames[output->source];
                                               }
                                           },
                                           self);
            // With no second step started the survey ends here, so a waiting ask can run.
            if (next)
                pa_operation_unref(next);
            else
                self->SurveyEnded();
        },
        this);
    if (op)
        pa_operation_unref(op);
    else
        m_surveying = false;
}

void PulseSource::FindProgramSourceSoon()
{
    // Restarts the timer on every call, so the survey runs kDesktopRelinkMs after the last change
    // of a burst.
    if (m_stopping || m_programs.empty())
        return;
    // From the last of a burst of changes.
    if (m_resurvey)
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_resurvey);
    m_resurvey = pulse::After(
        pa_threaded_mainloop_get_api(m_loop), kDesktopRelinkMs,
        [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* data) {
            auto* self = static_cast<PulseSource*>(data);
            api->time_free(e);
            self->m_resurvey = nullptr;
            self->FindProgramSource();
        },
        this);
}

void PulseSource::SurveyEnded()
{
    m_surveying = false;
    // An ask that came during the survey runs now, with the state as it is after it.
    if (m_surveyAgain) {
        m_surveyAgain = false;
        FindProgramSource();
    }
}

void PulseSource::ProgramSourceIs(const QByteArray& source)
{
    // The same source again changes nothing, so repeated surveys do not reopen the own side.
    if (m_stopping || source == m_programSource)
        return;
    m_programSource = source;
    // Already recording that source, as after a fall back to the same microphone: no reopen.
    if (m_own.stream && m_ownDevice == source)
        return;
    qCInfo(lcDesktop) << "the call's program records from" << source.constData() << "; the own side follows it";
    Reopen(m_own, source);
}

void PulseSource::Pump()
{
    // Hand treats the count Take returns as the samples present in both output buffers.
    if (m_timeline)
        Hand(m_timeline->Take(NowMicros(), m_ownOut, m_remoteOut));
}

void PulseSource::FlushTimeline()
{
    // Unlike Pump it takes no time, giving up everything the timeline still holds; Stop calls it
    // before closing the streams.
    if (m_timeline)
        Hand(m_timeline->Flush(m_ownOut, m_remoteOut));
}

void PulseSource::Hand(long samples)
{
    if (samples > 0 && m_sink) {
        // Example: 480 samples give 960 bytes handed to each side, own first, then remote.
        const int bytes = int(samples) * 2;
        m_sink(RecordSide::Own, reinterpret_cast<const std::uint8_t*>(m_ownOut.data()), bytes);
        m_sink(RecordSide::Remote, reinterpret_cast<const std::uint8_t*>(m_remoteOut.data()), bytes);
    }
    // Cleared even when nothing was handed on or there is no sink, so each Take or Flush starts
    // with empty buffers.
    m_ownOut.clear();
    m_remoteOut.clear();
}

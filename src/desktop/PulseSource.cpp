#include "desktop/PulseSource.h"

#include <pulse/pulseaudio.h>

#include <cstring>

#include "audio/Mp3Playback.h"
#include "desktop/DesktopLog.h"
#include "desktop/PulseCommon.h"

namespace {

const pa_sample_spec kFormat = {PA_SAMPLE_S16LE, kInputSampleRate, kDesktopChannels};

} // namespace

PulseSource::PulseSource(BlockSink sink, PulseTimings timings) : m_sink(std::move(sink)), m_timings(timings)
{
    m_own.owner = this;
    m_own.which = RecordSide::Own;
    m_remote.owner = this;
    m_remote.which = RecordSide::Remote;
}

PulseSource::~PulseSource() { Stop(); }

bool PulseSource::Start(const PulseDevices& devices)
{
    if (m_loop)
        return true;
    m_devices = devices;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    m_stopping = false;
    m_connections = 0;
    pa_threaded_mainloop_lock(m_loop);
    Connect();
    pa_threaded_mainloop_unlock(m_loop);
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
    pa_threaded_mainloop_lock(m_loop);
    m_stopping = true;
    CloseAll();
    pa_threaded_mainloop_unlock(m_loop);
    // The thread only waits for events of its own; it ends at once.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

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
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    m_context = pulse::NewContext(api);
    if (!m_context) {
        ScheduleConnect();
        return;
    }
    ++m_connections;
    pa_context_set_state_callback(m_context, &PulseSource::OnContextState, this);
    // Never spawn a server of our own: the desktop's is the one the calls go through.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && m_context) {
        // (A failure the state callback has already seen to leaves no context here.)
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_unref(m_context);
        m_context = nullptr;
        ScheduleConnect();
    }
}

void PulseSource::ScheduleConnect()
{
    if (m_stopping || m_reconnect)
        return;
    m_reconnect = pulse::After(
        pa_threaded_mainloop_get_api(m_loop), m_timings.reconnectMs,
        [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* data) {
            auto* self = static_cast<PulseSource*>(data);
            api->time_free(e);
            self->m_reconnect = nullptr;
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
        self->m_connected = true;
        pa_context_set_subscribe_callback(
            c,
            [](pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* source) {
                OnServerEvent(context, static_cast<int>(type), index, source);
            },
            self);
        pa_operation_unref(pa_context_subscribe(
            c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        self->QueryOwnPlayback();
        self->OpenStream(self->m_own);
        self->OpenStream(self->m_remote);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        // The server went away: both streams with it; a new connection is tried later.
        if (self->m_connected)
            qCWarning(lcDesktop) << "the sound server went away (" << pa_strerror(pa_context_errno(c))
                                 << "); the recording goes on with silence until it is back";
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(self->m_loop);
        for (Side* side : {&self->m_own, &self->m_remote}) {
            if (side->retry) {
                api->time_free(side->retry);
                side->retry = nullptr;
            }
            self->CloseStream(*side);
        }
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
    if (!m_context || side.stream || m_stopping)
        return;
    // The chosen device first; once it is gone, the default one.
    const QString& chosen = side.IsOwn() ? m_devices.input : m_devices.output;
    if (side.IsOwn())
        ConnectStream(side, chosen.toUtf8());
    else if (!chosen.isEmpty())
        ConnectStream(side, (chosen + QStringLiteral(".monitor")).toUtf8());
    else
        QueryDefaultSink(); // the stream opens on the answer
}

void PulseSource::ConnectStream(Side& side, const QByteArray& device)
{
    side.stream =
        pa_stream_new(m_context, side.IsOwn() ? kDesktopOwnStreamName : kDesktopRemoteStreamName, &kFormat, nullptr);
    if (!side.stream) {
        ScheduleStream(side);
        return;
    }
    side.pending.clear();
    if (!side.IsOwn())
        m_remoteDevice = device;
    pa_stream_set_state_callback(side.stream, &PulseSource::OnStreamState, &side);
    pa_stream_set_read_callback(side.stream, &PulseSource::OnStreamRead, &side);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = kDesktopFragmentBytes;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(side.stream, device.isEmpty() ? nullptr : device.constData(), &attr, flags) < 0) {
        CloseStream(side);
        ScheduleStream(side);
    }
}

void PulseSource::QueryDefaultSink()
{
    if (!m_context)
        return;
    // Every change is asked about: the answers come in order, the last one is the default now.
    pa_operation* op = pa_context_get_server_info(
        m_context,
        [](pa_context* c, const pa_server_info* info, void* data) {
            auto* self = static_cast<PulseSource*>(data);
            if (c != self->m_context)
                return;
            self->DefaultSinkIs(info && info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray());
        },
        this);
    if (op)
        pa_operation_unref(op);
}

void PulseSource::DefaultSinkIs(const QByteArray& sink)
{
    if (m_stopping || !m_devices.output.isEmpty())
        return;
    // A server with no default sink yet names none (PipeWire's service then says
    // "@DEFAULT_SINK@"): the remote side waits for one, told by the server's change event.
    if (sink.isEmpty() || sink.startsWith('@')) {
        if (!m_remote.stream)
            ScheduleStream(m_remote);
        return;
    }
    const QByteArray monitor = sink + ".monitor";
    if (m_remote.stream && monitor == m_remoteDevice)
        return;
    if (m_remote.stream)
        qCInfo(lcDesktop) << "the default output is now" << sink.constData() << "; the remote side follows it";
    // The old stream ends and the new one opens in the same turn of the loop: the gap is the
    // new stream's start.
    CloseStream(m_remote);
    if (m_remote.retry) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_remote.retry);
        m_remote.retry = nullptr;
    }
    ConnectStream(m_remote, monitor);
}

void PulseSource::OnServerEvent(pa_context*, int type, std::uint32_t, void* data)
{
    auto* self = static_cast<PulseSource*>(data);
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        // The default sink may have changed.
        if (self->m_devices.output.isEmpty())
            self->QueryDefaultSink();
    } else {
        self->QueryOwnPlayback();
    }
}

QString PulseSource::RemoteDevice() const
{
    if (!m_loop)
        return {};
    pa_threaded_mainloop_lock(m_loop);
    const QString device = m_remote.stream ? QString::fromUtf8(m_remoteDevice) : QString();
    pa_threaded_mainloop_unlock(m_loop);
    return device;
}

void PulseSource::CloseStream(Side& side)
{
    if (!side.stream)
        return;
    pa_stream_set_state_callback(side.stream, nullptr, nullptr);
    pa_stream_set_read_callback(side.stream, nullptr, nullptr);
    if (pa_stream_get_state(side.stream) == PA_STREAM_READY || pa_stream_get_state(side.stream) == PA_STREAM_CREATING)
        pa_stream_disconnect(side.stream);
    pa_stream_unref(side.stream);
    side.stream = nullptr;
    if (!side.IsOwn())
        m_remoteDevice.clear();
    (side.IsOwn() ? m_ownReady : m_remoteReady) = false;
}

void PulseSource::ScheduleStream(Side& side)
{
    if (m_stopping || side.retry)
        return;
    side.retry = pulse::After(
        pa_threaded_mainloop_get_api(m_loop), m_timings.reconnectMs,
        [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* data) {
            auto& waiting = *static_cast<Side*>(data);
            api->time_free(e);
            waiting.retry = nullptr;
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
        (side.IsOwn() ? self->m_ownReady : self->m_remoteReady) = true;
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        // The device was unplugged (or never there): the default device from now on.
        qCWarning(lcDesktop) << (side.IsOwn() ? "the microphone" : "the output device") << "stream ended ("
                             << pa_strerror(pa_context_errno(pa_stream_get_context(s)))
                             << "); the default device is used from now on";
        self->CloseStream(side);
        (side.IsOwn() ? self->m_devices.input : self->m_devices.output).clear();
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
    const void* audio = nullptr;
    std::size_t n = 0;
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &audio, &n) < 0 || n == 0)
            return;
        const std::size_t at = side.pending.size();
        side.pending.resize(at + n);
        // A hole in the stream, or Kestrel's own playback on the remote side, is silence.
        if (!audio || (!side.IsOwn() && side.owner->m_ownPlayback))
            std::memset(side.pending.data() + at, 0, n);
        else
            std::memcpy(side.pending.data() + at, audio, n);
        pa_stream_drop(s);
    }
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
        PulseSource* self;
        bool playing = false;
    };
    auto* count = new Count{this};
    pa_operation* op = pa_context_get_sink_input_info_list(
        m_context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
            auto* counted = static_cast<Count*>(data);
            if (eol) {
                if (eol > 0)
                    counted->self->m_ownPlayback = counted->playing;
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

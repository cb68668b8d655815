/*
 * Plays an MP3 file through a PulseAudio threaded mainloop and reports to Qt by signals. Open
 * loads and scans the file with mpg123 for an exact length and starts a context connection on the
 * mainloop's own thread. Once the context is ready and Play has been asked for, OpenStream creates
 * a playback stream whose write callback decodes straight into the server's buffer. The Qt-thread
 * calls and the mainloop callbacks share flags and pointers under the mainloop lock. The ended and
 * failed signals are queued with m_generation, so any still pending are dropped by Close or a new
 * Open.
 */
#include "audio/Mp3Playback.h"

#include <QFile>
#include <QFileInfo>

#include <mpg123.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/AudioLog.h"

namespace {

// The stream's volume for Kestrel's 0..1000: the server's own scale, where the full volume is
// the sound as recorded.
pa_cvolume StreamVolume(int volume, int channels)
{
    pa_cvolume cv;
    // The scale is linear in the server's volume value: 0 gives silence and kPlaybackVolumeMax
    // gives PA_VOLUME_NORM, with the product taken in 64 bits before dividing.
    const auto v = static_cast<pa_volume_t>(static_cast<std::uint64_t>(PA_VOLUME_NORM) *
                                            static_cast<std::uint64_t>(volume) / kPlaybackVolumeMax);
    pa_cvolume_set(&cv, static_cast<unsigned>(channels), v);
    return cv;
}

// One lock of the threaded mainloop for a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop)
    {
        // A null loop makes the lock do nothing, so calls after a failed mainloop creation need no
        // extra check.
        if (m_loop)
            pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock()
    {
        if (m_loop)
            pa_threaded_mainloop_unlock(m_loop);
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

// Drops the caller's reference to an operation whose completion nothing waits for.
void Forget(pa_operation* op)
{
    if (op)
        pa_operation_unref(op);
}

} // namespace

Mp3Playback::Mp3Playback(QObject* parent) : QObject(parent) { }

Mp3Playback::~Mp3Playback() { Close(); }

bool Mp3Playback::Open(const QString& path)
{
    // Any previous file, stream and connection are torn down before the new decoder is made.
    Close();
    m_error.clear();
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) {
        m_error = QString::fromLatin1(kPlaybackNoAudioText);
        return false;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    // Signed 16-bit samples at the file's own rate and channels.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    // Every rate the library supports is allowed, but only as signed 16-bit, which matches the
    // stream's PA_SAMPLE_S16NE format.
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    const QByteArray name = QFile::encodeName(path);
    if (mpg123_open(mh, name.constData()) != MPG123_OK) {
        // An unreadable file is reported as cannot-open; a readable one that mpg123 still rejects
        // is reported as no audio.
        m_error = QString::fromLatin1(QFileInfo(path).isReadable() ? kPlaybackNoAudioText : kPlaybackCannotOpenText);
        mpg123_delete(mh);
        return false;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    // The whole file is scanned once, so the length is exact and every seek lands on its sample.
    const bool audio = mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK && rate > 0 && channels > 0 &&
                       mpg123_scan(mh) == MPG123_OK;
    const off_t frames = audio ? mpg123_length(mh) : 0;
    // After the scan the decoder is rewound to the first sample; a zero length or a failed rewind
    // counts as no audio.
    if (!audio || frames <= 0 || mpg123_seek(mh, 0, SEEK_SET) < 0) {
        qCWarning(lcAudio) << "no MP3 audio in" << path << ":" << mpg123_strerror(mh);
        m_error = QString::fromLatin1(kPlaybackNoAudioText);
        mpg123_close(mh);
        mpg123_delete(mh);
        return false;
    }
    m_decoder = mh;
    m_rate = rate;
    m_channels = channels;
    m_frames = frames;
    m_start = m_played = 0;
    m_playing = m_decoded = m_ended = m_failed = m_connected = m_closing = m_timingFresh = false;
    // The new generation separates this file's queued signals from any left over from the previous
    // file.
    ++m_generation;

    // The connection, on a mainloop thread of its own.
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        Fail(QString::fromLatin1(kPlaybackNoServerText).arg(QStringLiteral("no main loop")));
        // Open still returns true when the connection cannot be set up: the file is loaded, and
        // Fail queues the failed signal instead.
        return true;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kPlaybackClientName);
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), kPlaybackClientName, props);
    pa_proplist_free(props);
    if (!m_context) {
        Fail(QString::fromLatin1(kPlaybackNoServerText).arg(QStringLiteral("no context")));
        return true;
    }
    pa_context_set_state_callback(m_context, &Mp3Playback::OnContextState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Fail(QString::fromLatin1(kPlaybackNoServerText)
                 .arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))));
        return true;
    }
    // Callbacks may start on the mainloop thread as soon as it runs, so all the setup above comes
    // before this call.
    if (pa_threaded_mainloop_start(m_loop) < 0)
        Fail(QString::fromLatin1(kPlaybackNoServerText).arg(QStringLiteral("no main loop thread")));
    return true;
}

void Mp3Playback::Close()
{
    if (m_loop) {
        {
            LoopLock lock(m_loop);
            // With m_closing set, any context state callback that still runs ignores FAILED and
            // TERMINATED.
            m_closing = true;
            CloseStream();
            if (m_context) {
                pa_context_set_state_callback(m_context, nullptr, nullptr);
                pa_context_disconnect(m_context);
                pa_context_unref(m_context);
                m_context = nullptr;
            }
            ++m_generation; // what the mainloop has queued for this object is dropped
        }
        // This runs only after the lock is released, because the mainloop thread must be able to
        // take the lock to stop.
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
    m_context = nullptr;
    if (m_decoder) {
        mpg123_close(m_decoder);
        mpg123_delete(m_decoder);
        m_decoder = nullptr;
    }
    m_rate = 0;
    m_channels = 0;
    m_frames = 0;
    m_start = m_played = 0;
    m_playing = m_decoded = m_ended = m_failed = m_connected = m_timingFresh = false;
}

void Mp3Playback::Play()
{
    if (!m_decoder)
        return;
    LoopLock lock(m_loop);
    // An ended file needs a Seek first and a failed one a new Open; a second Play while playing
    // does nothing.
    if (m_ended || m_failed || m_playing)
        return;
    m_playing = true;
    // With no context ready yet, OnContextState opens the stream on READY because m_playing is now
    // set.
    if (!m_stream) {
        if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
            OpenStream();
    } else if (pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        Forget(pa_stream_cork(m_stream, 0, nullptr, nullptr));
        // Uncorking makes the interpolated clock stale, so the position holds until fresh timing
        // arrives.
        RequestTiming();
    }
}

void Mp3Playback::Pause()
{
    if (!m_decoder)
        return;
    LoopLock lock(m_loop);
    if (!m_playing)
        return;
    m_playing = false;
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        Forget(pa_stream_cork(m_stream, 1, nullptr, nullptr));
        RequestTiming();
    }
}

void Mp3Playback::Seek(qint64 ms)
{
    if (!m_decoder)
        return;
    // The target is clamped to the file: at 44100 Hz, 2500 ms gives frame 110250, and anything
    // past the end gives m_frames.
    const std::int64_t frame = std::clamp<std::int64_t>(ms * m_rate / 1000, 0, m_frames);
    LoopLock lock(m_loop);
    // The samples the server still holds belong to the old place: a new stream starts at the new
    // one (when playing, else at the next Play), and what the server plays of it counts from there.
    CloseStream();
    // A failed seek is only logged; the position is still set to the requested frame.
    if (mpg123_seek(m_decoder, static_cast<off_t>(frame), SEEK_SET) < 0)
        qCWarning(lcAudio) << "seek to" << ms << "ms failed:" << mpg123_strerror(m_decoder);
    m_start = frame;
    // Set at once, so PositionMs shows the new place before any timing arrives.
    m_played = frame;
    m_decoded = false;
    // Clearing m_decoded and m_ended lets a file that had finished play again from here.
    m_ended = false;
    if (m_playing && m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        OpenStream();
}

void Mp3Playback::SetVolume(int volume)
{
    volume = std::clamp(volume, 0, kPlaybackVolumeMax);
    LoopLock lock(m_loop);
    // The value is stored even without a stream; OpenStream and the READY state apply it later.
    m_volume = volume;
    ApplyVolume();
}

// Exact because Open scanned the whole file: 441000 frames at 44100 Hz give 10000 ms.
qint64 Mp3Playback::LengthMs() const { return m_rate ? m_frames * 1000 / m_rate : 0; }

qint64 Mp3Playback::PositionMs() const
{
    if (!m_decoder)
        return 0;
    const qint64 length = LengthMs();
    LoopLock lock(m_loop);
    // m_ended is set only by OnDrained, after the server has played every written sample.
    if (m_ended)
        return length;
    // Short of the end until the server has played the last sample.
    return std::clamp<qint64>(PlayedFrames() * 1000 / m_rate, 0, std::max<qint64>(0, length - 1));
}

bool Mp3Playback::IsPlaying() const
{
    if (!m_decoder)
        return false;
    LoopLock lock(m_loop);
    return m_playing && !m_ended && !m_failed;
}

bool Mp3Playback::AtEnd() const
{
    if (!m_decoder)
        return false;
    LoopLock lock(m_loop);
    return m_ended;
}

// Recognises this process's playback stream among the server's streams by process ID, media name
// and role; if any of the three is missing, the stream is not this one.
bool Mp3Playback::IsOwnStream(const pa_proplist* props)
{
    if (!props)
        return false;
    const char* pid = pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID);
    const char* name = pa_proplist_gets(props, PA_PROP_MEDIA_NAME);
    const char* role = pa_proplist_gets(props, PA_PROP_MEDIA_ROLE);
    return pid && name && role && std::strtol(pid, nullptr, 10) == static_cast<long>(getpid()) &&
           std::strcmp(name, kPlaybackStreamName) == 0 && std::strcmp(role, kPlaybackStreamRole) == 0;
}

// ---------------------------------------------------------------------------------------------
// On the mainloop thread (or with its lock held)

void Mp3Playback::OnContextState(pa_context* c, void* data)
{
    auto* self = static_cast<Mp3Playback*>(data);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        // m_connected records that the server was reached, so a later loss is reported as lost
        // rather than as no server.
        self->m_connected = true;
        if (self->m_playing && !self->m_stream)
            self->OpenStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        // A disconnect started by Close is expected and is not reported.
        if (self->m_closing)
            break;
        const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(c)));
        self->CloseStream();
        self->Fail(QString::fromLatin1(self->m_connected ? kPlaybackServerLostText : kPlaybackNoServerText).arg(why));
        break;
    }
    default:
        break;
    }
}

void Mp3Playback::OpenStream()
{
    // The stream uses the decoder's own rate and channel count as native-endian signed 16-bit, so
    // decoded bytes are written unchanged.
    const pa_sample_spec format{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(m_rate),
                                static_cast<std::uint8_t>(m_channels)};
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, kPlaybackStreamName);
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, kPlaybackStreamRole);
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kPlaybackClientName);
    pa_proplist_setf(props, PA_PROP_APPLICATION_PROCESS_ID, "%ld", static_cast<long>(getpid()));
    m_stream = pa_stream_new_with_proplist(m_context, kPlaybackStreamName, &format, nullptr, props);
    pa_proplist_free(props);
    if (!m_stream) {
        Fail(QString::fromLatin1(kPlaybackStreamFailedText)
                 .arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))));
        return;
    }
    m_decoded = false;
    m_timingFresh = false;
    // A new stream's clock starts at zero, so the played count starts again from m_start.
    m_played = m_start;
    pa_stream_set_state_callback(m_stream, &Mp3Playback::OnStreamState, this);
    pa_stream_set_write_callback(m_stream, &Mp3Playback::OnWrite, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr); // the server's choice for all but the target length
    // The target length is kPlaybackBufferMs of audio in this format; ADJUST_LATENCY asks the
    // server to aim for that latency overall.
    attr.tlength =
        static_cast<std::uint32_t>(pa_usec_to_bytes(pa_usec_t(kPlaybackBufferMs) * PA_USEC_PER_MSEC, &format));
    // A stream is made when the sound is to start, so it starts uncorked.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY);
    const pa_cvolume volume = StreamVolume(m_volume, m_channels);
    // The initial volume is given at connect so the stream does not start at another level.
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, &volume, nullptr) < 0) {
        const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
        CloseStream();
        Fail(QString::fromLatin1(kPlaybackStreamFailedText).arg(why));
    }
}

void Mp3Playback::CloseStream()
{
    // A pending drain is cancelled first, so OnDrained does not fire for a stream being dropped.
    if (m_drain) {
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    if (m_stream) {
        // Callbacks are detached before disconnecting so that none fire for the dropped stream.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
}

void Mp3Playback::OnStreamState(pa_stream* s, void* data)
{
    auto* self = static_cast<Mp3Playback*>(data);
    // Callbacks for a stream already replaced by Seek or closed are ignored.
    if (s != self->m_stream)
        return;
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        // The volume may have changed while the stream was being set up.
        self->ApplyVolume();
        self->RequestTiming();
        break;
    case PA_STREAM_FAILED: {
        const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(self->m_context)));
        self->CloseStream();
        self->Fail(QString::fromLatin1(kPlaybackStreamFailedText).arg(why));
        break;
    }
    default:
        break;
    }
}

void Mp3Playback::OnWrite(pa_stream* s, std::size_t bytes, void* data)
{
    auto* self = static_cast<Mp3Playback*>(data);
    // Once the whole file is decoded, further write requests add nothing while the drain runs.
    if (s != self->m_stream || self->m_decoded)
        return;
    while (bytes > 0 && !self->m_decoded) {
        void* buffer = nullptr;
        std::size_t room = bytes;
        // The server's own buffer is borrowed and mpg123 decodes straight into it; room may come
        // back smaller than asked.
        if (pa_stream_begin_write(s, &buffer, &room) < 0 || !buffer || room == 0)
            return;
        std::size_t done = 0;
        const int result = mpg123_read(self->m_decoder, static_cast<unsigned char*>(buffer), room, &done);
        if (done > 0) {
            pa_stream_write(s, buffer, done, nullptr, 0, PA_SEEK_RELATIVE);
            // min keeps the unsigned count from wrapping if more was decoded than was requested.
            bytes -= std::min(bytes, done);
        } else {
            pa_stream_cancel_write(s);
        }
        // NEW_FORMAT loops again, because mpg123 reports it once, possibly with no data.
        if (result == MPG123_OK || result == MPG123_NEW_FORMAT) {
            if (done == 0 && result == MPG123_OK)
                return; // nothing decoded this time; the server asks again
            continue;
        }
        if (result != MPG123_DONE)
            // A damaged tail (a recording cut off by a crash): what came before it is played.
            qCWarning(lcAudio) << "decoding stopped:" << mpg123_strerror(self->m_decoder);
        // DONE and any decode error both end the decoding here.
        self->m_decoded = true;
        // The end comes once the server has played everything written.
        self->m_drain = pa_stream_drain(s, &Mp3Playback::OnDrained, self);
    }
}

void Mp3Playback::OnDrained(pa_stream* s, int success, void* data)
{
    auto* self = static_cast<Mp3Playback*>(data);
    if (self->m_drain) {
        pa_operation_unref(self->m_drain);
        self->m_drain = nullptr;
    }
    // A failed drain, or one for a replaced stream, does not mark the end.
    if (s != self->m_stream || !success)
        return;
    self->m_ended = true;
    self->m_playing = false;
    const unsigned generation = self->m_generation;
    // ended is emitted later on the Qt thread, and the generation check drops it if Close or Open
    // ran in the meantime.
    QMetaObject::invokeMethod(
        self,
        [self, generation] {
            if (generation == self->m_generation)
                emit self->ended();
        },
        Qt::QueuedConnection);
}

void Mp3Playback::Fail(const QString& why)
{
    // Only the first failure for a file is reported; Open clears m_failed.
    if (m_failed)
        return;
    qCWarning(lcAudio) << "playback failed:" << why;
    m_failed = true;
    m_playing = false;
    const unsigned generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, why] {
            if (generation == m_generation)
                emit failed(why);
        },
        Qt::QueuedConnection);
}

void Mp3Playback::ApplyVolume()
{
    if (!m_context || !m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return; // a stream being set up is connected at the volume of the moment and set again when ready
    const pa_cvolume volume = StreamVolume(m_volume, m_channels);
    // The volume is set on the stream's sink input through the context, and the operation is not
    // awaited.
    Forget(pa_context_set_sink_input_volume(m_context, pa_stream_get_index(m_stream), &volume, nullptr, nullptr));
}

// The stream's clock is read only once the server has answered a timing question asked after the
// stream started or was corked or uncorked: until then libpulse may still run it on from before
// the change. Meanwhile the position stays where it was last read.
void Mp3Playback::RequestTiming()
{
    m_timingFresh = false;
    // The callback marks timing fresh only for the stream that is current when the answer arrives.
    Forget(pa_stream_update_timing_info(
        m_stream,
        [](pa_stream* s, int success, void* data) {
            auto* self = static_cast<Mp3Playback*>(data);
            if (s == self->m_stream && success)
                self->m_timingFresh = true;
        },
        this));
}

std::int64_t Mp3Playback::PlayedFrames() const
{
    pa_usec_t played = 0;
    if (m_stream && m_timingFresh && pa_stream_get_state(m_stream) == PA_STREAM_READY &&
        pa_stream_get_time(m_stream, &played) >= 0)
        m_played = m_start + static_cast<std::int64_t>(played * static_cast<pa_usec_t>(m_rate) / PA_USEC_PER_SEC);
    // The last computed value stays in m_played, so while the timing is stale the previous
    // position is returned.
    return m_played;
}

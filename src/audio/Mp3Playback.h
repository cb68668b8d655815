#pragma once
// Mp3Playback: plays one MP3 file through the sound server. libmpg123 decodes it (its length and
// every seek exact to the sample) and a libpulse playback stream on a threaded mainloop carries
// the samples at the file's own rate and channels. Pause corks the stream; a seek starts a new
// stream at the sample asked for (once playing), so the position is always that sample plus the
// time the server has played of the stream since. The end is reached only once the server has drained the stream
// to its last sample.
//
// The stream is named and marked so that Kestrel can tell it from every other stream on the
// server (IsOwnStream): the desktop-call source leaves it out of what it records.
//
// Threads: the commands, the position and the signals belong to the thread that made the object
// (the user-interface thread). The decoder and the stream are driven on the mainloop's thread;
// the commands take the mainloop lock for short steps only and never wait for the server. What
// happens on the server (the end, a failure) reaches the object's thread as queued signals.
#include <QObject>
#include <QString>

#include <cstdint>

#include "audio/AudioConstants.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;
struct pa_proplist;
struct mpg123_handle_struct;

class Mp3Playback : public QObject {
    Q_OBJECT
public:
    explicit Mp3Playback(QObject* parent = nullptr);
    ~Mp3Playback() override;
    Mp3Playback(const Mp3Playback&) = delete;
    Mp3Playback& operator=(const Mp3Playback&) = delete;

    // Opens the file (closing what was open) and connects to the sound server, paused at the
    // start. False when the file cannot be opened or holds no MP3 audio, with ErrorText saying
    // why; the length is known when it returns true. A sound server that cannot be reached is
    // reported later, through failed().
    bool Open(const QString& path);
    // Ends the stream and the connection and closes the file. Nothing is signalled after it.
    void Close();
    bool IsOpen() const { return m_decoder != nullptr; }
    QString ErrorText() const { return m_error; }

    // Commands; each does nothing when no file is open.
    void Play();
    void Pause();
    // Moves to ms (bounded by the length), playing on from there when playing.
    void Seek(qint64 ms);
    // Volume 0..1000, applied to the stream at once (1000 is the server's full volume).
    void SetVolume(int volume);
    int Volume() const { return m_volume; }

    // Length and position in milliseconds (0 when no file is open). The position is what the
    // server has played; it equals the length only once the last sample has been played.
    qint64 LengthMs() const;
    qint64 PositionMs() const;
    // Playing: not paused, not at the end, not failed.
    bool IsPlaying() const;
    bool AtEnd() const;
    // The sample rate and channels of the open file.
    long SampleRate() const { return m_rate; }
    int Channels() const { return m_channels; }

    // Whether a stream's properties (a sink input's on the server) are those of this process's
    // playback stream.
    static bool IsOwnStream(const pa_proplist* props);

signals:
    // The last sample has been played.
    void ended();
    // Playback cannot go on (the sound server cannot be reached, went away or refused the
    // stream); why is a sentence for the user. The file stays open, paused.
    void failed(const QString& why);

private:
    static void OnContextState(pa_context* c, void* data);
    static void OnStreamState(pa_stream* s, void* data);
    static void OnWrite(pa_stream* s, std::size_t bytes, void* data);
    static void OnDrained(pa_stream* s, int success, void* data);
    // On the mainloop thread or with its lock held.
    void OpenStream();
    void CloseStream();
    void Fail(const QString& why);
    void ApplyVolume();
    void RequestTiming();
    std::int64_t PlayedFrames() const;

    QString m_error;
    int m_volume = kPlaybackVolumeMax;
    // Set by Open on the object's thread, before the mainloop thread starts.
    mpg123_handle_struct* m_decoder = nullptr;
    long m_rate = 0;
    int m_channels = 0;
    std::int64_t m_frames = 0; // the file's length, in frames

    // Under the mainloop lock from here on.
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_operation* m_drain = nullptr;
    std::int64_t m_start = 0;          // the frame the current stream started at
    mutable std::int64_t m_played = 0; // the frame last read as played
    bool m_timingFresh = false;        // the stream's clock may be read
    bool m_playing = false;            // asked to play (the stream is uncorked)
    bool m_decoded = false;            // the decoder has delivered its last frame to the stream
    bool m_ended = false;              // the server has played it
    bool m_failed = false;
    bool m_connected = false; // the connection to the server has been up
    bool m_closing = false;
    unsigned m_generation = 0; // counts Opens; a queued signal of an earlier one is dropped
};

#pragma once
// What the recording side of the audio path answers when asked to start or write a recording:
// success, or why it refused. The recording controller turns a refusal into the reason it shows
// the user.

// Why a recording could not be started or a buffer could not be written.
enum class AudioError {
    None,            // success
    NoOutputPath,    // the path is null
    PathTooLong,     // the path with ".mp3" and its terminator does not fit kMaxRecordingPath
    Busy,            // a recording is running, or the Stop of the previous one is still waiting
    ShutDown,        // the capture has been shut down: it has no mixer any more
    CannotCreate,    // the file cannot be created; the system's errno says why
    EncoderRefused,  // the MP3 encoder refuses the channel mode, rate or bit rate
    NoThread,        // the mixer thread cannot be started
    WriterClosed,    // a write while the writer is closed
    EncoderRejected, // the MP3 encoder rejects the samples
    ShortWrite,      // fewer bytes reached the file than the encoder produced
};

// Success, or the reason of a refusal with the system's error number where there is one.
class AudioResult {
public:
    constexpr AudioResult() = default;
    constexpr AudioResult(AudioError error, int systemError = 0) : m_error(error), m_systemError(systemError) { }

    constexpr explicit operator bool() const { return m_error == AudioError::None; }
    constexpr AudioError Error() const { return m_error; }
    // The errno behind the refusal (CannotCreate), 0 for a refusal of Kestrel's own.
    constexpr int SystemError() const { return m_systemError; }

private:
    AudioError m_error = AudioError::None;
    int m_systemError = 0;
};

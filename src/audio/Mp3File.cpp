/*
 * Drives LAME to turn 16-bit PCM buffers into MP3 frames appended through a stdio FILE. Open
 * creates the file, starts the encoder and records the channel count, rate and delay LAME settled
 * on. Write feeds LAME blocks of at most kEncodeBlockSamples per channel, and Close drains the
 * encoder and closes the file. WriteOut and NoteWriteError share the error state: one log line per
 * file, and a full disk latches m_outOfSpace.
 */
#include "audio/Mp3File.h"

#include <QFile>

#include <lame/lame.h>

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>

#include "audio/AudioConstants.h"
#include "audio/AudioLog.h"

namespace {

// LAME reports to the console by default; Kestrel has no console output.
void Quiet(const char*, va_list) { }

// Any mode other than the two stereo values maps to MONO, which also means one input channel in
// StartEncoder.
MPEG_mode LameMode(ChannelMode mode)
{
    switch (mode) {
    case ChannelMode::Stereo:
        return STEREO;
    case ChannelMode::JointStereo:
        return JOINT_STEREO;
    default:
        return MONO;
    }
}

} // namespace

Mp3File::~Mp3File()
{
    if (!m_closed)
        Close();
}

lame_global_struct* Mp3File::StartEncoder(ChannelMode mode, std::uint32_t outRate, std::uint32_t kbps)
{
    lame_global_flags* gf = lame_init();
    if (!gf)
        return nullptr;
    lame_set_errorf(gf, Quiet);
    lame_set_debugf(gf, Quiet);
    lame_set_msgf(gf, Quiet);
    const MPEG_mode channelMode = LameMode(mode);
    lame_set_in_samplerate(gf, kInputSampleRate);
    // With zero the output rate is left unset, so LAME picks it and Open reads the result back.
    if (outRate != 0)
        lame_set_out_samplerate(gf, static_cast<int>(outRate));
    lame_set_num_channels(gf, channelMode == MONO ? 1 : 2);
    lame_set_mode(gf, channelMode);
    lame_set_VBR(gf, vbr_off);
    lame_set_brate(gf, static_cast<int>(kbps));
    lame_set_original(gf, 1);
    lame_set_copyright(gf, 0);
    lame_set_extension(gf, 0);
    lame_set_error_protection(gf, 0);
    lame_set_disable_reservoir(gf, 1);
    lame_set_bWriteVbrTag(gf, 0);
    // A refused parameter set frees the encoder here, so a null return leaves nothing to close.
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return nullptr;
    }
    return gf;
}

AudioResult Mp3File::Open(ChannelMode mode, const QString& path, std::uint32_t outRate, std::uint32_t kbps)
{
    if (path.isNull())
        return AudioError::NoOutputPath;
    if (!m_closed)
        Close();

    // Recordings are personal: a new file is readable by its owner only.
    std::FILE* file = nullptr;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) {
        // When fdopen fails the descriptor is closed here, because no FILE owns it yet.
        file = ::fdopen(fd, "w+b");
        if (!file)
            ::close(fd);
    }
    if (!file) {
        const int error = errno;
        qCWarning(lcAudio) << "cannot create the recording" << path << "-" << qt_error_string(error);
        return {AudioError::CannotCreate, error};
    }

    lame_global_flags* gf = StartEncoder(mode, outRate, kbps);
    if (!gf) {
        qCWarning(lcAudio) << "the MP3 encoder refuses channel mode" << static_cast<int>(mode) << "at" << outRate
                           << "Hz and" << kbps << "kbps; no recording" << path;
        std::fclose(file);
        return AudioError::EncoderRefused;
    }

    m_file = file;
    m_encoder = gf;
    m_output = std::make_unique<std::uint8_t[]>(kOutputBufferBytes);
    m_finalBytes = 0;
    m_outOfSpace = false;
    m_writeErrorLogged = false;
    m_path = path;
    // These are read back from LAME rather than taken from the arguments, so an outRate of 0
    // becomes the rate LAME chose.
    m_channels = lame_get_num_channels(gf);
    m_outRate = lame_get_out_samplerate(gf);
    m_encoderDelay = lame_get_encoder_delay(gf);
    m_closed = false;
    return {};
}

AudioResult Mp3File::Write(const Buffer& buffer)
{
    if (m_closed || !m_file)
        return AudioError::WriterClosed;

    // size / 2 samples, both channels counted in a stereo buffer; a trailing odd byte or an
    // unpaired stereo sample is not audio and is left out.
    const std::int16_t* pcm = buffer.Samples();
    // Frames are samples per channel: a 320-byte stereo buffer has 160 samples, which makes 80
    // frames.
    int frames = buffer.SampleCount() / m_channels;
    AudioResult result;
    while (frames > 0) {
        // Each call is capped at kEncodeBlockSamples frames so its output fits kOutputBufferBytes;
        // 3000 frames go as 1152, 1152 and 696.
        const int n = frames < kEncodeBlockSamples ? frames : kEncodeBlockSamples;
        int bytes;
        // Stereo goes to the interleaved entry point; mono passes the same pointer for both
        // channel arguments.
        if (m_channels == 2)
            bytes = lame_encode_buffer_interleaved(m_encoder, const_cast<short*>(pcm), n, m_output.get(),
                                                   kOutputBufferBytes);
        else
            bytes = lame_encode_buffer(m_encoder, pcm, pcm, n, m_output.get(), kOutputBufferBytes);
        // The pointer advances before the error checks, so a rejected block is skipped, not
        // retried.
        pcm += n * m_channels;
        frames -= n;
        // A failure does not end the buffer: the rest is still encoded, and the last failure is
        // the answer.
        if (bytes < 0) {
            result = AudioError::EncoderRejected;
            continue;
        }
        // Zero bytes means LAME kept the samples for a later frame, which is not an error.
        if (bytes > 0 && !WriteOut(static_cast<std::size_t>(bytes)))
            result = AudioError::ShortWrite;
    }
    return result;
}

bool Mp3File::Flush()
{
    if (m_closed || !m_file || std::fflush(m_file) == 0)
        return true;
    // What stdio held back may be what meets the full disk.
    NoteWriteError(errno);
    return false;
}

bool Mp3File::WriteOut(std::size_t bytes)
{
    // Once the disk is full nothing more goes out: the file ends on the frames that made it.
    if (m_outOfSpace)
        return false;
    if (std::fwrite(m_output.get(), 1, bytes, m_file) == bytes)
        return true;
    NoteWriteError(errno);
    return false;
}

void Mp3File::NoteWriteError(int error)
{
    // Only no space and quota exceeded count as full; other errors still allow later writes.
    const bool full = error == ENOSPC || error == EDQUOT;
    if (full)
        m_outOfSpace = true;
    if (m_writeErrorLogged)
        return;
    m_writeErrorLogged = true;
    if (full)
        qCWarning(lcAudio) << "the disk is full: the recording" << m_path << "ends on what was written";
    else
        qCWarning(lcAudio) << "cannot write the recording" << m_path << "-" << qt_error_string(error);
}

bool Mp3File::Close()
{
    if (m_closed)
        return true;

    bool ok = false;
    // The final frames are written only when LAME returns a non-negative count; a negative count
    // leaves ok false.
    const int bytes = lame_encode_flush(m_encoder, m_output.get(), kOutputBufferBytes);
    if (bytes >= 0) {
        m_finalBytes = static_cast<std::uint32_t>(bytes);
        ok = m_file && WriteOut(m_finalBytes);
    }
    lame_close(m_encoder);
    m_encoder = nullptr;
    if (m_file) {
        // fflush runs before fclose so that a failure writing the buffered data sets errno, and a
        // full disk is latched.
        if (std::fflush(m_file) != 0) {
            NoteWriteError(errno);
            ok = false;
        }
        if (std::fclose(m_file) != 0)
            ok = false;
        m_file = nullptr;
    }
    m_output.reset();
    // Set last; a second Close returns true at the top without touching the released handles.
    m_closed = true;
    return ok;
}

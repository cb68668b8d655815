/*
 * Supplies the samples a streamer reads. Tone and Silence build value objects that hold no data,
 * LoadWav parses a RIFF file into a shared sample vector, and Fill writes the next block for
 * whichever kind was chosen, advancing m_position. Copies share the loaded samples but each copy
 * keeps its own position, so two streams made from one source play independently. Describe gives
 * the text used in log lines.
 */
#include "PcmSource.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <numbers>

#include "SimConstants.h"

PcmSource PcmSource::Tone(double hz, double amplitude)
{
    PcmSource s;
    // A frequency or amplitude of zero or less yields the default object, so Tone(0, 1000) plays
    // silence and describes itself as "silence".
    if (hz <= 0 || amplitude <= 0)
        return s;
    s.m_kind = Kind::Tone;
    s.m_hz = hz;
    s.m_amplitude = amplitude;
    return s;
}

PcmSource PcmSource::Silence() { return PcmSource(); }

namespace {
std::uint32_t Le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // u[3] is widened before the shift because a byte of 0x80 or more, promoted to int and shifted
    // by 24, would not fit a signed int.
    return u[0] | (u[1] << 8) | (u[2] << 16) | (std::uint32_t(u[3]) << 24);
}
std::uint16_t Le16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint16_t(u[0] | (u[1] << 8));
}
} // namespace

bool PcmSource::LoadWav(const QString& path, PcmSource& out, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray all = file.readAll();
    if (all.size() < 12 || std::memcmp(all.constData(), "RIFF", 4) != 0 ||
        std::memcmp(all.constData() + 8, "WAVE", 4) != 0) {
        error = QStringLiteral("%1 is not a RIFF WAVE file").arg(path);
        return false;
    }
    // The walk starts at offset 12, past "RIFF", the overall size and "WAVE", and reads one 8-byte
    // chunk header per step.
    bool haveFormat = false;
    qsizetype pos = 12;
    while (pos + 8 <= all.size()) {
        const char* chunk = all.constData() + pos;
        const std::uint32_t size = Le32(chunk + 4);
        const qsizetype body = pos + 8;
        // The declared size is clamped to the bytes actually present, so a truncated chunk is read
        // as far as it goes and never past the end of the buffer.
        const qsizetype available = std::min<qsizetype>(size, all.size() - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (available < 16) {
                error = QStringLiteral("%1: short format chunk").arg(path);
                return false;
            }
            const char* f = all.constData() + body;
            // These are the standard format-chunk offsets: format tag at 0, channels at 2, sample
            // rate at 4 and bits per sample at 14. Only tag 1, integer PCM, is accepted.
            const unsigned format = Le16(f), channels = Le16(f + 2), bits = Le16(f + 14);
            const std::uint32_t rate = Le32(f + 4);
            if (format != 1 || channels != 1 || bits != 16 || rate != std::uint32_t(sim::kSampleRate)) {
                error =
                    QStringLiteral("%1: need 16000 Hz mono 16-bit PCM, found format %2, %3 channels, %4 bits, %5 Hz")
                        .arg(path)
                        .arg(format)
                        .arg(channels)
                        .arg(bits)
                        .arg(rate);
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = QStringLiteral("%1: data before format").arg(path);
                return false;
            }
            // An odd trailing byte is dropped by the division: 7 available bytes give 3 samples.
            auto samples = std::make_shared<std::vector<int16_t>>(available / 2);
            for (std::size_t i = 0; i < samples->size(); ++i)
                (*samples)[i] = int16_t(Le16(all.constData() + body + 2 * i));
            if (samples->empty()) {
                error = QStringLiteral("%1: no samples").arg(path);
                return false;
            }
            // out is replaced only on success; on every failure path it keeps what it held before.
            out = PcmSource();
            out.m_kind = Kind::Wav;
            out.m_samples = std::move(samples);
            out.m_path = path;
            return true;
        }
        // Chunk bodies are padded to an even length, so after a chunk that declares 15 bytes the
        // next header starts 16 bytes past its body.
        pos = body + size + (size & 1);
    }
    error = QStringLiteral("%1: no data chunk").arg(path);
    return false;
}

void PcmSource::Fill(int16_t* out, int count)
{
    switch (m_kind) {
    case Kind::Silence:
        std::memset(out, 0, sizeof(int16_t) * static_cast<std::size_t>(count));
        break;
    case Kind::Tone:
        // For a 1000 Hz tone at 16 kHz, sample 4 gives t = 4 * 1000 / 16000 = 0.25, which is the
        // peak value amplitude, and sample 16 gives t = 0 again.
        for (int i = 0; i < count; ++i, ++m_position) {
            // The phase is taken modulo one period of the tone so it stays exact over long runs.
            const double t = std::fmod(double(m_position) * m_hz / sim::kSampleRate, 1.0);
            out[i] = int16_t(std::lround(m_amplitude * std::sin(2 * std::numbers::pi * t)));
        }
        break;
    case Kind::Wav:
        for (int i = 0; i < count; ++i) {
            out[i] = (*m_samples)[m_position];
            // The index returns to 0 at the end of the data, so the file repeats without a gap.
            // LoadWav rejects files with no samples, so the vector is never empty here.
            if (++m_position == m_samples->size())
                m_position = 0;
        }
        break;
    }
}

QString PcmSource::Describe() const
{
    switch (m_kind) {
    case Kind::Tone:
        return QStringLiteral("tone %1").arg(m_hz);
    case Kind::Wav:
        return QStringLiteral("wav %1").arg(m_path);
    default:
        return QStringLiteral("silence");
    }
}

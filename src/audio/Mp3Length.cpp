#include "audio/Mp3Length.h"

#include <QFile>

#include <array>
#include <cstring>

namespace {

// Bit rates of layer III in kbit/s by index, for MPEG-1 and for MPEG-2/2.5.
constexpr std::array<int, 16> kRatesV1 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<int, 16> kRatesV2 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::array<int, 4> kSampleRatesV1 = {44100, 48000, 32000, 0};

struct Frame {
    int bytes = 0;
    int samples = 0;
    int sampleRate = 0;
};

// The frame starting at p (at least 4 bytes), or nothing when p holds no layer III header.
std::optional<Frame> ParseHeader(const unsigned char* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (p[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;   // 1: layer III
    const int rateIndex = (p[2] >> 4) & 15;
    const int srIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (version == 1 || layer != 1 || srIndex == 3)
        return std::nullopt;
    const bool v1 = version == 3;
    const int kbps = v1 ? kRatesV1[std::size_t(rateIndex)] : kRatesV2[std::size_t(rateIndex)];
    if (kbps == 0)
        return std::nullopt; // free format is never written
    int sampleRate = kSampleRatesV1[std::size_t(srIndex)];
    if (version == 2)
        sampleRate /= 2;
    else if (version == 0)
        sampleRate /= 4;
    Frame frame;
    frame.sampleRate = sampleRate;
    frame.samples = v1 ? 1152 : 576;
    frame.bytes = (v1 ? 144 : 72) * kbps * 1000 / sampleRate + padding;
    return frame;
}

} // namespace

std::optional<Mp3Length> MeasureMp3(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();

    qsizetype at = 0;
    // An ID3v2 tag before the first frame: 10 bytes of header, its size in 7-bit bytes.
    if (size >= 10 && std::memcmp(bytes, "ID3", 3) == 0)
        at = 10 + ((qsizetype(bytes[6] & 0x7F) << 21) | (qsizetype(bytes[7] & 0x7F) << 14) |
                   (qsizetype(bytes[8] & 0x7F) << 7) | qsizetype(bytes[9] & 0x7F));

    Mp3Length length;
    bool first = true;
    while (at + 4 <= size) {
        const std::optional<Frame> frame = ParseHeader(bytes + at);
        if (!frame || at + frame->bytes > size)
            break; // a broken or cut-off frame ends what the file holds
        if (first) {
            length.sampleRate = frame->sampleRate;
            first = false;
        }
        ++length.frames;
        length.samples += frame->samples;
        at += frame->bytes;
    }
    return length;
}

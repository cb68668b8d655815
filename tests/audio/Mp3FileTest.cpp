#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mpg123.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/AudioConstants.h"
#include "audio/Mp3File.h"
#include "audio/Mp3Length.h"
#include "support/Mp3Decode.h"
#include "support/TestEnv.h"

using namespace audiotest;

namespace {

QString TempPath(const QString& name) { return testenv::Root() + "/" + name; }

// Feeds samples (interleaved when channels == 2) in 10 ms blocks, as the mixer does.
void WriteInBlocks(Mp3File& file, const std::vector<std::int16_t>& pcm, int channels)
{
    const std::size_t block = static_cast<std::size_t>(kBlockSamples) * channels;
    for (std::size_t at = 0; at < pcm.size(); at += block) {
        const std::size_t n = std::min(block, pcm.size() - at);
        Buffer b(reinterpret_cast<std::uint8_t*>(const_cast<std::int16_t*>(pcm.data() + at)),
                 static_cast<std::int32_t>(n * 2));
        ASSERT_TRUE(file.Write(b));
    }
}

std::vector<std::int16_t> Interleave(const std::vector<std::int16_t>& l, const std::vector<std::int16_t>& r)
{
    std::vector<std::int16_t> out(l.size() * 2);
    for (std::size_t i = 0; i < l.size(); ++i) {
        out[2 * i] = l[i];
        out[2 * i + 1] = r[i];
    }
    return out;
}

struct FormatCase {
    ChannelMode mode;
    std::uint32_t rate;
    std::uint32_t kbps;
    int channels;
    int mpgMode;
    long outRate;
    int version;
    int bitrate;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << "mode " << static_cast<int>(c.mode) << ", " << c.rate << " Hz, " << c.kbps << " kbps";
}

class Mp3FileFormat : public ::testing::TestWithParam<FormatCase> { };

} // namespace

// Every channel mode, output rate and bit rate the settings offer (and the fallbacks for values
// out of range) gives a constant-bit-rate file of the expected layout whose audio lasts as long
// as the input plus the encoder's fixed delay, with nothing held back, and with the own side's
// tone on the left and silence on the right in two-channel modes.
TEST_P(Mp3FileFormat, WritesTheRequestedFormat)
{
    const FormatCase c = GetParam();
    const QString path = TempPath(QString("format-%1-%2-%3.mp3").arg(static_cast<int>(c.mode)).arg(c.rate).arg(c.kbps));
    constexpr long kInput = 16000 + 37; // one second and a bit: not a whole number of frames
    const auto left = Tone(440, 12000, kInput);
    const std::vector<std::int16_t> silence(kInput, 0);

    Mp3File file;
    ASSERT_TRUE(file.Open(c.mode, path, c.rate, c.kbps));
    EXPECT_FALSE(file.IsClosed());
    WriteInBlocks(file, c.channels == 2 ? Interleave(left, silence) : left, c.channels);
    ASSERT_TRUE(file.Close());
    EXPECT_TRUE(file.IsClosed());

    const DecodedMp3 d = DecodeMp3(path);
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_EQ(d.layer, 3);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.mode, c.mpgMode);
    EXPECT_EQ(d.rate, c.outRate);
    EXPECT_EQ(d.version, c.version);
    EXPECT_EQ(d.bitrate, c.bitrate);
    EXPECT_TRUE(d.constantBitrate);
    EXPECT_TRUE(d.original);
    EXPECT_FALSE(d.copyright);

    // The decoded stream is the encoder's delay, then the input, then less than one frame of
    // padding: a file cut short by a held-back frame would fall below the lower bound.
    const double scale = double(c.outRate) / kInputSampleRate;
    const long delay = 576 + 529; // LAME's encoder delay plus the decoder's delay
    const long expected = std::lround(kInput * scale) + delay;
    EXPECT_GE(d.SamplesPerChannel(), expected);
    EXPECT_LT(d.SamplesPerChannel(), expected + d.frameSamples);

    // The tone is in the left (or only) channel through to its end; the right stays silent.
    const auto l = d.Channel(0);
    const long toneFrom = delay + 200, toneTo = std::lround(kInput * scale) + delay - 200;
    EXPECT_NEAR(Rms(l, toneFrom, toneTo), 12000 / std::sqrt(2.0), 1500);
    if (c.channels == 2) {
        EXPECT_LT(Rms(d.Channel(1), toneFrom, toneTo), 300);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Mp3FileFormat,
    ::testing::Values(FormatCase{ChannelMode::Mono, 16000, 32, 1, MPG123_M_MONO, 16000, MPG123_2_0, 32},
                      FormatCase{ChannelMode::Stereo, 32000, 64, 2, MPG123_M_STEREO, 32000, MPG123_1_0, 64},
                      FormatCase{ChannelMode::JointStereo, 44100, 128, 2, MPG123_M_JOINT, 44100, MPG123_1_0, 128},
                      FormatCase{ChannelMode::Stereo, 48000, 256, 2, MPG123_M_STEREO, 48000, MPG123_1_0, 256},
                      FormatCase{ChannelMode::Mono, 48000, 192, 1, MPG123_M_MONO, 48000, MPG123_1_0, 192},
                      // A mode setting out of range records mono; a rate of 0 lets LAME choose (it keeps the
                      // input's 16000 Hz); a bit rate of 0 lets LAME choose too.
                      FormatCase{static_cast<ChannelMode>(7), 0, 96, 1, MPG123_M_MONO, 16000, MPG123_2_0, 96},
                      FormatCase{ChannelMode::JointStereo, 44100, 0, 2, MPG123_M_JOINT, 44100, MPG123_1_0, 128},
                      // MPEG-2 tops out at 160 kbps: LAME takes the nearest rate it can write.
                      FormatCase{ChannelMode::Stereo, 16000, 256, 2, MPG123_M_STEREO, 16000, MPG123_2_0, 160}));

// A block LAME keeps entirely succeeds without writing anything; the frames held back are in the
// file after Close, so even a 10 ms recording decodes to its full length.
TEST(Mp3File, HeldBackFramesReachTheFileAtClose)
{
    const QString path = TempPath("short.mp3");
    Mp3File file;
    ASSERT_TRUE(file.Open(ChannelMode::Mono, path, 16000, 32));
    const auto tone = Tone(440, 10000, kBlockSamples);
    Buffer block(reinterpret_cast<std::uint8_t*>(const_cast<std::int16_t*>(tone.data())), kBlockBytes);
    ASSERT_TRUE(file.Write(block));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    ASSERT_TRUE(file.Close());
    EXPECT_GT(QFileInfo(path).size(), 0);
    const DecodedMp3 d = DecodeMp3(path);
    ASSERT_TRUE(d.ok);
    EXPECT_GE(d.SamplesPerChannel(), kBlockSamples + 576 + 529);
    EXPECT_GT(Rms(d.pcm, 576 + 529, 576 + 529 + kBlockSamples), 3000);
}

// Writes on a writer that is not open are refused as such; closing twice is harmless; a writer
// can be opened again for the next recording.
TEST(Mp3File, RefusesWritesWhileClosed)
{
    std::uint8_t bytes[kBlockBytes] = {};
    Buffer block(bytes, kBlockBytes);
    Mp3File file;
    EXPECT_EQ(file.Write(block).Error(), AudioError::WriterClosed);
    EXPECT_TRUE(file.Close());

    ASSERT_TRUE(file.Open(ChannelMode::Stereo, TempPath("twice.mp3"), 44100, 64));
    EXPECT_TRUE(file.Write(block));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.Write(block).Error(), AudioError::WriterClosed);
    EXPECT_TRUE(file.Close());

    ASSERT_TRUE(file.Open(ChannelMode::Mono, TempPath("again.mp3"), 16000, 32));
    EXPECT_TRUE(file.Write(block));
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(DecodeMp3(TempPath("again.mp3")).ok);
}

// Each refusal of Open says why, with the system's error where the system refused, for the caller
// to report; none shows a box of its own (a box's event loop would run call events in the middle
// of a start), and the writer stays closed.
TEST(Mp3File, OpenFailures)
{
    ASSERT_TRUE(QDir().mkpath(TempPath("a-folder.mp3")));
    struct Case {
        const char* what;
        QString path;
        AudioError error;
        int systemError;
    };
    const Case cases[] = {
        {"null path", QString(), AudioError::NoOutputPath, 0},
        {"missing folder", TempPath("no/such/folder/x.mp3"), AudioError::CannotCreate, ENOENT},
        {"a folder", TempPath("a-folder.mp3"), AudioError::CannotCreate, EISDIR},
        {"name too long", TempPath(QString(300, u'n') + ".mp3"), AudioError::CannotCreate, ENAMETOOLONG},
    };
    auto& boxes = testenv::MessageBoxRecorder::Instance();
    for (const Case& c : cases) {
        boxes.Clear();
        Mp3File file;
        const AudioResult opened = file.Open(ChannelMode::Mono, c.path, 16000, 32);
        EXPECT_FALSE(opened) << c.what;
        EXPECT_EQ(opened.Error(), c.error) << c.what;
        EXPECT_EQ(opened.SystemError(), c.systemError) << c.what;
        EXPECT_TRUE(file.IsClosed()) << c.what;
        EXPECT_TRUE(boxes.Calls().empty()) << c.what;
    }
}

// A full disk: the writes that cannot reach the file report a short write and the writer stays
// open; Close reports the failure too and still releases everything.
TEST(Mp3File, ShortWritesAreReported)
{
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    Mp3File file;
    ASSERT_TRUE(file.Open(ChannelMode::Stereo, "/dev/full", 48000, 256));
    const auto pcm = Interleave(Tone(300, 9000, kBlockSamples), Tone(500, 9000, kBlockSamples));
    Buffer block(reinterpret_cast<std::uint8_t*>(const_cast<std::int16_t*>(pcm.data())), kBlockBytes * 2);
    AudioResult written;
    for (int i = 0; i < 2000 && written; ++i)
        written = file.Write(block);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.Error(), AudioError::ShortWrite);
    EXPECT_TRUE(file.OutOfSpace());
    EXPECT_FALSE(file.IsClosed());
    EXPECT_FALSE(file.Close());
    EXPECT_TRUE(file.IsClosed());
}

// The length read from the frame headers is the sound the decoder gets out of the file, for the
// rates Kestrel writes (MPEG-1, -2 and -2.5 frames); a file cut in the middle of a frame (killed,
// or the disk full) counts its whole frames only; an empty file holds nothing.
TEST(Mp3Length, MeasuresTheSoundTheFileHolds)
{
    struct Row {
        std::uint32_t rate;
        std::uint32_t kbps;
        ChannelMode mode;
    };
    const Row rows[] = {{32000, 64, ChannelMode::Stereo},
                        {16000, 32, ChannelMode::Mono},
                        {8000, 16, ChannelMode::Mono},
                        {44100, 128, ChannelMode::Stereo}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        const QString path = TempPath("length-" + QString::number(row.rate) + ".mp3");
        Mp3File file;
        ASSERT_TRUE(file.Open(row.mode, path, row.rate, row.kbps));
        const int channels = row.mode == ChannelMode::Mono ? 1 : 2;
        const auto tone = Tone(440, 8000, 16000 * 3 + 4000); // 3.25 s
        WriteInBlocks(file, channels == 1 ? tone : Interleave(tone, tone), channels);
        ASSERT_TRUE(file.Close());

        const DecodedMp3 decoded = DecodeMp3(path);
        ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
        const std::optional<Mp3Length> length = MeasureMp3(path);
        ASSERT_TRUE(length);
        EXPECT_EQ(length->sampleRate, decoded.rate);
        EXPECT_EQ(length->frames, decoded.frames);
        EXPECT_EQ(length->samples, std::int64_t(decoded.frames) * decoded.frameSamples);
        EXPECT_EQ(length->WholeSeconds(), 3);

        // Cut in the middle of the last frame but one.
        QFile cut(path);
        const qint64 size = cut.size();
        ASSERT_TRUE(cut.resize(size - size / 40));
        const std::optional<Mp3Length> shorter = MeasureMp3(path);
        ASSERT_TRUE(shorter);
        EXPECT_LT(shorter->frames, length->frames);
        EXPECT_EQ(shorter->frames, DecodeMp3(path).frames);
    }
    const QString empty = TempPath("length-empty.mp3");
    QFile(empty).open(QIODevice::WriteOnly);
    ASSERT_TRUE(MeasureMp3(empty));
    EXPECT_EQ(MeasureMp3(empty)->frames, 0);
    EXPECT_FALSE(MeasureMp3(TempPath("length-missing.mp3")));
}

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <mpg123.h>

#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/AudioCapture.h"
#include "audio/AudioConstants.h"
#include "audio/LevelMeter.h"
#include "support/Mp3Decode.h"
#include "audio/StreamServer.h"
#include "audio/TcpClient.h"
#include "support/TestEnv.h"

using namespace audiotest;

namespace {

constexpr long kDelay = 576 + 529;

QString TempPath(const QString& name) { return testenv::Root() + "/" + name; }

std::vector<std::uint8_t> Bytes(const std::vector<std::int16_t>& pcm)
{
    std::vector<std::uint8_t> out(pcm.size() * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(pcm[i] & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(pcm[i]) >> 8) & 0xFF);
    }
    return out;
}

std::vector<std::uint8_t> Filled(int n, std::int16_t value) { return Bytes(std::vector<std::int16_t>(n / 2, value)); }

// The main window stand-in: keeps the levels of each side, queued to its thread as the main
// window takes them.
class LevelWindow : public QObject {
public:
    void Watch(AudioLevels& levels)
    {
        connect(
            &levels, &AudioLevels::levelChanged, this,
            [this](RecordSide side, int level) {
                EXPECT_EQ(QThread::currentThread(), thread());
                ASSERT_NE(side, RecordSide::Both);
                (side == RecordSide::Own ? own : remote).push_back(level);
            },
            Qt::QueuedConnection);
    }
    std::vector<int> own, remote;
};

class AudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { Open(kFastInputTimings); }
    // The tests send faster than real time from two threads; a grace and a gap far longer than
    // any start of one side behind the other keep a slow machine from taking that for a gap.
    static constexpr MixerTimings kFastInputTimings{20, 2, 5000, 5000};
    void Open(MixerTimings timings)
    {
        capture.reset();
        CaptureConfig config{0, 0};
        config.mixer = timings;
        capture = std::make_unique<AudioCapture>(config);
        capture->SetRerequestAudioHook([this] { ++rerequests; });
        window.Watch(capture->Levels());
        capture->StartServers();
        ASSERT_TRUE(capture->OwnServerStarted());
        ASSERT_TRUE(capture->RemoteServerStarted());
    }
    void TearDown() override { capture.reset(); }
    // Sends the bytes in writes of the given size, then closes; waits until the server has seen
    // the close (so every byte has been read).
    void Stream(std::uint16_t port, const std::vector<std::uint8_t>& bytes, int writeSize, bool wait = true)
    {
        const int before = rerequests;
        {
            TcpClient c(port);
            ASSERT_TRUE(c.Connected());
            for (std::size_t at = 0; at < bytes.size(); at += writeSize)
                ASSERT_TRUE(c.Send(bytes.data() + at, std::min<std::size_t>(writeSize, bytes.size() - at)));
            ASSERT_TRUE(c.Finish());
        }
        if (wait) {
            ASSERT_TRUE(testenv::WaitUntil([&] { return rerequests > before; }));
        }
    }

    LevelWindow window;
    std::unique_ptr<AudioCapture> capture;
    std::atomic<int> rerequests{0};
};

} // namespace

TEST(LevelMeter, PostsEverySixthReadRisesAtOnceFallsByFour)
{
    LevelMeter meter;
    const auto loud = Filled(kBlockBytes, -32768);
    const auto silence = Filled(kBlockBytes, 0);
    for (int i = 0; i < kLevelReadsBetweenPosts; ++i)
        EXPECT_EQ(meter.OnRead(loud.data(), kBlockBytes), -1);
    EXPECT_EQ(meter.OnRead(loud.data(), kBlockBytes), kMaxLevel);
    std::vector<int> posted;
    for (int i = 0; i < 6 * 130; ++i) {
        const int level = meter.OnRead(silence.data(), kBlockBytes);
        if (level >= 0)
            posted.push_back(level);
    }
    ASSERT_EQ(posted.size(), 130u);
    for (std::size_t i = 0; i < posted.size(); ++i)
        EXPECT_EQ(posted[i], std::max(kMaxLevel - 4 * int(i + 1), 0)) << i;
    // A louder read lifts the meter at once.
    for (int i = 0; i < kLevelReadsBetweenPosts; ++i)
        meter.OnRead(silence.data(), kBlockBytes);
    const auto mid = Filled(kBlockBytes, 6400);
    EXPECT_EQ(meter.OnRead(mid.data(), kBlockBytes), 100);
}

TEST(LevelMeter, SamplesOneValueInTen)
{
    struct Case {
        int loudSample, n, level;
    };
    for (const Case c : {Case{5, 320, 0}, Case{10, 320, 512}, Case{150, 320, 512}, Case{160, 320, 0}, Case{0, 1, 0},
                         Case{0, 2, 512}, Case{500, 1022, 512}, Case{505, 1022, 0}}) {
        std::vector<std::int16_t> pcm(512, 0);
        pcm[c.loudSample] = -32768;
        const auto bytes = Bytes(pcm);
        EXPECT_EQ(LevelMeter::Peak(bytes.data(), c.n), c.level) << c.loudSample << " of " << c.n;
    }
}

// Both sides over TCP in writes that cut across blocks: the recording holds the own side left and
// the remote side right, whole, and each side's meter gets its levels.
TEST_F(AudioCaptureTest, RecordsBothSidesFromTheirPorts)
{
    const QString base = TempPath("call");
    ASSERT_TRUE(capture->StartRecording(base, 16000, 128, ChannelMode::Stereo));
    capture->SetSide(RecordSide::Both);
    capture->SetRecordingState(RecordingState::Recording);
    constexpr int kBlocks = 300;
    std::thread own([&] { Stream(capture->OwnPort(), Bytes(Tone(440, 10000, kBlocks * kBlockSamples)), 1000, false); });
    Stream(capture->RemotePort(), Bytes(Tone(1000, 5000, kBlocks * kBlockSamples)), 1022, false);
    own.join();
    ASSERT_TRUE(testenv::WaitUntil([&] { return rerequests == 2; }));
    capture->StopRecording();
    EXPECT_EQ(capture->GetRecordingState(), RecordingState::Stopped);

    const DecodedMp3 d = DecodeMp3(base + ".mp3");
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    ASSERT_EQ(d.channels, 2);
    EXPECT_GE(d.SamplesPerChannel(), kDelay + kBlocks * kBlockSamples);
    EXPECT_LT(d.SamplesPerChannel(), kDelay + kBlocks * kBlockSamples + d.frameSamples);
    const long to = kDelay + kBlocks * kBlockSamples - 100;
    EXPECT_NEAR(Rms(d.Channel(0), kDelay + 100, to), 10000 / std::sqrt(2.0), 700);
    EXPECT_NEAR(Rms(d.Channel(1), kDelay + 100, to), 5000 / std::sqrt(2.0), 700);

    testenv::Pump(20);
    ASSERT_FALSE(window.own.empty());
    ASSERT_FALSE(window.remote.empty());
    // One sample in ten of a tone: close to, never above, the tone's peak shifted down by 6.
    const int ownPeak = *std::max_element(window.own.begin(), window.own.end());
    const int remotePeak = *std::max_element(window.remote.begin(), window.remote.end());
    EXPECT_LE(ownPeak, 10000 >> 6);
    EXPECT_GE(ownPeak, (10000 >> 6) * 8 / 10);
    EXPECT_LE(remotePeak, 5000 >> 6);
    EXPECT_GE(remotePeak, (5000 >> 6) * 8 / 10);
}

// Nothing is queued while paused or for a side the recording leaves out, but the meters go on.
TEST_F(AudioCaptureTest, PausedAndUnchosenSidesQueueNothing)
{
    AudioMixer* mixer = capture->Mixer();
    ASSERT_TRUE(capture->StartRecording(TempPath("paused"), 16000, 32, ChannelMode::Mono));
    capture->SetSide(RecordSide::Both);
    // 60 blocks sent a block at a time take at least 19 reads: at least three level updates.
    const auto some = Bytes(Tone(300, 8000, 60 * kBlockSamples));

    // Paused: nothing is queued.
    capture->SetRecordingState(RecordingState::Paused);
    Stream(capture->OwnPort(), some, kBlockBytes);
    EXPECT_EQ(mixer->OwnPushed(), 0u);
    testenv::Pump(20);
    EXPECT_GE(window.own.size(), 3u);
    EXPECT_EQ(capture->StartRecording(TempPath("ignored"), 16000, 32, ChannelMode::Mono).Error(), AudioError::Busy);
    EXPECT_FALSE(QFileInfo::exists(TempPath("ignored.mp3")));

    capture->SetRecordingState(RecordingState::Resumed);
    Stream(capture->OwnPort(), some, kBlockBytes);
    EXPECT_EQ(mixer->OwnPushed(), 60u);

    // Own side only: the remote server keeps reading and metering, but queues nothing.
    capture->SetSide(RecordSide::Own);
    Stream(capture->RemotePort(), some, kBlockBytes);
    EXPECT_EQ(mixer->RemotePushed(), 0u);
    testenv::Pump(20);
    EXPECT_GE(window.remote.size(), 3u);
    capture->StopRecording();

    // A stopped recording queues nothing either.
    Stream(capture->OwnPort(), some, kBlockBytes);
    EXPECT_EQ(mixer->OwnPushed(), 60u);
    EXPECT_EQ(mixer->OwnQueued(), 0u);
}

TEST_F(AudioCaptureTest, StartRecordingPaths)
{
    // ".mp3" is always appended; a path that would not fit is refused rather than cut.
    QString folder = TempPath("long");
    while (folder.size() < kMaxRecordingPath - 120)
        folder += "/" + QString(100, u'd');
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fits = folder + "/" + QString(kMaxRecordingPath - 1 - 4 - folder.size() - 1, u'a');
    EXPECT_EQ((fits + ".mp3").size(), kMaxRecordingPath - 1);
    ASSERT_TRUE(capture->StartRecording(fits, 16000, 32, ChannelMode::Mono)) << fits.size();
    capture->StopRecording();
    EXPECT_TRUE(QFileInfo::exists(fits + ".mp3"));

    EXPECT_EQ(capture->StartRecording(fits + "b", 16000, 32, ChannelMode::Mono).Error(), AudioError::PathTooLong);
    EXPECT_FALSE(QFileInfo::exists(fits + "b.mp3"));
    EXPECT_FALSE(capture->Mixer()->IsRunning());

    EXPECT_EQ(capture->StartRecording(QString(), 16000, 32, ChannelMode::Mono).Error(), AudioError::NoOutputPath);
}

// Blocks handed in by another call source go to the side they come from, when the recorded sides
// take it; a recorded side no value stands for takes the remote side only.
TEST_F(AudioCaptureTest, QueuedBlocksFollowTheRecordedSides)
{
    struct Case {
        RecordSide recorded;
        bool takesOwn, takesRemote;
    };
    const Case cases[] = {
        {RecordSide::Both, true, true},
        {RecordSide::Own, true, false},
        {RecordSide::Remote, false, true},
        {static_cast<RecordSide>(7), false, true},
    };
    const std::vector<std::uint8_t> blocks(3 * kBlockBytes + 100, 0x11); // the tail is no whole block
    for (const Case& c : cases) {
        const int recorded = static_cast<int>(c.recorded);
        ASSERT_TRUE(capture->StartRecording(TempPath(QString("sides-%1").arg(recorded)), 16000, 32, ChannelMode::Mono));
        capture->SetSide(c.recorded);
        capture->SetRecordingState(RecordingState::Recording);
        capture->QueueBlocks(RecordSide::Own, blocks.data(), int(blocks.size()));
        capture->QueueBlocks(RecordSide::Remote, blocks.data(), int(blocks.size()));
        capture->QueueBlocks(RecordSide::Both, blocks.data(), int(blocks.size())); // no side: dropped
        EXPECT_EQ(capture->Mixer()->OwnPushed(), c.takesOwn ? 3u : 0u) << recorded;
        EXPECT_EQ(capture->Mixer()->RemotePushed(), c.takesRemote ? 3u : 0u) << recorded;
        capture->StopRecording();
    }
}

// A port held by another program: the server listens on a free port instead, without a message
// box. Only a server that cannot listen at all is reported, naming its port; the other server
// still starts. Restarting a server replaces its receive thread; shutting down mid-recording
// still leaves a finished file.
TEST(AudioCapture, PortInUseRestartAndShutdown)
{
    StreamServer squatter;
    ASSERT_EQ(squatter.Listen(htonl(INADDR_LOOPBACK), 0), 0);
    const std::uint16_t taken = squatter.LocalPort();

    auto& boxes = testenv::MessageBoxRecorder::Instance();
    boxes.Clear();
    {
        // An address of no interface here: neither the fixed port nor any other can be had.
        AudioCapture nowhere(CaptureConfig{kOwnSidePort, 0, QStringLiteral("192.0.2.1"), MixerTimings{20, 2}});
        nowhere.StartOwnServer();
        EXPECT_FALSE(nowhere.OwnServerStarted());
        EXPECT_FALSE(nowhere.OwnServer().HasSockets());
    }
    const auto calls = boxes.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QString("Create socket failed! Please make sure your firewall/anti-virus software does "
                                     "NOT block the port '%1'!")
                                 .arg(kOwnSidePort));
    EXPECT_EQ(calls[0].caption, "Kestrel");
    EXPECT_EQ(calls[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(calls[0].icon, MessageIcon::Information);
    EXPECT_EQ(calls[0].owner, nullptr);
    boxes.Clear();

    AudioCapture capture(CaptureConfig{taken, 0, QString::fromLatin1(kListenAddress), MixerTimings{20, 2}});
    std::atomic<int> rerequests{0};
    capture.SetRerequestAudioHook([&] { ++rerequests; });
    capture.StartServers();
    EXPECT_TRUE(boxes.Calls().empty());
    EXPECT_TRUE(capture.OwnServerStarted());
    EXPECT_TRUE(capture.RemoteServerStarted());
    EXPECT_NE(capture.OwnPort(), 0);
    EXPECT_NE(capture.OwnPort(), taken);
    {
        TcpClient c(capture.OwnPort());
        ASSERT_TRUE(c.Connected());
        ASSERT_TRUE(testenv::WaitUntil([&] { return capture.OwnServer().SocketCount() == 2; }));
    }
    ASSERT_TRUE(testenv::WaitUntil([&] { return rerequests == 1; }));
    rerequests = 0;

    // Restart: the old thread is woken and joined, the new server takes clients.
    ASSERT_TRUE(capture.StartRemoteServer());
    EXPECT_TRUE(capture.RemoteThreadRunning());
    {
        TcpClient c(capture.RemotePort());
        ASSERT_TRUE(c.Connected());
        ASSERT_TRUE(testenv::WaitUntil([&] { return capture.RemoteServer().SocketCount() == 2; }));
    }
    ASSERT_TRUE(testenv::WaitUntil([&] { return rerequests == 1; }));

    const QString path = TempPath("shutdown");
    ASSERT_TRUE(capture.StartRecording(path, 44100, 64, ChannelMode::JointStereo));
    capture.SetSide(RecordSide::Remote);
    capture.SetRecordingState(RecordingState::Recording);
    {
        TcpClient c(capture.RemotePort());
        ASSERT_TRUE(c.Send(Bytes(Tone(500, 7000, 100 * kBlockSamples))));
        ASSERT_TRUE(c.Finish());
    }
    ASSERT_TRUE(testenv::WaitUntil([&] { return rerequests == 2; }));
    capture.Shutdown();
    EXPECT_FALSE(capture.RemoteThreadRunning());
    EXPECT_FALSE(capture.RemoteServer().HasSockets());
    EXPECT_EQ(capture.Mixer(), nullptr);
    capture.SetRecordingState(RecordingState::Stopped);
    EXPECT_EQ(capture.StartRecording(TempPath("after-shutdown"), 16000, 32, ChannelMode::Mono).Error(),
              AudioError::ShutDown);
    const DecodedMp3 d = DecodeMp3(path + ".mp3");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.mode, MPG123_M_JOINT);
    EXPECT_GE(d.SamplesPerChannel(), std::lround(100 * kBlockSamples * 44100.0 / 16000));
}

namespace {

// Onsets of the marker bursts in one channel: where the signal first rises above the threshold
// after at least `quiet` samples below it.
std::vector<long> Onsets(const std::vector<std::int16_t>& s, int threshold, long quiet)
{
    std::vector<long> onsets;
    long below = quiet;
    for (long i = 0; i < long(s.size()); ++i) {
        if (std::abs(int(s[i])) > threshold) {
            if (below >= quiet)
                onsets.push_back(i);
            below = 0;
        } else {
            ++below;
        }
    }
    return onsets;
}

} // namespace

// A call in real time whose remote side drops for two seconds and reconnects, while the own side
// goes on. Both sides carry the same marker every second; after the drop the markers of the two
// channels still meet, the drop is silence on the right, and the file is as long as the call.
TEST_F(AudioCaptureTest, SideDroppedAndReconnectedStaysAligned)
{
    constexpr int kBlocks = 500, kDropFrom = 100, kDropTo = 300; // 10 ms blocks
    constexpr int kMarkerEvery = 100, kMarkerAt = 50, kMarkerBlocks = 5;
    auto block = [](int n) {
        const bool marker = n % kMarkerEvery >= kMarkerAt && n % kMarkerEvery < kMarkerAt + kMarkerBlocks;
        return Bytes(Tone(1000, marker ? 8000 : 0, kBlockSamples, long(n) * kBlockSamples));
    };

    Open(MixerTimings{20, 2}); // real time: the real grace
    const QString base = TempPath("dropped");
    ASSERT_TRUE(capture->StartRecording(base, 16000, 128, ChannelMode::Stereo));
    capture->SetSide(RecordSide::Both);
    capture->SetRecordingState(RecordingState::Recording);
    {
        // One sender for both sides, so a slow turn of the machine delays both alike.
        auto own = std::make_unique<TcpClient>(capture->OwnPort());
        auto remote = std::make_unique<TcpClient>(capture->RemotePort());
        ASSERT_TRUE(own->Connected() && remote->Connected());
        auto due = std::chrono::steady_clock::now();
        for (int n = 0; n < kBlocks; ++n) {
            if (n == kDropFrom)
                remote.reset();
            if (n == kDropTo) {
                remote = std::make_unique<TcpClient>(capture->RemotePort());
                ASSERT_TRUE(remote->Connected());
            }
            ASSERT_TRUE(own->Send(block(n)));
            if (remote) {
                ASSERT_TRUE(remote->Send(block(n)));
            }
            due += std::chrono::milliseconds(kBlockMs);
            std::this_thread::sleep_until(due);
        }
    }
    ASSERT_TRUE(testenv::WaitUntil([&] { return rerequests == 3; }));
    capture->StopRecording();

    const DecodedMp3 d = DecodeMp3(base + ".mp3");
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    ASSERT_EQ(d.channels, 2);
    EXPECT_NEAR(d.SamplesPerChannel(), kDelay + kBlocks * kBlockSamples, 30 * kBlockSamples);
    const auto left = d.Channel(0), right = d.Channel(1);
    const std::vector<long> l = Onsets(left, 2000, 50 * kBlockSamples);
    const std::vector<long> r = Onsets(right, 2000, 50 * kBlockSamples);
    ASSERT_EQ(l.size(), 5u);
    ASSERT_EQ(r.size(), 3u); // the markers at 1.5 s and 2.5 s fell into the drop
    constexpr long kTolerance = 30 * kInputSampleRate / 1000;
    EXPECT_NEAR(r[0], l[0], kTolerance);
    EXPECT_NEAR(r[1], l[3], kTolerance);
    EXPECT_NEAR(r[2], l[4], kTolerance);
    // The marker spacing holds on the own side: nothing was lost or put in on the left.
    EXPECT_NEAR(l[4] - l[0], 4 * kMarkerEvery * kBlockSamples, kTolerance);
    EXPECT_LT(Rms(right, l[1] - 40 * kBlockSamples, l[2] + 40 * kBlockSamples), 100);
}

// A program of another user connects to a port and sends loud bytes: its connection is reset
// without a byte of it being read, it does not count as the client's connection closing (no
// new audio request), and the recording holds exactly what the user's own client sent.
TEST_F(AudioCaptureTest, ConnectionOfAnotherUserIsRefused)
{
    const QString base = TempPath("stranger");
    ASSERT_TRUE(capture->StartRecording(base, 16000, 128, ChannelMode::Stereo));
    capture->SetSide(RecordSide::Both);
    capture->SetRecordingState(RecordingState::Recording);

    const std::uint16_t port = capture->OwnPort();
    const auto noise = Filled(200 * kBlockBytes, 20000);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls that are safe after fork: exit 2 when the user cannot be changed, 0 when
        // the connection is ended by the server, 1 when it stays open.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
            _exit(3);
        std::size_t at = 0;
        while (at < noise.size()) {
            const ssize_t n = send(fd, noise.data() + at, noise.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                _exit(0);
            at += std::size_t(n);
        }
        timeval tv{3, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char b;
        const ssize_t n = recv(fd, &b, 1, 0);
        _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot run a process as another user here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's connection stayed open";

    constexpr int kBlocks = 100;
    std::thread own([&] { Stream(capture->OwnPort(), Bytes(Tone(440, 10000, kBlocks * kBlockSamples)), 1000, false); });
    Stream(capture->RemotePort(), Bytes(Tone(1000, 5000, kBlocks * kBlockSamples)), 1000, false);
    own.join();
    ASSERT_TRUE(testenv::WaitUntil([&] { return rerequests == 2; }));
    testenv::Pump(50);
    EXPECT_EQ(rerequests, 2);
    EXPECT_EQ(capture->OwnBlocksReceived(), std::uint64_t(kBlocks));
    capture->StopRecording();

    const DecodedMp3 d = DecodeMp3(base + ".mp3");
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    EXPECT_GE(d.SamplesPerChannel(), kDelay + kBlocks * kBlockSamples);
    EXPECT_LT(d.SamplesPerChannel(), kDelay + kBlocks * kBlockSamples + d.frameSamples);
    const long to = kDelay + kBlocks * kBlockSamples - 100;
    EXPECT_NEAR(Rms(d.Channel(0), kDelay + 100, to), 10000 / std::sqrt(2.0), 700);
    EXPECT_NEAR(Rms(d.Channel(1), kDelay + 100, to), 5000 / std::sqrt(2.0), 700);
}

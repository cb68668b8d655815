#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/AudioConstants.h"
#include "audio/AudioMixer.h"
#include "support/Mp3Decode.h"
#include "support/TestEnv.h"

using namespace audiotest;

namespace {

constexpr MixerTimings kFast{20, 2};
constexpr long kDelay = 576 + 529; // LAME's encoder delay plus the decoder's, at 16000 Hz out
constexpr double kOwnAmp = 10000, kRemoteAmp = 5000;

QString TempPath(const QString& name) { return testenv::Root() + "/" + name; }

// Pushes n consecutive blocks of a continuous tone.
void PushTone(AudioMixer& mixer, RecordSide from, double hz, double amp, int n, int firstBlock = 0)
{
    for (int i = 0; i < n; ++i) {
        auto pcm = Tone(hz, amp, kBlockSamples, long(firstBlock + i) * kBlockSamples);
        Buffer block(reinterpret_cast<std::uint8_t*>(pcm.data()), kBlockBytes);
        ASSERT_TRUE(mixer.PushBlock(from, block));
    }
}

// RMS of channel c over blocks [from, to) of the decoded file, leaving the edges out.
double BlockRms(const DecodedMp3& d, int c, int from, int to)
{
    const auto ch = d.Channel(c);
    return Rms(ch, kDelay + from * kBlockSamples + 100, kDelay + to * kBlockSamples - 100);
}

double Amp(double a) { return a / std::sqrt(2.0); }

} // namespace

TEST(AudioMixer, CombinesPairsAndLoneBlocks)
{
    struct Case {
        std::int16_t own, remote, mono;
    };
    // Mono adds in 32 bits and clamps, without averaging.
    for (const Case c : {Case{30000, 10000, 32767}, Case{-30000, -10000, -32768}, Case{1000, -300, 700},
                         Case{32767, 1, 32767}, Case{-32768, -1, -32768}, Case{0, 0, 0}}) {
        std::vector<std::int16_t> own(kBlockSamples, c.own), remote(kBlockSamples, c.remote);
        own[5] = 0; // per-sample, not per-block
        std::vector<std::int16_t> out(2 * kBlockSamples, 99);
        AudioMixer::MixPair(own.data(), remote.data(), false, out.data());
        EXPECT_EQ(out[0], c.mono) << c.own << " + " << c.remote;
        EXPECT_EQ(out[kBlockSamples - 1], c.mono);
        EXPECT_EQ(out[5], c.remote);
        EXPECT_EQ(out[kBlockSamples], 99) << "mono writes one block only";
    }

    std::vector<std::int16_t> own(kBlockSamples), remote(kBlockSamples), out(2 * kBlockSamples);
    for (int k = 0; k < kBlockSamples; ++k) {
        own[k] = static_cast<std::int16_t>(k);
        remote[k] = static_cast<std::int16_t>(-k - 1);
    }
    AudioMixer::MixPair(own.data(), remote.data(), true, out.data());
    for (int k = 0; k < kBlockSamples; ++k) {
        ASSERT_EQ(out[2 * k], own[k]);
        ASSERT_EQ(out[2 * k + 1], remote[k]);
    }
    AudioMixer::MixLone(own.data(), true, out.data());
    for (int k = 0; k < kBlockSamples; ++k) {
        ASSERT_EQ(out[2 * k], 0);
        ASSERT_EQ(out[2 * k + 1], own[k]);
    }
    std::vector<std::int16_t> mono(kBlockSamples, 7);
    AudioMixer::MixLone(remote.data(), false, mono.data());
    EXPECT_EQ(mono, remote);
}

TEST(AudioMixer, RefusesWrongSizesAndDropsWhileIdle)
{
    AudioMixer mixer(kFast, 8);
    std::vector<std::uint8_t> bytes(1024);
    for (int size : {0, 319, 321, 640}) {
        Buffer b(bytes.data(), size);
        EXPECT_FALSE(mixer.PushBlock(RecordSide::Own, b)) << size;
        EXPECT_FALSE(mixer.PushBlock(RecordSide::Remote, b)) << size;
    }
    Buffer block(bytes.data(), kBlockBytes);
    // A block comes from one side: "both" is no side to queue it on.
    EXPECT_FALSE(mixer.PushBlock(RecordSide::Both, block));
    EXPECT_TRUE(mixer.PushBlock(RecordSide::Own, block));
    EXPECT_EQ(mixer.OwnQueued(), 0u);
    mixer.Stop(); // idle: nothing happens
    EXPECT_FALSE(mixer.IsRunning());

    EXPECT_EQ(mixer.Start(QString(), ChannelMode::Stereo, 16000, 64).Error(), AudioError::NoOutputPath);
    testenv::MessageBoxRecorder::Instance().Clear();
    // The writer's reason comes through, for the caller to tell the user.
    const AudioResult missing = mixer.Start(TempPath("missing/folder.mp3"), ChannelMode::Stereo, 16000, 64);
    EXPECT_EQ(missing.Error(), AudioError::CannotCreate);
    EXPECT_EQ(missing.SystemError(), ENOENT);
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());
    testenv::MessageBoxRecorder::Instance().Clear();
    EXPECT_FALSE(mixer.IsRunning());
    EXPECT_FALSE(mixer.IsThreadRunning());
    EXPECT_TRUE(mixer.PushBlock(RecordSide::Remote, block));
    EXPECT_EQ(mixer.RemoteQueued(), 0u);

    // A second Start while recording is refused; the running recording is untouched.
    ASSERT_TRUE(mixer.Start(TempPath("refuse-second.mp3"), ChannelMode::Mono, 16000, 32));
    EXPECT_EQ(mixer.Start(TempPath("second.mp3"), ChannelMode::Mono, 16000, 32).Error(), AudioError::Busy);
    EXPECT_FALSE(QFileInfo::exists(TempPath("second.mp3")));
    mixer.Stop();
    EXPECT_FALSE(mixer.IsThreadRunning());
}

// Both sides in stereo: own left, remote right, in pairs; at stop the own side's surplus follows
// on the left with silence on the right: a side keeps its channel for the whole file.
TEST(AudioMixer, StereoPairsThenSurplusWithSilence)
{
    const QString path = TempPath("stereo-both.mp3");
    AudioMixer mixer(kFast);
    ASSERT_TRUE(mixer.Start(path, ChannelMode::Stereo, 16000, 128));
    mixer.SetSide(RecordSide::Both);
    PushTone(mixer, RecordSide::Own, 440, kOwnAmp, 150);
    PushTone(mixer, RecordSide::Remote, 1000, kRemoteAmp, 100);
    mixer.Stop();
    EXPECT_FALSE(mixer.IsThreadRunning());
    EXPECT_TRUE(mixer.mp3File().IsClosed());
    EXPECT_EQ(mixer.OwnQueued() + mixer.RemoteQueued(), 0u);

    const DecodedMp3 d = DecodeMp3(path);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.channels, 2);
    EXPECT_GE(d.SamplesPerChannel(), kDelay + 150 * kBlockSamples);
    EXPECT_LT(d.SamplesPerChannel(), kDelay + 150 * kBlockSamples + d.frameSamples);
    EXPECT_NEAR(BlockRms(d, 0, 0, 100), Amp(kOwnAmp), 800);
    EXPECT_NEAR(BlockRms(d, 1, 0, 100), Amp(kRemoteAmp), 800);
    EXPECT_NEAR(BlockRms(d, 0, 101, 150), Amp(kOwnAmp), 800);
    EXPECT_LT(BlockRms(d, 1, 101, 150), 200);
}

// One side only: the chosen side is heard on the right, the left stays silent, and blocks of
// the other side play no part. Mono both-sides adds the two.
TEST(AudioMixer, SideSelection)
{
    struct Case {
        RecordSide side;
        ChannelMode mode;
        double left, right; // expected RMS (mono: left only)
    };
    const Case cases[] = {
        {RecordSide::Own, ChannelMode::Stereo, 0, Amp(kOwnAmp)},
        {RecordSide::Remote, ChannelMode::JointStereo, 0, Amp(kRemoteAmp)},
        {RecordSide::Own, ChannelMode::Mono, Amp(kOwnAmp), -1},
        {static_cast<RecordSide>(7), ChannelMode::Mono, Amp(kRemoteAmp), -1}, // any other side value: remote only
        {RecordSide::Both, ChannelMode::Mono,
         std::sqrt(Amp(kOwnAmp) * Amp(kOwnAmp) + Amp(kRemoteAmp) * Amp(kRemoteAmp)), -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const QString path = TempPath(QString("side-%1.mp3").arg(n++));
        AudioMixer mixer(kFast, 16);
        ASSERT_TRUE(mixer.Start(path, c.mode, 16000, 128));
        mixer.SetSide(c.side);
        PushTone(mixer, RecordSide::Own, 440, kOwnAmp, 60);
        PushTone(mixer, RecordSide::Remote, 1000, kRemoteAmp, 60);
        mixer.Stop();
        const DecodedMp3 d = DecodeMp3(path);
        ASSERT_TRUE(d.ok);
        EXPECT_GE(d.SamplesPerChannel(), kDelay + 60 * kBlockSamples);
        EXPECT_LT(d.SamplesPerChannel(), kDelay + 60 * kBlockSamples + d.frameSamples);
        EXPECT_NEAR(BlockRms(d, 0, 0, 60), c.left, 800);
        if (c.right >= 0) {
            EXPECT_NEAR(BlockRms(d, 1, 0, 60), c.right, 800);
        }
    }
}

// Both sides with no remote audio: once the remote side is late (nothing for the grace while the
// own side is more than the grace ahead) the own side is written as it comes, with silence on
// the right, and only the grace's worth of it waits in the queue. A burst larger than the pool
// makes the pool grow without losing a block.
TEST(AudioMixer, SilentSideIsWrittenAsSilenceWhileTheOtherTalks)
{
    const QString path = TempPath("no-remote.mp3");
    constexpr MixerTimings kTimings{20, 2, 100};
    constexpr std::size_t kGraceBlocks = kTimings.graceMs / kBlockMs;
    constexpr int kBlocks = 1500;
    AudioMixer mixer(kTimings);
    EXPECT_EQ(mixer.OwnPool().Count(), kPoolInitialBuffers);
    ASSERT_TRUE(mixer.Start(path, ChannelMode::Stereo, 16000, 64));
    mixer.SetSide(RecordSide::Both);
    PushTone(mixer, RecordSide::Own, 440, kOwnAmp, kBlocks);
    ASSERT_TRUE(testenv::WaitUntil([&] { return mixer.OwnQueued() == kGraceBlocks; }));
    testenv::Pump(3 * kTimings.idleSleepMs);
    EXPECT_EQ(mixer.OwnQueued(), kGraceBlocks);
    // What was written is in the file already, not only in the writer's buffers.
    const DecodedMp3 early = DecodeMp3(path);
    ASSERT_TRUE(early.ok);
    EXPECT_GT(early.SamplesPerChannel(), (kBlocks - long(kGraceBlocks)) * kBlockSamples - 2 * early.frameSamples);

    PushTone(mixer, RecordSide::Own, 440, kOwnAmp, 100, kBlocks);
    mixer.Stop();
    EXPECT_EQ(mixer.OwnPool().FreeCount(), mixer.OwnPool().Count());

    const DecodedMp3 d = DecodeMp3(path);
    ASSERT_TRUE(d.ok);
    EXPECT_GE(d.SamplesPerChannel(), kDelay + (kBlocks + 100) * kBlockSamples);
    EXPECT_LT(d.SamplesPerChannel(), kDelay + (kBlocks + 100) * kBlockSamples + d.frameSamples);
    EXPECT_NEAR(BlockRms(d, 0, 0, kBlocks + 100), Amp(kOwnAmp), 800);
    EXPECT_LT(BlockRms(d, 1, 0, kBlocks + 100), 200);
}

// Faster than real time one side may have run far ahead before the other's last block. The other
// side staying quiet for longer than the grace is then no sign that it is late while the first
// side brings nothing new: only audio delivered after a side's last block counts against it.
// Writing it off would drop its next blocks and leave silence in their place.
TEST(AudioMixer, AQuietSideIsLateOnlyOnceTheOtherDeliveredTheGraceSinceItsLastBlock)
{
    const QString path = TempPath("ahead-then-quiet.mp3");
    constexpr MixerTimings kTimings{20, 2, 100};
    constexpr int kGraceBlocks = kTimings.graceMs / kBlockMs;
    constexpr int kFirst = 5 * kGraceBlocks, kBlocks = 8 * kGraceBlocks;
    AudioMixer mixer(kTimings);
    ASSERT_TRUE(mixer.Start(path, ChannelMode::Stereo, 16000, 64));
    mixer.SetSide(RecordSide::Both);
    PushTone(mixer, RecordSide::Own, 440, kOwnAmp, kBlocks);
    PushTone(mixer, RecordSide::Remote, 1000, kRemoteAmp, kFirst);
    ASSERT_TRUE(testenv::WaitUntil([&] { return mixer.OwnQueued() == std::size_t(kBlocks - kFirst); }));
    testenv::Pump(3 * kTimings.graceMs);
    EXPECT_EQ(mixer.OwnQueued(), std::size_t(kBlocks - kFirst)) << "the remote side was written off";

    PushTone(mixer, RecordSide::Remote, 1000, kRemoteAmp, kBlocks - kFirst, kFirst);
    mixer.Stop();
    const DecodedMp3 d = DecodeMp3(path);
    ASSERT_TRUE(d.ok);
    EXPECT_GE(d.SamplesPerChannel(), kDelay + kBlocks * kBlockSamples);
    EXPECT_LT(d.SamplesPerChannel(), kDelay + kBlocks * kBlockSamples + d.frameSamples);
    EXPECT_NEAR(BlockRms(d, 0, 0, kBlocks), Amp(kOwnAmp), 800);
    EXPECT_NEAR(BlockRms(d, 1, kFirst, kBlocks), Amp(kRemoteAmp), 800);
}

// What the mixer has written reaches the file system before it sleeps, not only the writer's
// buffers: a recording cut off by a crash keeps it.
TEST(AudioMixer, WrittenAudioIsInTheFileWhileRecording)
{
    const QString path = TempPath("flushed.mp3");
    AudioMixer mixer(kFast);
    ASSERT_TRUE(mixer.Start(path, ChannelMode::Stereo, 16000, 64));
    mixer.SetSide(RecordSide::Both);
    PushTone(mixer, RecordSide::Own, 440, kOwnAmp, 30); // 300 ms: less than one buffer of the file
    PushTone(mixer, RecordSide::Remote, 1000, kRemoteAmp, 30);
    ASSERT_TRUE(testenv::WaitUntil([&] { return mixer.OwnQueued() + mixer.RemoteQueued() == 0; }));
    testenv::Pump(3 * kFast.idleSleepMs);
    const DecodedMp3 d = DecodeMp3(path);
    ASSERT_TRUE(d.ok);
    EXPECT_GT(d.SamplesPerChannel(), 30 * kBlockSamples - 3 * d.frameSamples);
    mixer.Stop();
}

// A side that drops out in real time and comes back: what the other side delivered meanwhile
// gets silence, and the returning audio lands where it arrived, paired again with what the other
// side delivered at the same moment. The same whether or not the mixer saw the side late before
// it came back. (Each side pushes on its own thread, block n due at n * 10 ms; one that falls
// behind on a slow machine catches up at once, which the mixer takes for a stall, not a gap.)
TEST(AudioMixer, GapStaysSilenceAndLaterAudioIsNotShifted)
{
    for (const int graceMs : {400, 5000}) {
        const bool seenLate = graceMs < 1000; // the remote side is gone for a second
        SCOPED_TRACE(seenLate);
        MixerTimings timings{20, 2, graceMs};
        timings.settleMs = 1000; // generous for a loaded machine
        const QString path = TempPath(QString("gap-%1.mp3").arg(seenLate));
        AudioMixer mixer(timings);
        ASSERT_TRUE(mixer.Start(path, ChannelMode::Stereo, 16000, 128));
        mixer.SetSide(RecordSide::Both);
        const auto start = std::chrono::steady_clock::now();
        auto paced = [&](RecordSide from, double hz, double amp, bool gap) {
            for (int n = 0; n < 300; ++n) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(n * kBlockMs));
                if (!gap || n < 100 || n >= 200)
                    PushTone(mixer, from, hz, amp, 1, n);
            }
        };
        std::thread own(paced, RecordSide::Own, 440, kOwnAmp, false);
        std::thread remote(paced, RecordSide::Remote, 1000, kRemoteAmp, true);
        own.join();
        remote.join();
        mixer.Stop();

        const DecodedMp3 d = DecodeMp3(path);
        ASSERT_TRUE(d.ok);
        EXPECT_GE(d.SamplesPerChannel(), kDelay + 295 * kBlockSamples);
        EXPECT_LT(d.SamplesPerChannel(), kDelay + 305 * kBlockSamples + d.frameSamples);
        EXPECT_NEAR(BlockRms(d, 0, 0, 300), Amp(kOwnAmp), 800);
        EXPECT_NEAR(BlockRms(d, 1, 0, 99), Amp(kRemoteAmp), 800);
        EXPECT_LT(BlockRms(d, 1, 103, 197), 200);
        EXPECT_NEAR(BlockRms(d, 1, 203, 298), Amp(kRemoteAmp), 800);
    }
}

// Abort ends the thread at once (with the real sleeps it is well inside the 300 ms sleep it may
// be in); what is queued is not written, and the file is still finished properly.
TEST(AudioMixer, AbortEndsPromptlyAndTheFileIsClosed)
{
    const QString path = TempPath("abort.mp3");
    // The real sleeps; a grace longer than a slow machine takes here, so the waiting blocks are
    // never written against a silent remote side.
    MixerTimings timings;
    timings.graceMs = 5000;
    auto mixer = std::make_unique<AudioMixer>(timings);
    ASSERT_TRUE(mixer->Start(path, ChannelMode::Mono, 16000, 32));
    mixer->SetSide(RecordSide::Both);
    PushTone(*mixer, RecordSide::Own, 440, kOwnAmp, 100);
    PushTone(*mixer, RecordSide::Remote, 1000, kRemoteAmp, 100);
    ASSERT_TRUE(testenv::WaitUntil([&] { return mixer->OwnQueued() == 0; }, 5000));
    PushTone(*mixer, RecordSide::Own, 440, kOwnAmp, 50, 100); // no partner: waits in the queue
    testenv::Pump(50);                                        // the thread is in its long sleep now
    mixer->Abort();
    EXPECT_TRUE(mixer->WaitThreadEnd(kMixerIdleSleepMs + 2 * kMixerEmptyRecheckMs + 20));
    EXPECT_FALSE(mixer->mp3File().IsClosed());
    mixer.reset();

    const DecodedMp3 d = DecodeMp3(path);
    ASSERT_TRUE(d.ok);
    EXPECT_GE(d.SamplesPerChannel(), kDelay + 100 * kBlockSamples);
    EXPECT_LT(d.SamplesPerChannel(), kDelay + 100 * kBlockSamples + d.frameSamples);
}

// Input faster than real time: the own side arrives all at once, the remote side in bursts with
// pauses longer than a gap but shorter than the grace, far behind in audio. Neither side is
// written off and no pause is taken for missing audio: nothing is lost, no silence is put in,
// the own side's pool grows past its size for the waiting blocks, and the next recording starts
// clean.
TEST(AudioMixer, FastInputOnBothSidesLosesNothing)
{
    constexpr int kBlocks = 2000, kBurst = 100;
    AudioMixer mixer(kFast, 64);
    for (int round = 0; round < 2; ++round) {
        const QString path = TempPath(QString("concurrent-%1.mp3").arg(round));
        ASSERT_TRUE(mixer.Start(path, ChannelMode::Stereo, 16000, 64));
        mixer.SetSide(RecordSide::Both);
        std::thread own([&] { PushTone(mixer, RecordSide::Own, 440, kOwnAmp, kBlocks); });
        std::thread remote([&] {
            for (int at = 0; at < kBlocks; at += kBurst) {
                PushTone(mixer, RecordSide::Remote, 1000, kRemoteAmp, kBurst, at);
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(2 * kSideGapMs, kSideGraceMs / 4)));
            }
        });
        own.join();
        remote.join();
        mixer.Stop();
        EXPECT_GT(mixer.OwnPool().Count(), 64u);
        EXPECT_EQ(mixer.OwnPool().FreeCount(), mixer.OwnPool().Count());
        const DecodedMp3 d = DecodeMp3(path);
        ASSERT_TRUE(d.ok);
        EXPECT_GE(d.SamplesPerChannel(), kDelay + kBlocks * kBlockSamples);
        EXPECT_LT(d.SamplesPerChannel(), kDelay + kBlocks * kBlockSamples + d.frameSamples);
        EXPECT_NEAR(BlockRms(d, 0, 0, kBlocks), Amp(kOwnAmp), 800);
        EXPECT_NEAR(BlockRms(d, 1, 0, kBlocks), Amp(kRemoteAmp), 800);
    }
}

// Stop keeps the user-interface thread's events flowing while the queues drain; a handler that
// tries to start a recording meanwhile is refused instead of taking over the mixer.
TEST(AudioMixer, StopRunsEventsAndRefusesAStartMeanwhile)
{
    AudioMixer mixer(kFast, 4096);
    const QString path = TempPath("long-drain.mp3");
    ASSERT_TRUE(mixer.Start(path, ChannelMode::JointStereo, 48000, 256));
    mixer.SetSide(RecordSide::Both);
    PushTone(mixer, RecordSide::Own, 440, kOwnAmp, 4000);
    PushTone(mixer, RecordSide::Remote, 1000, kRemoteAmp, 4000);
    // A queued call waiting on this thread tries to start another recording.
    QObject window;
    bool handled = false;
    AudioResult started;
    QMetaObject::invokeMethod(
        &window,
        [&] {
            handled = true;
            started = mixer.Start(TempPath("during-stop.mp3"), ChannelMode::Mono, 16000, 32);
        },
        Qt::QueuedConnection);
    mixer.Stop();
    EXPECT_TRUE(handled);
    EXPECT_EQ(started.Error(), AudioError::Busy);
    EXPECT_FALSE(QFileInfo::exists(TempPath("during-stop.mp3")));
    EXPECT_FALSE(mixer.IsThreadRunning());
    const DecodedMp3 d = DecodeMp3(path);
    ASSERT_TRUE(d.ok);
    EXPECT_GE(d.SamplesPerChannel(), 4000L * kBlockSamples * 3);
}

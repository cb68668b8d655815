// Playback of a recording, heard: a tone written the way Kestrel writes a call is played through a
// private sound server while the speakers' monitor is recorded, and what came out is measured
// (frequency, level, length, gaps). Pause, seek, stop and close are checked by ear as well, and
// the end is reported only once the server has played the last sample.
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

#include "audio/Mp3Playback.h"
#include "support/PlaybackProbe.h"
#include "support/PulseServer.h"
#include "support/TestEnv.h"

using testenv::Heard;
using testenv::Listen;
using testenv::MonitorCapture;
using testenv::PulseServer;

namespace {

constexpr double kToneHz = 1000;
constexpr int kToneMs = 2000;
// How far what was heard may be from what should have been: the encoder's start-up delay, the
// server's latency and 10 ms measuring windows.
constexpr int kSlackMs = 100;
// Generous bounds for a loaded machine (and the sanitizers); each wait ends as soon as it can.
constexpr int kStartMs = 15000;
constexpr int kEndMs = 30000;

class Mp3PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start()) << server.Log().toStdString();
        tone = testenv::Root() + "/tone.mp3";
        ASSERT_TRUE(testenv::WriteToneMp3(tone, kToneHz, kToneMs));
        playback = std::make_unique<Mp3Playback>();
        QObject::connect(playback.get(), &Mp3Playback::ended, [this] { ++ended; });
        QObject::connect(playback.get(), &Mp3Playback::failed, [this](const QString& why) { failures << why; });
    }

    // Plays until the position has passed ms.
    void PlayPast(qint64 ms)
    {
        playback->Play();
        ASSERT_TRUE(testenv::WaitUntil([&] { return playback->PositionMs() > ms; }, kStartMs))
            << "position " << playback->PositionMs();
    }
    // Waits for the end, checking on the way that the position never goes back and reaches the
    // length only with the end.
    void WaitForEnd()
    {
        qint64 last = playback->PositionMs();
        const bool done = testenv::WaitUntil(
            [&] {
                const bool atEnd = ended > 0;
                const qint64 now = playback->PositionMs();
                EXPECT_GE(now, last);
                if (now >= playback->LengthMs()) {
                    EXPECT_TRUE(playback->AtEnd()); // the signal follows
                }
                last = now;
                return atEnd;
            },
            kEndMs);
        ASSERT_TRUE(done) << "no end; position " << playback->PositionMs() << " of " << playback->LengthMs();
    }
    // What the speakers played since the ear started, a little after the last sound.
    Heard HeardSoFar()
    {
        testenv::Pump(300);
        return Listen(ear.Stop());
    }

    PulseServer server;
    MonitorCapture ear{PulseServer::kSpeakers};
    QString tone;
    std::unique_ptr<Mp3Playback> playback;
    int ended = 0;
    QStringList failures;
};

TEST_F(Mp3PlaybackTest, ARecordingPlaysToItsEndAndIsHeardWhole)
{
    ASSERT_TRUE(playback->Open(tone)) << playback->ErrorText().toStdString();
    EXPECT_EQ(playback->SampleRate(), 32000);
    EXPECT_EQ(playback->Channels(), 2);
    EXPECT_NEAR(playback->LengthMs(), kToneMs, kSlackMs);
    EXPECT_EQ(playback->PositionMs(), 0);
    EXPECT_FALSE(playback->IsPlaying());
    ASSERT_TRUE(ear.Start());

    playback->Play();
    EXPECT_TRUE(playback->IsPlaying());
    // The moment the position reaches the length, all of the tone has come out.
    ASSERT_TRUE(testenv::WaitUntil([&] { return playback->PositionMs() >= playback->LengthMs(); }, kEndMs));
    const Heard heard = Listen(ear.Stop());
    WaitForEnd();
    EXPECT_TRUE(playback->AtEnd());
    EXPECT_FALSE(playback->IsPlaying());
    EXPECT_EQ(playback->PositionMs(), playback->LengthMs());

    EXPECT_NEAR(heard.hz, kToneHz, 20);
    EXPECT_GT(heard.rms, 3000); // the tone's amplitude is 8000
    EXPECT_NEAR(heard.audibleMs, kToneMs, kSlackMs);
    EXPECT_LT(heard.longestGapMs, 30); // no drop-outs
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(", ").toStdString();
}

TEST_F(Mp3PlaybackTest, PauseHoldsTheSoundAndPlayGoesOnFromThere)
{
    ASSERT_TRUE(playback->Open(tone));
    ASSERT_TRUE(ear.Start());
    PlayPast(600);
    playback->Pause();
    EXPECT_FALSE(playback->IsPlaying());
    const qint64 paused = playback->PositionMs();
    testenv::Pump(700);
    EXPECT_NEAR(playback->PositionMs(), paused, 30);
    EXPECT_EQ(ended, 0);

    playback->Play();
    WaitForEnd();
    const Heard heard = HeardSoFar();
    // All of the tone, once, with a silence in it where it was paused.
    EXPECT_NEAR(heard.audibleMs, kToneMs, kSlackMs);
    EXPECT_GE(heard.longestGapMs, 500);
    EXPECT_NEAR(heard.hz, kToneHz, 20);
}

// A seek plays on from the new place: what is heard is what was played before it and the rest
// of the tone from there.
struct SeekCase {
    const char* name;
    int playFirstMs; // play past this before seeking; -1: seek before playing
    int seekToMs;
};

class Mp3PlaybackSeekTest : public Mp3PlaybackTest, public ::testing::WithParamInterface<SeekCase> { };

TEST_P(Mp3PlaybackSeekTest, PlaysOnFromTheNewPlace)
{
    const SeekCase c = GetParam();
    ASSERT_TRUE(playback->Open(tone));
    ASSERT_TRUE(ear.Start());
    qint64 before = 0;
    if (c.playFirstMs >= 0) {
        PlayPast(c.playFirstMs);
        before = playback->PositionMs();
    }
    playback->Seek(c.seekToMs);
    EXPECT_NEAR(playback->PositionMs(), c.seekToMs, 20);
    if (c.playFirstMs < 0) {
        EXPECT_FALSE(playback->IsPlaying());
        testenv::Pump(300); // still paused: nothing is heard until Play
        EXPECT_EQ(playback->PositionMs(), c.seekToMs);
        playback->Play();
    }
    EXPECT_TRUE(playback->IsPlaying());
    WaitForEnd();
    const Heard heard = HeardSoFar();
    EXPECT_NEAR(heard.audibleMs, before + kToneMs - c.seekToMs, kSlackMs);
    EXPECT_NEAR(heard.hz, kToneHz, 20);
    EXPECT_EQ(ended, 1);
}

INSTANTIATE_TEST_SUITE_P(Seeks, Mp3PlaybackSeekTest,
                         ::testing::Values(SeekCase{"WhilePausedAtTheStart", -1, 1500},
                                           SeekCase{"ForwardWhilePlaying", 400, 1500},
                                           SeekCase{"BackWhilePlaying", 1200, 300}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Stopping early (pause and rewind, as the history player does), closing or destroying the
// player: the sound ends there and no end is ever reported.
enum class Ending { Stop, Close, Destroy };

class Mp3PlaybackEndingTest : public Mp3PlaybackTest, public ::testing::WithParamInterface<Ending> { };

TEST_P(Mp3PlaybackEndingTest, EndsTheSoundWithoutAnEnd)
{
    ASSERT_TRUE(playback->Open(tone));
    ASSERT_TRUE(ear.Start());
    PlayPast(700);
    const qint64 at = playback->PositionMs();
    switch (GetParam()) {
    case Ending::Stop:
        playback->Pause();
        playback->Seek(0);
        EXPECT_EQ(playback->PositionMs(), 0);
        EXPECT_TRUE(playback->IsOpen());
        break;
    case Ending::Close:
        playback->Close();
        EXPECT_FALSE(playback->IsOpen());
        EXPECT_EQ(playback->PositionMs(), 0);
        break;
    case Ending::Destroy:
        playback.reset();
        break;
    }
    testenv::Pump(kToneMs); // long enough for the rest of the tone, had it gone on
    const Heard heard = HeardSoFar();
    EXPECT_NEAR(heard.audibleMs, at, kSlackMs);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(failures.isEmpty());
    if (playback) {
        EXPECT_FALSE(playback->AtEnd());
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, Mp3PlaybackEndingTest,
                         ::testing::Values(Ending::Stop, Ending::Close, Ending::Destroy), [](const auto& tp) {
                             return std::string(tp.param == Ending::Stop    ? "Stop"
                                                : tp.param == Ending::Close ? "Close"
                                                                            : "Destroy");
                         });

TEST_F(Mp3PlaybackTest, VolumeChangesTheLevelAtOnce)
{
    ASSERT_TRUE(playback->Open(tone));
    ASSERT_TRUE(ear.Start());
    PlayPast(800);
    // Half of the server's scale is an eighth of the amplitude.
    playback->SetVolume(500);
    EXPECT_EQ(playback->Volume(), 500);
    WaitForEnd();
    testenv::Pump(300);
    const std::vector<std::int16_t> samples = ear.Stop();
    const Heard loud = Listen(samples, 3000);
    const Heard all = Listen(samples, 200);
    EXPECT_NEAR(loud.audibleMs, 800, 2 * kSlackMs);
    EXPECT_NEAR(all.audibleMs, kToneMs, kSlackMs);
    EXPECT_NEAR(all.hz, kToneHz, 20);
}

// What cannot be played is refused at once with the reason, and nothing plays.
struct BadFileCase {
    const char* name;
    QByteArray content; // null: no file at all
    const char* why;
};

class Mp3PlaybackBadFileTest : public Mp3PlaybackTest, public ::testing::WithParamInterface<BadFileCase> { };

TEST_P(Mp3PlaybackBadFileTest, IsRefusedWithTheReason)
{
    const BadFileCase c = GetParam();
    const QString path = testenv::Root() + "/bad.mp3";
    QFile::remove(path);
    if (!c.content.isNull()) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
    }
    EXPECT_FALSE(playback->Open(path));
    EXPECT_EQ(playback->ErrorText(), c.why);
    EXPECT_FALSE(playback->IsOpen());
    EXPECT_EQ(playback->LengthMs(), 0);
    playback->Play();
    playback->Seek(500);
    EXPECT_FALSE(playback->IsPlaying());
    EXPECT_EQ(playback->PositionMs(), 0);
    // A good file opens after a bad one.
    EXPECT_TRUE(playback->Open(tone));
    EXPECT_TRUE(playback->ErrorText().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3PlaybackBadFileTest,
                         ::testing::Values(BadFileCase{"Missing", QByteArray(), kPlaybackCannotOpenText},
                                           BadFileCase{"Empty", QByteArray(""), kPlaybackNoAudioText},
                                           BadFileCase{"NotMp3", QByteArray(4000, 'x'), kPlaybackNoAudioText},
                                           BadFileCase{"TextFile",
                                                       QByteArray("<record name=\"alice\"/>\n").repeated(200),
                                                       kPlaybackNoAudioText}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// The sound server missing at the start or going away while playing: the player says why,
// stops, and reports no end.
TEST_F(Mp3PlaybackTest, NoSoundServerIsReported)
{
    server.Stop();
    ASSERT_TRUE(playback->Open(tone));
    EXPECT_NEAR(playback->LengthMs(), kToneMs, kSlackMs);
    playback->Play();
    ASSERT_TRUE(testenv::WaitUntil([&] { return !failures.isEmpty(); }, kStartMs));
    EXPECT_TRUE(failures[0].startsWith("No sound server can be reached (")) << failures[0].toStdString();
    EXPECT_FALSE(playback->IsPlaying());
    testenv::Pump(300);
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(ended, 0);
}

TEST_F(Mp3PlaybackTest, ServerGoneWhilePlayingIsReported)
{
    ASSERT_TRUE(playback->Open(tone));
    PlayPast(300);
    server.Kill();
    ASSERT_TRUE(testenv::WaitUntil([&] { return !failures.isEmpty(); }, kStartMs));
    EXPECT_TRUE(failures[0].startsWith("The connection to the sound server was lost (")) << failures[0].toStdString();
    EXPECT_FALSE(playback->IsPlaying());
    EXPECT_LT(playback->PositionMs(), playback->LengthMs());
    testenv::Pump(kToneMs);
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(playback->AtEnd());
    // Opening again once the server is back plays again.
    ASSERT_TRUE(server.Start());
    failures.clear();
    ASSERT_TRUE(playback->Open(tone));
    playback->Seek(playback->LengthMs() - 300);
    playback->Play();
    WaitForEnd();
    EXPECT_TRUE(failures.isEmpty());
}

} // namespace

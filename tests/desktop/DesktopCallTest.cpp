// Desktop calls against a real sound server: tones played into the virtual microphone and to
// the speakers come out on their sides of the MP3 file, Kestrel's own playback stays out of it,
// and the server going away mid-recording loses nothing. A call of a known program records that
// program's own playback and microphone, wherever they go, and nothing another program plays.
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <cmath>
#include <iostream>
#include <thread>

#include "audio/AudioCapture.h"
#include "audio/Mp3Playback.h"
#include "support/Mp3Decode.h"
#include "desktop/DesktopCall.h"
#include "settings/Settings.h"
#include "support/PlaybackProbe.h"
#include "support/PulseServer.h"
#include "support/TestEnv.h"

using namespace audiotest;
using testenv::PulseServer;

namespace {

constexpr double kOwnHz = 440;
constexpr double kRemoteHz = 1000;
constexpr long kRate = 16000;
// A voice program plays with a short latency (the server then mixes its audio in small steps).
constexpr int kVoiceLatencyMs = 30;

// Level of one frequency in a channel, comparable to a tone's amplitude: measured in 100 ms
// Hann-windowed stretches (Goertzel) whose powers are averaged, so a tone that stutters (a
// player starved under load leaves gaps in it) still counts at its level; a tone heard in part of
// the channel counts less (by the square root of that part).
double ToneAmplitude(const std::vector<std::int16_t>& s, double hz)
{
    constexpr long kWindow = kRate / 10;
    const double w = 2 * M_PI * hz / kRate;
    double sum = 0;
    long windows = 0;
    for (long at = 0; at + kWindow <= long(s.size()); at += kWindow, ++windows) {
        double s1 = 0, s2 = 0;
        for (long i = 0; i < kWindow; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(kWindow - 1));
            const double s0 = hann * s[std::size_t(at + i)] + 2 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = std::max(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2, 0.0);
        sum += 4 * power / (kWindow / 2.0 * kWindow / 2.0); // the window's amplitude, squared
    }
    return windows > 0 ? std::sqrt(sum / double(windows)) : 0;
}

// The first sample of the first 10 ms window louder than level; -1 when there is none.
long Onset(const std::vector<std::int16_t>& s, double level)
{
    for (long at = 0; at + 160 <= long(s.size()); at += 160)
        if (Rms(s, at, at + 160) > level)
            return at;
    return -1;
}

double Decibels(double amplitude, double reference) { return 20 * std::log10(std::max(amplitude, 1e-3) / reference); }

// Samples of 10 ms windows whose level is above a quarter of the amplitude: how long a tone lasted.
long AudibleSamples(const std::vector<std::int16_t>& s, double amplitude)
{
    long audible = 0;
    for (long at = 0; at + 160 <= long(s.size()); at += 160)
        if (Rms(s, at, at + 160) > amplitude / 4)
            audible += 160;
    return audible;
}

// The meters' place: counts the readings above 0 of each side, as the main window gets them.
class LevelCounter : public QObject {
public:
    void Watch(AudioLevels& levels)
    {
        connect(
            &levels, &AudioLevels::levelChanged, this,
            [this](RecordSide side, int level) {
                EXPECT_EQ(QThread::currentThread(), thread());
                if (level > 0)
                    ++(side == RecordSide::Own ? own : remote);
            },
            Qt::QueuedConnection);
    }
    int own = 0;
    int remote = 0;
};

class DesktopCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testenv::StartOrSkip(server))
            return;
        profile.desktopCalls = true;
        capture = std::make_unique<AudioCapture>(CaptureConfig{0, 0});
        levels.Watch(capture->Levels());
        call = std::make_unique<DesktopCall>(*capture, profile, PulseTimings{200});
    }
    void TearDown() override
    {
        call.reset();
        capture.reset();
        server.Stop();
    }

    QString Path(const char* name) const { return testenv::Root() + "/" + name; }

    // Starts a stereo recording on the desktop call (of these programs) and waits until both
    // sides stream.
    void StartRecording(const char* name, const DesktopPrograms& programs = {})
    {
        ASSERT_TRUE(capture->StartRecording(Path(name), 16000, 128, ChannelMode::Stereo));
        capture->SetSide(RecordSide::Both);
        capture->SetRecordingState(RecordingState::Recording);
        ASSERT_TRUE(call->Begin(programs));
        ASSERT_TRUE(testenv::WaitUntil(
            [&] { return call->Source()->OwnStreamReady() && call->Source()->RemoteStreamReady(); }, 10000));
    }
    DecodedMp3 StopRecording(const char* name)
    {
        call->End();
        capture->StopRecording();
        return DecodeMp3(Path(name) + ".mp3");
    }
    static void WaitPlayed(QProcess& p) { ASSERT_TRUE(p.waitForFinished(20000)) << "pacat did not end"; }
    // A second microphone, kestrel_mic2, fed through its own sink kestrel_mic2_in.
    void PlugSecondMicrophone()
    {
        ASSERT_TRUE(server.Pactl({"load-module", "module-null-sink", "sink_name=kestrel_mic2_in"}));
        ASSERT_TRUE(server.Pactl(
            {"load-module", "module-remap-source", "master=kestrel_mic2_in.monitor", "source_name=kestrel_mic2"}));
    }
    // Makes source the server's default microphone and waits until the own side records it.
    // PipeWire drops a default it has not taken in yet, and a new client's answer to "which is the
    // default" may be a guess made before it has read the server's choice: the default is asked
    // for again every half second until Kestrel records it.
    void MakeDefaultMicrophone(const QString& source)
    {
        QElapsedTimer asked;
        ASSERT_TRUE(testenv::WaitUntil(
            [&] {
                if (call->Source()->OwnStreamReady() && call->Source()->OwnDevice() == source)
                    return true;
                if (!asked.isValid() || asked.elapsed() >= 500) {
                    server.Pactl({"set-default-source", source});
                    asked.start();
                }
                return false;
            },
            15000));
    }
    // Both microphones hear a tone of their own at once; the recording ends, and its own side
    // holds the second microphone's second only.
    void ExpectTheSecondMicrophoneOnly(const char* name)
    {
        auto second = server.Play("kestrel_mic2_in", Tone(kSecondMicHz, 8000, kRate));
        auto first = server.Play(PulseServer::kMicSink, Tone(kOwnHz, 8000, kRate));
        WaitPlayed(*second);
        WaitPlayed(*first);
        testenv::Pump(300);
        const DecodedMp3 mp3 = StopRecording(name);
        ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
        const auto left = mp3.Channel(0);
        EXPECT_NEAR(AudibleSamples(left, 8000), kRate, kRate / 5);
        EXPECT_GT(ToneAmplitude(left, kSecondMicHz), 10 * ToneAmplitude(left, kOwnHz));
    }
    static constexpr double kSecondMicHz = 600;
    // The index of the stream a program opened, as pactl lists it ("sink-inputs" or
    // "source-outputs"); empty until it is there.
    QString StreamOf(const char* kind, const QString& program) const
    {
        QString list;
        if (!server.Pactl({"list", kind}, &list))
            return {};
        QString index;
        for (const QString& line : list.split('\n')) {
            if (line.startsWith(QLatin1String("Sink Input #")) || line.startsWith(QLatin1String("Source Output #")))
                index = line.section('#', 1).trimmed();
            else if (line.trimmed() == "application.name = \"" + program + "\"")
                return index;
        }
        return {};
    }

    PulseServer server;
    Settings profile;
    LevelCounter levels;
    std::unique_ptr<AudioCapture> capture;
    std::unique_ptr<DesktopCall> call;
};

TEST_F(DesktopCallTest, MicrophoneLeftSpeakersRightAtTheirLength)
{
    StartRecording("sides");
    const long n = 2 * kRate; // two seconds each
    auto mic = server.Play(PulseServer::kMicSink, Tone(kOwnHz, 8000, n));
    auto speakers = server.Play(PulseServer::kSpeakers, Tone(kRemoteHz, 8000, n), "Zoom");
    WaitPlayed(*mic);
    WaitPlayed(*speakers);
    testenv::Pump(300);
    const DecodedMp3 mp3 = StopRecording("sides");
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    ASSERT_EQ(mp3.channels, 2);
    ASSERT_EQ(mp3.rate, 16000);
    const auto left = mp3.Channel(0), right = mp3.Channel(1);
    EXPECT_GT(ToneAmplitude(left, kOwnHz), 10 * ToneAmplitude(left, kRemoteHz));
    EXPECT_GT(ToneAmplitude(right, kRemoteHz), 10 * ToneAmplitude(right, kOwnHz));
    // Each tone lasts its two seconds in the file (give or take the encoder's edges).
    EXPECT_NEAR(AudibleSamples(left, 8000), n, kRate / 5);
    EXPECT_NEAR(AudibleSamples(right, 8000), n, kRate / 5);
    // The far side's level where it speaks (the tone is played at -15.1 dBFS RMS).
    long from = 0;
    while (from + 160 < long(right.size()) && Rms(right, from, from + 160) < 2000)
        from += 160;
    std::cout << "[ far side ] " << testenv::SoundServerName(server.Kind()) << ": right channel "
              << 20 * std::log10(Rms(right, from, from + n / 2) / 32768) << " dBFS\n";
    // Both meters moved.
    EXPECT_GT(levels.own, 0);
    EXPECT_GT(levels.remote, 0);
}

// With no output chosen the remote side is the default sink's monitor, and when the default
// changes during the call it follows: what plays on the new default is recorded, what still
// plays on the old one is not.
TEST_F(DesktopCallTest, RemoteSideFollowsTheDefaultOutput)
{
    const QString headset = QStringLiteral("kestrel_headset");
    ASSERT_TRUE(server.Pactl({"load-module", "module-null-sink", "sink_name=" + headset}));
    StartRecording("default-output");
    EXPECT_EQ(call->Source()->RemoteDevice(), QString(PulseServer::kSpeakers) + ".monitor");
    auto before = server.Play(PulseServer::kSpeakers, Tone(kRemoteHz, 8000, kRate));
    WaitPlayed(*before);
    ASSERT_TRUE(server.Pactl({"set-default-sink", headset}));
    ASSERT_TRUE(testenv::WaitUntil(
        [&] { return call->Source()->RemoteDevice() == headset + ".monitor" && call->Source()->RemoteStreamReady(); },
        10000));
    constexpr double kHeadsetHz = 1500, kOldHz = 700;
    auto after = server.Play(headset, Tone(kHeadsetHz, 8000, kRate));
    auto old = server.Play(PulseServer::kSpeakers, Tone(kOldHz, 8000, kRate));
    WaitPlayed(*after);
    WaitPlayed(*old);
    testenv::Pump(300);
    const DecodedMp3 mp3 = StopRecording("default-output");
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    const auto right = mp3.Channel(1);
    const double first = ToneAmplitude(right, kRemoteHz), second = ToneAmplitude(right, kHeadsetHz);
    EXPECT_GT(first, 1000);
    EXPECT_GT(second, first / 2);
    EXPECT_LT(ToneAmplitude(right, kOldHz), first / 10);
    // Two seconds of the far side, the switch cost no more than a moment of it.
    EXPECT_NEAR(AudibleSamples(right, 8000), 2 * kRate, kRate / 4);
}

TEST_F(DesktopCallTest, OwnPlaybackIsNotRecorded)
{
    const QString recording = Path("earlier.mp3");
    ASSERT_TRUE(testenv::WriteToneMp3(recording, 600, 1000));
    StartRecording("own-playback");
    // The other party (another program) first, then the history player plays a recording.
    auto speakers = server.Play(PulseServer::kSpeakers, Tone(kRemoteHz, 8000, kRate));
    WaitPlayed(*speakers);
    {
        Mp3Playback player;
        bool ended = false;
        QObject::connect(&player, &Mp3Playback::ended, [&] { ended = true; });
        ASSERT_TRUE(player.Open(recording));
        player.Play();
        ASSERT_TRUE(testenv::WaitUntil([&] { return ended; }, 20000));
    }
    // Only the player's own stream is left out: any other stream, even one of this process, is
    // what the other party says.
    std::thread other([] {
        const pa_sample_spec format{PA_SAMPLE_S16LE, 16000, 1};
        int error = 0;
        pa_simple* s = pa_simple_new(nullptr, "Kestrel", PA_STREAM_PLAYBACK, PulseServer::kSpeakers, "other", &format,
                                     nullptr, nullptr, &error);
        if (!s)
            return;
        const auto tone = Tone(1500, 8000, kRate);
        pa_simple_write(s, tone.data(), tone.size() * 2, &error);
        pa_simple_drain(s, &error);
        pa_simple_free(s);
    });
    other.join();
    testenv::Pump(300);
    const DecodedMp3 mp3 = StopRecording("own-playback");
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    const auto right = mp3.Channel(1);
    const double party = ToneAmplitude(right, kRemoteHz);
    EXPECT_GT(party, 1000);
    EXPECT_GT(ToneAmplitude(right, 1500), party / 2);
    EXPECT_LT(ToneAmplitude(right, 600), party / 10);
}

TEST_F(DesktopCallTest, ServerRestartMidRecordingKeepsBothParts)
{
    StartRecording("restart");
    auto before = server.Play(PulseServer::kMicSink, Tone(kOwnHz, 8000, kRate));
    WaitPlayed(*before);
    server.Kill();
    ASSERT_TRUE(testenv::WaitUntil([&] { return !call->Source()->IsConnected(); }, 5000));
    testenv::Pump(500); // the server is gone for a while
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(testenv::WaitUntil(
        [&] { return call->Source()->OwnStreamReady() && call->Source()->RemoteStreamReady(); }, 10000));
    EXPECT_GE(call->Source()->Connections(), 2);
    auto after = server.Play(PulseServer::kSpeakers, Tone(kRemoteHz, 8000, kRate));
    WaitPlayed(*after);
    testenv::Pump(300);
    const DecodedMp3 mp3 = StopRecording("restart");
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    const auto left = mp3.Channel(0), right = mp3.Channel(1);
    // What was said before the restart, and what came after it, are both in the file, each
    // on its side.
    EXPECT_NEAR(AudibleSamples(left, 8000), kRate, kRate / 5);
    EXPECT_NEAR(AudibleSamples(right, 8000), kRate, kRate / 5);
}

// Whether the microphone unplugged is the default or the one chosen in the options, the own side
// streams again from the default once one is there.
class MicrophoneUnplugged : public DesktopCallTest, public ::testing::WithParamInterface<bool> { };

TEST_P(MicrophoneUnplugged, RecordsOnTheDefault)
{
    if (GetParam())
        profile.desktopInput = PulseServer::kMic;
    StartRecording("unplugged");
    auto before = server.Play(PulseServer::kMicSink, Tone(kOwnHz, 8000, kRate));
    WaitPlayed(*before);
    testenv::Pump(300); // what was said has reached Kestrel
    // The microphone goes away: the other side goes on alone.
    QString modules;
    ASSERT_TRUE(server.Pactl({"list", "short", "modules"}, &modules));
    const QString module =
        modules.split('\n').filter(QStringLiteral("module-remap-source")).value(0).section('\t', 0, 0);
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(server.Pactl({"unload-module", module}));
    ASSERT_TRUE(testenv::WaitUntil([&] { return !call->Source()->OwnStreamReady(); }, 5000));
    auto alone = server.Play(PulseServer::kSpeakers, Tone(kRemoteHz, 8000, kRate));
    WaitPlayed(*alone);
    // A microphone is plugged in again and becomes the default.
    ASSERT_TRUE(
        server.Pactl({"load-module", "module-remap-source",
                      QStringLiteral("master=%1.monitor").arg(PulseServer::kMicSink), "source_name=kestrel_mic2"}));
    ASSERT_NO_FATAL_FAILURE(MakeDefaultMicrophone(QStringLiteral("kestrel_mic2")));
    auto after = server.Play(PulseServer::kMicSink, Tone(kOwnHz, 8000, kRate));
    WaitPlayed(*after);
    testenv::Pump(300);
    const DecodedMp3 mp3 = StopRecording("unplugged");
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    // The microphone's second before the gap and (most of) the one after it, on the left; the
    // other side's second on the right. (Where the mixer places the side that comes back is
    // its own affair; the file goes on and keeps both.)
    const auto left = mp3.Channel(0), right = mp3.Channel(1);
    EXPECT_GT(AudibleSamples(left, 8000), kRate * 3 / 2);
    EXPECT_LE(AudibleSamples(left, 8000), 2 * kRate + kRate / 5);
    EXPECT_NEAR(AudibleSamples(right, 8000), kRate, kRate / 5);
}

INSTANTIATE_TEST_SUITE_P(Device, MicrophoneUnplugged, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "Chosen" : "Default");
                         });

// A desktop call's time line is the clock's: while the sound server is gone neither side
// delivers, both get silence, and the file is as long as the call; what was said after an
// outage is where it was said.
TEST_F(DesktopCallTest, OutagesAreSilenceAndTheFileIsAsLongAsTheCall)
{
    QElapsedTimer clock;
    clock.start();
    StartRecording("outages");
    auto outage = [&](int ms) {
        server.Kill();
        ASSERT_TRUE(testenv::WaitUntil([&] { return !call->Source()->IsConnected(); }, 5000));
        testenv::Pump(ms);
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(testenv::WaitUntil(
            [&] { return call->Source()->OwnStreamReady() && call->Source()->RemoteStreamReady(); }, 10000));
    };
    auto before = server.Play(PulseServer::kSpeakers, Tone(kRemoteHz, 8000, kRate / 2));
    WaitPlayed(*before);
    ASSERT_NO_FATAL_FAILURE(outage(1500));
    const double launched = clock.elapsed() / 1000.0;
    auto said = server.Play(PulseServer::kMicSink, Tone(kOwnHz, 8000, kRate));
    WaitPlayed(*said);
    const double played = clock.elapsed() / 1000.0;
    ASSERT_NO_FATAL_FAILURE(outage(1000));
    testenv::Pump(300);
    const double callSeconds = clock.elapsed() / 1000.0;
    const DecodedMp3 mp3 = StopRecording("outages");
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    constexpr long kCodecDelay = 576 + 529;
    const double fileSeconds = double(mp3.SamplesPerChannel() - kCodecDelay) / kRate;
    std::cout << "[ outages  ] file " << fileSeconds << " s for a " << callSeconds << " s call\n";
    EXPECT_NEAR(fileSeconds, callSeconds, 0.1);
    // The microphone's second starts between the player's launch and a second before it ended.
    const auto left = mp3.Channel(0);
    long onset = -1;
    for (long at = 0; at + 160 <= long(left.size()) && onset < 0; at += 160)
        if (Rms(left, at, at + 160) > 2000)
            onset = at;
    ASSERT_GE(onset, 0);
    const double onsetSeconds = double(onset - kCodecDelay) / kRate;
    EXPECT_GE(onsetSeconds, launched - 0.1);
    EXPECT_LE(onsetSeconds, played - 1.0 + 0.1);
}

// A call of a known program: its far voice is on the right, another program's music at the same
// level is not, unless "Record everything the speakers play" is on.
TEST_F(DesktopCallTest, RemoteSideIsTheProgramsOwnPlayback)
{
    constexpr double kMusicHz = 2000;
    const struct {
        bool wholeOutput;
        double minMusicDb; // the music against the far voice, at least and at most
        double maxMusicDb;
    } cases[] = {
        {false, -200, -40},
        {true, -6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wholeOutput ? "everything the speakers play" : "the program's playback");
        profile.desktopWholeOutput = c.wholeOutput;
        auto zoom = server.Capture(PulseServer::kMic, "Zoom");
        StartRecording("program", {{QStringLiteral("Zoom"), QStringLiteral("parecord"), {}}});
        EXPECT_EQ(call->Source()->RecordsPrograms(), !c.wholeOutput);
        const long n = 2 * kRate;
        auto voice = server.Play(PulseServer::kSpeakers, Tone(kRemoteHz, 8000, n), "Zoom", kVoiceLatencyMs);
        auto music = server.Play(PulseServer::kSpeakers, Tone(kMusicHz, 8000, n), "Music Player");
        WaitPlayed(*voice);
        WaitPlayed(*music);
        testenv::Pump(300);
        const DecodedMp3 mp3 = StopRecording("program");
        zoom->kill();
        zoom->waitForFinished();
        ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
        const auto right = mp3.Channel(1);
        const double far = ToneAmplitude(right, kRemoteHz);
        const double musicDb = Decibels(ToneAmplitude(right, kMusicHz), far);
        std::cout << "[ music    ] " << testenv::SoundServerName(server.Kind())
                  << (c.wholeOutput ? ", whole output: " : ", program's playback: ") << musicDb
                  << " dB against the far voice\n";
        EXPECT_GT(far, 2000);
        EXPECT_NEAR(AudibleSamples(right, 8000), n, kRate / 5);
        EXPECT_GE(musicDb, c.minMusicDb);
        EXPECT_LE(musicDb, c.maxMusicDb);
    }
}

// The program starts to play a while into the call, at the moment the user speaks: the far voice
// is recorded from its start and lands where it was heard, in step with the own side. (On
// PulseAudio the test's null sinks hand their audio on a varying while late, the virtual
// microphone up to a second: there the offset is only told.)
TEST_F(DesktopCallTest, FarVoiceStartingLateLandsInStepWithTheOwnSide)
{
    auto zoom = server.Capture(PulseServer::kMic, "Zoom");
    StartRecording("in-step", {{QStringLiteral("Zoom"), QStringLiteral("parecord"), {}}});
    EXPECT_EQ(call->Source()->PlaybackStreams(), 0);
    testenv::Pump(1500);
    auto said = server.Play(PulseServer::kMicSink, Tone(kOwnHz, 8000, kRate));
    auto heard = server.Play(PulseServer::kSpeakers, Tone(kRemoteHz, 8000, kRate), "Zoom", kVoiceLatencyMs);
    WaitPlayed(*said);
    WaitPlayed(*heard);
    testenv::Pump(300);
    const DecodedMp3 mp3 = StopRecording("in-step");
    zoom->kill();
    zoom->waitForFinished();
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    const auto left = mp3.Channel(0), right = mp3.Channel(1);
    const long own = Onset(left, 2000), far = Onset(right, 2000);
    ASSERT_GE(own, 0);
    ASSERT_GE(far, 0);
    const double offsetMs = double(far - own) * 1000 / kRate;
    std::cout << "[ in step  ] " << testenv::SoundServerName(server.Kind()) << ": far voice " << offsetMs
              << " ms after the own side\n";
    if (server.Kind() == testenv::SoundServer::PipeWire) {
        EXPECT_NEAR(offsetMs, 0, 100);
    }
    // All of the far voice's second, from its start.
    EXPECT_NEAR(AudibleSamples(right, 8000), kRate, kRate / 10);
    EXPECT_GT(ToneAmplitude(right, kRemoteHz), 10 * ToneAmplitude(right, kOwnHz));
}

// The program's playback moves to another output in the middle of the far voice: the rest of it
// is recorded where it plays now.
TEST_F(DesktopCallTest, ProgramsPlaybackIsFollowedToAnotherOutput)
{
    const QString headset = QStringLiteral("kestrel_headset");
    ASSERT_TRUE(server.Pactl({"load-module", "module-null-sink", "sink_name=" + headset}));
    auto zoom = server.Capture(PulseServer::kMic, "Zoom");
    StartRecording("moved", {{QStringLiteral("Zoom"), QStringLiteral("parecord"), {}}});
    const long n = 3 * kRate;
    auto voice = server.Play(PulseServer::kSpeakers, Tone(kRemoteHz, 8000, n), "Zoom", kVoiceLatencyMs);
    ASSERT_TRUE(testenv::WaitUntil([&] { return call->Source()->PlaybackStreams() == 1; }, 5000));
    testenv::Pump(1000);
    ASSERT_TRUE(server.Pactl({"move-sink-input", StreamOf("sink-inputs", "Zoom"), headset}));
    WaitPlayed(*voice);
    testenv::Pump(300);
    const DecodedMp3 mp3 = StopRecording("moved");
    zoom->kill();
    zoom->waitForFinished();
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    const auto right = mp3.Channel(1);
    // The three seconds, but for a moment at the move.
    EXPECT_NEAR(AudibleSamples(right, 8000), n, kRate / 5);
}

// A program that joins the call has its playback recorded from then on, beside the first one's.
TEST_F(DesktopCallTest, ProgramJoiningHasItsPlaybackRecorded)
{
    constexpr double kJoinedHz = 1500;
    StartRecording("joined", {{QStringLiteral("Meet Room"), {}, {}}});
    call->SetPrograms({{QStringLiteral("Meet Room"), {}, {}}, {QStringLiteral("Chat App"), {}, {}}});
    auto first = server.Play(PulseServer::kSpeakers, Tone(kRemoteHz, 8000, kRate), "Meet Room", kVoiceLatencyMs);
    auto joined = server.Play(PulseServer::kSpeakers, Tone(kJoinedHz, 8000, kRate), "Chat App", kVoiceLatencyMs);
    auto other = server.Play(PulseServer::kSpeakers, Tone(kOwnHz, 8000, kRate), "Music Player");
    WaitPlayed(*first);
    WaitPlayed(*joined);
    WaitPlayed(*other);
    testenv::Pump(300);
    const DecodedMp3 mp3 = StopRecording("joined");
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    const auto right = mp3.Channel(1);
    const double far = ToneAmplitude(right, kRemoteHz);
    EXPECT_GT(far, 1000);
    EXPECT_GT(ToneAmplitude(right, kJoinedHz), far / 2);
    EXPECT_LT(ToneAmplitude(right, kOwnHz), far / 100);
}

// The own side is the microphone the program captures from, not the default: one it opened on
// from the start, and one its capture stream moved to during the call.
TEST_F(DesktopCallTest, OwnSideFollowsTheProgramsMicrophone)
{
    PlugSecondMicrophone();
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved there during the call" : "opened there");
        auto zoom = server.Capture(moved ? PulseServer::kMic : "kestrel_mic2", "Zoom");
        ASSERT_TRUE(testenv::WaitUntil([&] { return !StreamOf("source-outputs", "Zoom").isEmpty(); }, 5000));
        StartRecording("program-microphone", {{QStringLiteral("Zoom"), QStringLiteral("parecord"), {}}});
        if (moved) {
            ASSERT_TRUE(testenv::WaitUntil([&] { return call->Source()->OwnDevice() == PulseServer::kMic; }, 5000));
            // (PipeWire may leave a stream where it is when told to move it the moment it opened:
            // told again until it is there.)
            ASSERT_TRUE(testenv::WaitUntil(
                [&] {
                    const QString zoomStream = StreamOf("source-outputs", "Zoom");
                    server.Pactl({"move-source-output", zoomStream, "kestrel_mic2"});
                    QString sources, outputs;
                    server.Pactl({"list", "short", "sources"}, &sources);
                    server.Pactl({"list", "short", "source-outputs"}, &outputs);
                    const QString mic2 = sources.split('\n').filter("\tkestrel_mic2\t").value(0).section('\t', 0, 0);
                    for (const QString& line : outputs.split('\n'))
                        if (line.section('\t', 0, 0) == zoomStream)
                            return !mic2.isEmpty() && line.section('\t', 1, 1) == mic2;
                    return false;
                },
                5000));
        }
        ASSERT_TRUE(testenv::WaitUntil(
            [&] { return call->Source()->OwnDevice() == "kestrel_mic2" && call->Source()->OwnStreamReady(); }, 5000));
        ExpectTheSecondMicrophoneOnly("program-microphone");
        zoom->kill();
        zoom->waitForFinished();
        // Gone from the server before the next case looks for the program's stream.
        ASSERT_TRUE(testenv::WaitUntil([&] { return StreamOf("source-outputs", "Zoom").isEmpty(); }, 5000));
    }
}

// With no program known and no microphone chosen, the own side follows the default microphone.
TEST_F(DesktopCallTest, OwnSideFollowsTheDefaultMicrophone)
{
    PlugSecondMicrophone();
    StartRecording("default-microphone");
    EXPECT_EQ(call->Source()->OwnDevice(), PulseServer::kMic);
    ASSERT_NO_FATAL_FAILURE(MakeDefaultMicrophone(QStringLiteral("kestrel_mic2")));
    ExpectTheSecondMicrophoneOnly("default-microphone");
}

// A monitor as the server's default source (what a server falls back to once its microphone is
// gone, and what PipeWire's service may go on naming after one is plugged in again) is never the
// own side: a microphone the server has is.
TEST_F(DesktopCallTest, OwnSideTakesAMicrophoneWhileTheDefaultIsAMonitor)
{
    const QString monitor = QString(PulseServer::kSpeakers) + ".monitor";
    ASSERT_TRUE(server.Pactl({"set-default-source", monitor}));
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            QString now;
            return server.Pactl({"get-default-source"}, &now) && now.trimmed() == monitor;
        },
        5000));
    StartRecording("monitor-default");
    EXPECT_EQ(call->Source()->OwnDevice(), PulseServer::kMic);
    auto said = server.Play(PulseServer::kMicSink, Tone(kOwnHz, 8000, kRate));
    auto heard = server.Play(PulseServer::kSpeakers, Tone(kRemoteHz, 8000, kRate));
    WaitPlayed(*said);
    WaitPlayed(*heard);
    testenv::Pump(300);
    const DecodedMp3 mp3 = StopRecording("monitor-default");
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    const auto left = mp3.Channel(0);
    EXPECT_GT(ToneAmplitude(left, kOwnHz), 10 * ToneAmplitude(left, kRemoteHz));
}

TEST_F(DesktopCallTest, NoServerKeepsTryingAndStops)
{
    server.Stop();
    ASSERT_TRUE(call->Begin());
    // Tried again every reconnect period, never connected, and stopped without waiting for it.
    ASSERT_TRUE(testenv::WaitUntil([&] { return call->Source()->Connections() >= 3; }, 5000));
    EXPECT_FALSE(call->Source()->IsConnected());
    call->End();
    EXPECT_FALSE(call->IsCapturing());
}

} // namespace

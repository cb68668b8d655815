// The recording controller end to end with skypesim over the private session bus: the link
// attaches over D-Bus, skypesim streams its two tones to the real audio ports once Kestrel asks
// for the call's audio, and the hang-up leaves an MP3 file and a history entry.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

#include <memory>

#include "RecorderFixture.h"
#include "audio/AudioCapture.h"
#include "support/Mp3Decode.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "settings/Settings.h"
#include "skype/SkypeLink.h"
#include "support/LinkTimings.h"
#include "support/SkypeSimProcess.h"
#include "support/TestEnv.h"

namespace {

using rectest::FilesIn;

class RecorderSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testenv::SkypeSimProcess::Executable().isEmpty());
        testenv::UseFastLinkTimings();
        ownedLink = std::make_unique<SkypeLink>(); // started when the recorder attaches

        capture = MakeCapture(); // the real ports: skypesim is told them
        capture->StartServers();
        ASSERT_TRUE(capture->OwnServerStarted());
        ASSERT_TRUE(capture->RemoteServerStarted());

        QFile::remove(HistoryStore::DefaultPath());
        Folders::Ensure(Folders::AppData());
        history.Open(HistoryStore::DefaultPath());
        profile = &settings;
        profile->Load();
        profile->recordingFolder = testenv::Root() + "/sim-recordings";
        QDir().mkpath(profile->recordingFolder);
    }
    // A capture on the fixed ports that tells the test's link where it listens.
    std::unique_ptr<AudioCapture> MakeCapture()
    {
        CaptureConfig config;
        config.mixer = MixerTimings{20, 2};
        return std::make_unique<AudioCapture>(config, ownedLink.get());
    }
    // The link attaches to skypesim (user "kestrel.tester") and the controller follows its calls.
    void AttachRecorder()
    {
        link = ownedLink.get();
        view.Watch(*link);
        link->Start();
        controller = std::make_unique<RecordingController>(view, RecorderParts{link, capture.get(), &history, profile},
                                                           RecorderTimings{50});
        view.SetController(controller.get());
        ASSERT_TRUE(testenv::WaitUntil([&] { return link->CurrentUserHandle() == "kestrel.tester"; }, 10000));
    }
    // Call 41 from alice rings, and the link knows its partner.
    void AliceCalls41()
    {
        sim.Write("incoming 41 alice");
        ASSERT_TRUE(testenv::WaitUntil([&] { return link->callTable().Find("41") >= 0; }));
        sim.Write("notify CALL 41 PARTNER_HANDLE alice");
        ASSERT_TRUE(testenv::WaitUntil([&] { return link->callTable().PartnerOf("41") == "alice"; }));
    }
    void TearDown() override
    {
        controller.reset();
        view.SetController(nullptr);
        capture.reset();
        sim.Stop();
        ownedLink.reset();
        SkypeLink::SetTimings(SkypeLinkTimings{});
    }

    testenv::SkypeSimProcess sim;
    rectest::RecordingView view;
    std::unique_ptr<SkypeLink> ownedLink;
    std::unique_ptr<AudioCapture> capture;
    HistoryStore history;
    Settings settings;
    Settings* profile = nullptr;
    SkypeLink* link = nullptr;
    std::unique_ptr<RecordingController> controller;
};

TEST_F(RecorderSimTest, AnsweredCallIsRecordedWithOwnSideLeftAndRemoteSideRight)
{
    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester", "--own-tone", "440", "--remote-tone", "660"}));
    ASSERT_NO_FATAL_FAILURE(AttachRecorder());

    ASSERT_NO_FATAL_FAILURE(AliceCalls41());
    EXPECT_TRUE(controller->IsIdle());

    sim.Write("answer 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->IsActive(); }));
    EXPECT_EQ(view.statusText, "Recording in progress ...");
    EXPECT_TRUE(view.startStopEnabled);
    ASSERT_GE(sim.WaitForLine("AUDIO connected own", 10000), 0);
    ASSERT_GE(sim.WaitForLine("AUDIO connected remote", 10000), 0);
    // About a second of the call at the client's own pace.
    ASSERT_TRUE(testenv::WaitUntil(
        [&] { return capture->OwnBlocksReceived() >= 100 && capture->RemoteBlocksReceived() >= 100; }, 15000));
    EXPECT_GT(controller->Elapsed(), 0u);

    sim.Write("finish 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return view.added.size() == 1; }, 10000));
    EXPECT_EQ(capture->GetRecordingState(), RecordingState::Stopped);
    EXPECT_EQ(view.statusText, "Ready for recording ...");
    EXPECT_FALSE(view.startStopEnabled);

    const QStringList received = sim.Received();
    EXPECT_TRUE(received.contains("alter call 41 set_capture_mic port=\"38377\""));
    EXPECT_TRUE(received.contains("alter call 41 set_output soundcard=\"default\", port=\"38376\""));

    ASSERT_TRUE(history.Flush()); // the writer thread has the entry on disk
    HistoryStore reread;
    reread.Open(HistoryStore::DefaultPath());
    ASSERT_EQ(reread.GetCount(), 1);
    HistoryRecord h;
    ASSERT_TRUE(reread.GetRecord(0, h));
    EXPECT_EQ(h.name, "alice");
    EXPECT_EQ(h.type, RecordIncoming);
    EXPECT_GE(h.duration, 0);
    EXPECT_LT(h.duration, 60);
    const QString expectedName = "alice_" + RecordingController::FileTimeStamp(h.time.toLongLong()) + ".mp3";
    EXPECT_TRUE(
        QRegularExpression("^alice_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.mp3$").match(expectedName).hasMatch());
    EXPECT_EQ(FilesIn(profile->recordingFolder), QStringList{expectedName});
    EXPECT_EQ(h.file, profile->recordingFolder + "/" + expectedName);

    // The default settings: 32000 Hz, 64 kbps, stereo, both sides.
    const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(h.file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    EXPECT_EQ(mp3.rate, 32000);
    EXPECT_EQ(mp3.bitrate, 64);
    EXPECT_EQ(mp3.channels, 2);
    EXPECT_EQ(mp3.mode, 0); // MPG123_M_STEREO
    ASSERT_GT(mp3.SamplesPerChannel(), mp3.rate / 2);
    const auto left = mp3.Channel(0), right = mp3.Channel(1);
    const std::size_t from = mp3.SamplesPerChannel() / 4, to = 3 * mp3.SamplesPerChannel() / 4;
    EXPECT_GT(rectest::TonePower(left, mp3.rate, 440, from, to),
              50 * rectest::TonePower(left, mp3.rate, 660, from, to));
    EXPECT_GT(rectest::TonePower(right, mp3.rate, 660, from, to),
              50 * rectest::TonePower(right, mp3.rate, 440, from, to));
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());
}

// Another program holds the own side's port when Kestrel starts: the own server listens on a
// free port, no message box is shown, the audio request names that port, the client connects
// there and the call is recorded with both sides.
TEST_F(RecorderSimTest, BusyPortIsReplacedAndNamedInTheAudioRequest)
{
    capture.reset();
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, kOwnSidePort)) << holder.errorString().toStdString();
    capture = MakeCapture();
    capture->StartServers();
    ASSERT_TRUE(capture->OwnServerStarted());
    ASSERT_NE(capture->OwnPort(), kOwnSidePort);
    EXPECT_EQ(capture->RemotePort(), kRemoteSidePort);
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());

    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester", "--own-tone", "440", "--remote-tone", "660"}));
    ASSERT_NO_FATAL_FAILURE(AttachRecorder());
    ASSERT_NO_FATAL_FAILURE(AliceCalls41());
    sim.Write("answer 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->IsActive(); }, 10000));
    ASSERT_TRUE(testenv::WaitUntil(
        [&] { return capture->OwnBlocksReceived() >= 100 && capture->RemoteBlocksReceived() >= 100; }, 15000));
    sim.Write("finish 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return view.added.size() == 1; }, 10000));

    const QStringList received = sim.Received();
    EXPECT_TRUE(received.contains(QString("alter call 41 set_capture_mic port=\"%1\"").arg(capture->OwnPort())))
        << received.join('\n').toStdString();
    EXPECT_TRUE(received.contains("alter call 41 set_output soundcard=\"default\", port=\"38376\""));
    EXPECT_FALSE(holder.hasPendingConnections());

    const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(view.added[0].file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    ASSERT_EQ(mp3.channels, 2);
    const auto left = mp3.Channel(0), right = mp3.Channel(1);
    const std::size_t from = mp3.SamplesPerChannel() / 4, to = 3 * mp3.SamplesPerChannel() / 4;
    EXPECT_GT(rectest::TonePower(left, mp3.rate, 440, from, to),
              50 * rectest::TonePower(left, mp3.rate, 660, from, to));
    EXPECT_GT(rectest::TonePower(right, mp3.rate, 660, from, to),
              50 * rectest::TonePower(right, mp3.rate, 440, from, to));
}

// The client process is killed in the middle of a call: the recording ends with its entry, and
// the client that comes back is initialised afresh and its next call gets a file of its own.
TEST_F(RecorderSimTest, ClientKilledMidCallClosesTheRecordingAndTheNextCallHasItsOwnFile)
{
    profile->recordingFolder = testenv::Root() + "/sim-recordings-killed";
    ASSERT_TRUE(QDir().mkpath(profile->recordingFolder));
    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester"}));
    ASSERT_NO_FATAL_FAILURE(AttachRecorder());
    sim.Write("incoming 41 alice");
    sim.Write("notify CALL 41 PARTNER_HANDLE alice");
    sim.Write("answer 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->IsActive(); }));
    ASSERT_TRUE(testenv::WaitUntil([&] { return capture->OwnBlocksReceived() >= 100; }, 15000));

    sim.Kill();
    ASSERT_TRUE(testenv::WaitUntil([&] { return view.added.size() == 1; }, 10000));
    EXPECT_TRUE(controller->IsIdle());
    EXPECT_EQ(view.added[0].name, "alice");
    EXPECT_GE(view.added[0].duration, 1);
    const audiotest::DecodedMp3 first = audiotest::DecodeMp3(view.added[0].file);
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_GT(first.SamplesPerChannel(), std::size_t(first.rate / 2));

    testenv::SkypeSimProcess again;
    ASSERT_TRUE(again.Start({"--user", "kestrel.returned"}));
    ASSERT_TRUE(testenv::WaitUntil([&] { return link->CurrentUserHandle() == "kestrel.returned"; }, 10000));
    EXPECT_GE(again.WaitForLine("RECV search friends"), 0);
    testenv::Pump(1100); // the next file's time stamp differs from the first one's
    again.Write("incoming 1 bob");
    again.Write("notify CALL 1 PARTNER_HANDLE bob");
    again.Write("answer 1");
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->IsActive(); }));
    ASSERT_TRUE(testenv::WaitUntil([&] { return capture->OwnBlocksReceived() >= 200; }, 15000));
    again.Write("finish 1");
    ASSERT_TRUE(testenv::WaitUntil([&] { return view.added.size() == 2; }, 10000));
    EXPECT_EQ(view.added[1].name, "bob");
    EXPECT_NE(view.added[1].file, view.added[0].file);
    EXPECT_EQ(FilesIn(profile->recordingFolder).size(), 2);
    ASSERT_TRUE(history.Flush()); // the writer thread has the entry on disk
    HistoryStore reread;
    reread.Open(HistoryStore::DefaultPath());
    EXPECT_EQ(reread.GetCount(), 2);
    again.Stop();
}

} // namespace

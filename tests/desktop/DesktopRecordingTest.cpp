// Recording a desktop call through the recording controller, as the main window's Start/Stop
// and Pause buttons and the tray drive it: the real link attached with no Skype call, the real
// capture object, history store and settings, and a private sound server.
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>

#include <gtest/gtest.h>

#include "audio/AudioCapture.h"
#include "support/Mp3Decode.h"
#include "desktop/DesktopCall.h"
#include "desktop/DesktopCallWatcher.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "recorder/RecorderFixture.h"
#include "recorder/RecordingController.h"
#include "settings/Settings.h"
#include "support/LocalTransport.h"
#include "skype/SkypeLink.h"
#include "support/LinkTimings.h"
#include "support/PulseServer.h"
#include "support/TestEnv.h"

namespace {

using testenv::PulseServer;
constexpr std::int64_t kStart = 1304521389;

class DesktopRecordingTest : public ::testing::Test {
protected:
    // The watcher's hooks as the main window wires them; ended counts the ends.
    WatcherHooks WiredAsTheMainWindow(int& ended)
    {
        return {[this](const DesktopPrograms& programs) {
                    controller->StartDesktopCall(programs, DesktopStart::Automatic);
                    return controller->IsDesktopCall();
                },
                [this, &ended] {
                    ++ended;
                    controller->StopDesktopCall();
                },
                [this](const DesktopPrograms& programs) { controller->DesktopProgramsChanged(programs); },
                [this] { controller->DesktopMicrophonesClosed(); },
                [this] { controller->DesktopMicrophonesReopened(); }};
    }
    void SetUp() override
    {
        if (!testenv::StartOrSkip(server))
            return;
        testenv::UseFastLinkTimings();
        SkypeLink::SetTransportFactory([this] {
            auto tr = std::make_unique<LocalTransport>();
            transport = tr.get();
            return tr;
        });
        ownedLink = std::make_unique<SkypeLink>(); // no chat auto-reply: none is wanted here
        capture = std::make_unique<AudioCapture>(CaptureConfig{0, 0}, ownedLink.get());
        capture->SetRerequestAudioHook([] {});
        QFile::remove(HistoryStore::DefaultPath());
        Folders::Ensure(Folders::AppData());
        history = std::make_unique<HistoryStore>();
        history->Open(HistoryStore::DefaultPath());
        profile = &settings;
        profile->Load();
        profile->desktopCalls = true;
        profile->desktopPrograms.clear(); // none seen yet
        profile->recordingFolder = testenv::Root() + "/desktop-" + QString::number(++s_run);
        QDir().mkpath(profile->recordingFolder);
        link = ownedLink.get();
        view.Watch(*link);
        link->Start();
        ASSERT_NE(transport, nullptr);
        transport->DeliverAttach(AttachSucceeded);
        desktop = std::make_unique<DesktopCall>(*capture, *profile, PulseTimings{200});
        controller = std::make_unique<RecordingController>(
            view, RecorderParts{link, capture.get(), history.get(), profile, desktop.get()},
            RecorderTimings{60 * 60 * 1000});
        controller->SetClock([] { return kStart; });
        view.SetController(controller.get());
    }
    void TearDown() override
    {
        controller.reset();
        view.SetController(nullptr);
        desktop.reset();
        capture.reset();
        ownedLink.reset();
        SkypeLink::SetTransportFactory(nullptr);
        SkypeLink::SetTimings(SkypeLinkTimings{});
    }
    void WaitStreaming()
    {
        ASSERT_TRUE(desktop->IsCapturing());
        ASSERT_TRUE(testenv::WaitUntil(
            [&] { return desktop->Source()->OwnStreamReady() && desktop->Source()->RemoteStreamReady(); }, 10000));
    }
    void Play(const char* sink, double hz, long samples, const QString& program = QStringLiteral("tone"))
    {
        auto p = server.Play(QString::fromLatin1(sink), audiotest::Tone(hz, 8000, samples), program);
        ASSERT_TRUE(p->waitForFinished(20000));
    }
    // Waits until the recording's time line has run this far.
    void WaitPosition(std::int64_t ms)
    {
        ASSERT_TRUE(testenv::WaitUntil(
            [&] { return capture->Mixer() && capture->Mixer()->Position() * kBlockMs >= ms; }, 20000));
    }
    void StartWatcher(DesktopCallWatcher& watcher)
    {
        ASSERT_TRUE(watcher.Start());
        ASSERT_TRUE(testenv::WaitUntil([&] { return watcher.IsConnected(); }, 5000));
    }
    static void Close(std::unique_ptr<QProcess>& program)
    {
        program->kill();
        program->waitForFinished();
    }
    void Finish()
    {
        ASSERT_TRUE(testenv::WaitUntil([&] { return !controller->IsFinishPending(); }));
    }

    static inline int s_run = 0;
    PulseServer server;
    rectest::RecordingView view;
    LocalTransport* transport = nullptr;
    std::unique_ptr<SkypeLink> ownedLink;
    SkypeLink* link = nullptr;
    std::unique_ptr<AudioCapture> capture;
    std::unique_ptr<HistoryStore> history;
    Settings settings;
    Settings* profile = nullptr;
    std::unique_ptr<DesktopCall> desktop;
    std::unique_ptr<RecordingController> controller;
};

TEST_F(DesktopRecordingTest, StartPauseStopWithoutSkypeCall)
{
    controller->OnStartStop();
    ASSERT_TRUE(controller->IsActive());
    EXPECT_TRUE(controller->IsDesktopCall());
    EXPECT_EQ(view.statusText, kTextRecordingInProgress);
    WaitStreaming();
    Play(PulseServer::kMicSink, 440, 16000);

    // Paused: what the other party says now is not recorded.
    controller->OnPauseResume();
    EXPECT_EQ(view.statusText, kTextRecordingPause);
    Play(PulseServer::kSpeakers, 1000, 8000);
    // The player ends once the server has played its tone; the monitor hands the tone's end
    // to Kestrel a fragment or more later (later on PipeWire than on PulseAudio).
    testenv::Pump(500);
    controller->OnPauseResume();
    EXPECT_EQ(view.statusText, kTextRecordingInProgress);
    Play(PulseServer::kMicSink, 440, 16000);
    testenv::Pump(300);

    controller->OnStartStop();
    EXPECT_EQ(view.statusText, kTextReadyForRecording);
    Finish();
    EXPECT_FALSE(desktop->IsCapturing());
    EXPECT_FALSE(controller->IsDesktopCall());

    ASSERT_EQ(view.added.size(), 1u);
    const HistoryRecord& record = view.added[0];
    EXPECT_EQ(record.type, RecordDesktopCall);
    EXPECT_EQ(record.name, kDesktopCallName);
    const QString expected =
        profile->recordingFolder + "/" + kDesktopCallName + "_" + RecordingController::FileTimeStamp(kStart) + ".mp3";
    EXPECT_EQ(record.file, expected);
    const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(record.file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    const auto left = mp3.Channel(0), right = mp3.Channel(1);
    EXPECT_GT(rectest::TonePower(left, mp3.rate, 440, 0, left.size()),
              100 * rectest::TonePower(left, mp3.rate, 1000, 0, left.size()));
    EXPECT_GT(audiotest::Rms(left), 1000);
    // Nothing of what was played during the pause.
    EXPECT_LT(audiotest::Rms(right), 100);
}

TEST_F(DesktopRecordingTest, ProgramNamesTheRecording)
{
    // name given by the program -> history name, file name part
    const struct {
        const char* program;
        const char* name;
        const char* filePart;
    } cases[] = {
        {"", kDesktopCallName, kDesktopCallName},
        {"Zoom", "Zoom", "Zoom"},
        {".Meet/Chat", ".Meet/Chat", "_Meet_Chat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        controller->StartDesktopCall({{QString::fromUtf8(c.program), {}, {}}});
        ASSERT_TRUE(controller->IsDesktopCall());
        controller->StopDesktopCall();
        Finish();
        ASSERT_FALSE(view.added.empty());
        EXPECT_EQ(view.added.back().name, c.name);
        EXPECT_EQ(QFileInfo(view.added.back().file).fileName(),
                  QString::fromUtf8(c.filePart) + "_" + RecordingController::FileTimeStamp(kStart) + ".mp3");
    }
}

// With desktop calls on and no sound server at all, a Skype call is recorded as it always was.
TEST_F(DesktopRecordingTest, SkypeCallUnaffectedWithoutServer)
{
    server.Stop();
    auto notify = [&](const char* text) {
        const int before = view.skypeCalls;
        transport->DeliverText(QString::fromLatin1(text));
        ASSERT_TRUE(testenv::WaitUntil([&] { return view.skypeCalls > before; })) << text;
    };
    notify("CALL 41 PARTNER_HANDLE alice");
    notify("CALL 41 STATUS INPROGRESS");
    ASSERT_TRUE(controller->IsActive());
    EXPECT_FALSE(controller->IsDesktopCall());
    EXPECT_FALSE(desktop->IsCapturing());
    notify("CALL 41 STATUS FINISHED");
    Finish();
    ASSERT_EQ(view.added.size(), 1u);
    EXPECT_EQ(view.added[0].name, "alice");
    EXPECT_NE(view.added[0].type, RecordDesktopCall);
    // Start stays there for a desktop call once the Skype call is over.
    EXPECT_TRUE(view.startStopEnabled);
}

TEST_F(DesktopRecordingTest, SwitchedOffStartDoesNothingWithoutSkypeCall)
{
    profile->desktopCalls = false;
    controller->OnStartStop();
    controller->StartDesktopCall({{QStringLiteral("Zoom"), {}, {}}});
    EXPECT_TRUE(controller->IsIdle());
    EXPECT_FALSE(desktop->IsCapturing());
}

TEST_F(DesktopRecordingTest, ProgramOpeningMicrophoneRecordsUntilItCloses)
{
    profile->desktopMinimumSeconds = 0; // a short call is still recorded here
    // Wired as the main window wires it.
    int ended = 0;
    DesktopCallWatcher watcher(WiredAsTheMainWindow(ended), WatcherTimings{300, 200});
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(testenv::WaitUntil([&] { return watcher.IsConnected(); }, 5000));
    auto zoom = server.Capture(PulseServer::kMic, "Zoom");
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->IsDesktopCall(); }, 5000));
    EXPECT_EQ(controller->Current().name, "Zoom");
    WaitStreaming();
    Play(PulseServer::kSpeakers, 1000, 8000, "Zoom"); // what the far side says
    zoom->kill();
    zoom->waitForFinished();
    ASSERT_TRUE(testenv::WaitUntil([&] { return ended == 1 && !controller->IsFinishPending(); }, 5000));
    ASSERT_EQ(view.added.size(), 1u);
    EXPECT_EQ(view.added[0].name, "Zoom");
    EXPECT_EQ(view.added[0].type, RecordDesktopCall);
    const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(view.added[0].file);
    ASSERT_TRUE(mp3.ok);
    EXPECT_GT(audiotest::Rms(mp3.Channel(1)), 1000);
}

// The sound server going away takes every program's microphone with it: the automatic
// recording ends after the end delay, with its entry, as if the program had closed it.
TEST_F(DesktopRecordingTest, LosingTheServerEndsTheAutomaticRecording)
{
    profile->desktopMinimumSeconds = 0;
    int ended = 0;
    DesktopCallWatcher watcher(WiredAsTheMainWindow(ended), WatcherTimings{300, 200});
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(testenv::WaitUntil([&] { return watcher.IsConnected(); }, 5000));
    auto zoom = server.Capture(PulseServer::kMic, "Zoom");
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->IsDesktopCall(); }, 5000));
    WaitStreaming();
    server.Kill();
    ASSERT_TRUE(testenv::WaitUntil([&] { return ended == 1 && !controller->IsFinishPending(); }, 10000));
    EXPECT_TRUE(watcher.Programs().empty());
    ASSERT_EQ(view.added.size(), 1u);
    EXPECT_EQ(view.added[0].name, "Zoom");
    zoom->kill();
    zoom->waitForFinished();
}

// Programs that record only a monitor (a level meter on the speakers, a mixer on another sink),
// opened while the watcher runs, never start a call however long they record; a program on
// the microphone afterwards does.
TEST_F(DesktopRecordingTest, MonitorRecordersOpenedDuringWatchStartNoCall)
{
    int ended = 0;
    QStringList started;
    WatcherHooks hooks = WiredAsTheMainWindow(ended);
    hooks.callStarted = [&, wired = hooks.callStarted](const DesktopPrograms& programs) {
        started << ProgramLabels(programs).join(", ");
        return wired(programs);
    };
    DesktopCallWatcher watcher(hooks, WatcherTimings{300, 200});
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(testenv::WaitUntil([&] { return watcher.IsConnected(); }, 5000));
    auto meter = server.Capture(QString(PulseServer::kSpeakers) + ".monitor", "Level meter");
    auto mixer = server.Capture(QString(PulseServer::kMicSink) + ".monitor", "Mixer");
    // Both are linked to their monitors (with Kestrel's streams, should it record), and record
    // for a while.
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            QString outputs;
            if (!server.Pactl({"list", "short", "source-outputs"}, &outputs))
                return false;
            const QStringList lines = outputs.split('\n', Qt::SkipEmptyParts);
            return lines.size() >= 2 && std::all_of(lines.begin(), lines.end(), [](const QString& line) {
                       return line.section('\t', 1, 1) != QString::number(std::uint32_t(-1));
                   });
        },
        5000));
    testenv::Pump(3000);
    EXPECT_EQ(started, QStringList{});
    EXPECT_TRUE(view.added.empty());
    EXPECT_FALSE(controller->IsActive());
    auto zoom = server.Capture(PulseServer::kMic, "Zoom");
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->IsDesktopCall(); }, 5000));
    EXPECT_EQ(started, QStringList{"Zoom"});
    for (auto* p : {meter.get(), mixer.get(), zoom.get()}) {
        p->kill();
        p->waitForFinished();
    }
}

TEST_F(DesktopRecordingTest, WatcherLeavesOutMonitorsAndKestrelAndKeepsAReopenedMicrophone)
{
    QStringList started;
    int ended = 0;
    DesktopCallWatcher watcher({[&](const DesktopPrograms& programs) {
                                    started << programs.front().name;
                                    return true;
                                },
                                [&] { ++ended; },
                                {},
                                {},
                                {}},
                               WatcherTimings{1500, 200});
    // Kestrel's own capture and a program recording the speakers' monitor are there first.
    desktop->Begin();
    WaitStreaming();
    auto monitor = server.Capture(QString(PulseServer::kSpeakers) + ".monitor", "Screen recorder");
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(testenv::WaitUntil([&] { return watcher.IsConnected(); }, 5000));
    auto zoom = server.Capture(PulseServer::kMic, "Zoom");
    ASSERT_TRUE(testenv::WaitUntil([&] { return !started.isEmpty(); }, 5000));
    EXPECT_EQ(started, QStringList{"Zoom"});
    // The program closes its microphone and opens it again at once: still one call.
    zoom->kill();
    zoom->waitForFinished();
    ASSERT_TRUE(testenv::WaitUntil([&] { return watcher.Programs().empty(); }, 5000));
    zoom = server.Capture(PulseServer::kMic, "Zoom");
    ASSERT_TRUE(testenv::WaitUntil([&] { return !watcher.Programs().empty(); }, 5000));
    // The first close's end delay runs out while the microphone is open again: the call goes on.
    testenv::Pump(2000);
    EXPECT_EQ(ended, 0);
    zoom->kill();
    zoom->waitForFinished();
    ASSERT_TRUE(testenv::WaitUntil([&] { return ended > 0; }, 5000));
    EXPECT_EQ(started, QStringList{"Zoom"});
    EXPECT_EQ(ended, 1);
    monitor->kill();
    monitor->waitForFinished();
}

// The end delay waits for a program that reopens its microphone; it is not part of the call:
// the file ends where the last microphone closed.
TEST_F(DesktopRecordingTest, FileEndsWhereTheLastMicrophoneClosed)
{
    constexpr int kEndDelayMs = 2500;
    // The MP3 against the close: an encoder frame, a 100 ms fragment and the watcher's look.
    constexpr double kToleranceSeconds = 0.5;
    profile->desktopMinimumSeconds = 0;
    for (const bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopened within the delay" : "closed once");
        const std::size_t before = view.added.size();
        int ended = 0;
        QElapsedTimer sinceStart;
        double closedAt = -1; // seconds into the recording; -1 while a microphone is open
        WatcherHooks hooks = WiredAsTheMainWindow(ended);
        hooks.callStarted = [this, &sinceStart](const DesktopPrograms& programs) {
            sinceStart.start();
            controller->StartDesktopCall(programs, DesktopStart::Automatic);
            return controller->IsDesktopCall();
        };
        hooks.microphonesClosed = [this, &sinceStart, &closedAt] {
            closedAt = double(sinceStart.elapsed()) / 1000;
            controller->DesktopMicrophonesClosed();
        };
        hooks.microphonesReopened = [this, &closedAt] {
            closedAt = -1;
            controller->DesktopMicrophonesReopened();
        };
        DesktopCallWatcher watcher(hooks, WatcherTimings{kEndDelayMs, 200});
        StartWatcher(watcher);
        auto meet = server.Capture(PulseServer::kMic, "Meet Room");
        ASSERT_TRUE(testenv::WaitUntil([&] { return controller->IsDesktopCall(); }, 5000));
        WaitStreaming();
        WaitPosition(1000);
        Close(meet);
        if (reopen) {
            ASSERT_TRUE(testenv::WaitUntil([&] { return closedAt >= 0; }, 5000));
            meet = server.Capture(PulseServer::kMic, "Meet Room");
            ASSERT_TRUE(testenv::WaitUntil([&] { return closedAt < 0; }, 5000));
            WaitPosition(int(sinceStart.elapsed()) + 1000);
            Close(meet);
        }
        ASSERT_TRUE(testenv::WaitUntil([&] { return ended == 1 && !controller->IsFinishPending(); }, 15000));
        ASSERT_GT(closedAt, 1.0);
        ASSERT_EQ(view.added.size(), before + 1);
        const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(view.added.back().file);
        ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
        const double seconds = double(mp3.SamplesPerChannel()) / double(mp3.rate);
        EXPECT_NEAR(seconds, closedAt, kToleranceSeconds);
        if (reopen) {
            EXPECT_GT(seconds, 2.0); // the first close did not end it
        }
    }
}

// An automatic recording needs the minimum of microphone use to be kept; one started by hand is
// kept however short. The end delay after the close does not count as use.
TEST_F(DesktopRecordingTest, ShortAutomaticRecordingsAreDiscarded)
{
    const struct {
        const char* what;
        DesktopStart how;
        int minimumSeconds;
        int closedAtMs; // the recording is stopped at 1300 ms in every case
        bool kept;
    } cases[] = {
        {"automatic, shorter than the minimum", DesktopStart::Automatic, 5, 300, false},
        {"by hand, as short", DesktopStart::ByHand, 5, 300, true},
        {"automatic, as long as the minimum", DesktopStart::Automatic, 1, 1300, true},
        {"automatic, long only with the end delay", DesktopStart::Automatic, 1, 300, false},
        {"automatic, no minimum", DesktopStart::Automatic, 0, 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        profile->desktopMinimumSeconds = c.minimumSeconds;
        const std::size_t before = view.added.size();
        controller->StartDesktopCall({{QStringLiteral("Meet Room"), {}, {}}}, c.how);
        ASSERT_TRUE(controller->IsDesktopCall());
        const QString file = controller->Current().file;
        WaitPosition(c.closedAtMs);
        controller->DesktopMicrophonesClosed();
        WaitPosition(1300);
        controller->StopDesktopCall();
        Finish();
        EXPECT_EQ(QFile::exists(file), c.kept);
        EXPECT_EQ(view.added.size(), before + (c.kept ? 1 : 0));
        QFile::remove(file); // the next case's file has the same name
    }
}

// A second program joining the call is in the same recording, and in its name after the first;
// one that leaves stays in the name. Each program seen is remembered, ticked.
TEST_F(DesktopRecordingTest, OverlappingProgramsMakeOneRecordingNamedAfterBoth)
{
    profile->desktopMinimumSeconds = 0;
    int ended = 0;
    DesktopCallWatcher watcher(WiredAsTheMainWindow(ended), WatcherTimings{300, 200});
    StartWatcher(watcher);
    auto meet = server.Capture(PulseServer::kMic, "Meet Room");
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->IsDesktopCall(); }, 5000));
    const QString first = controller->Current().file;
    auto chat = server.Capture(PulseServer::kMic, "Chat App");
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->Current().name == "Meet Room, Chat App"; }, 5000));
    const QString renamed = controller->Current().file;
    EXPECT_EQ(QFileInfo(renamed).fileName(),
              "Meet Room, Chat App_" + RecordingController::FileTimeStamp(kStart) + ".mp3");
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(renamed));
    WaitStreaming();
    Close(meet);
    ASSERT_TRUE(testenv::WaitUntil([&] { return watcher.Programs().size() == 1; }, 5000));
    Close(chat);
    ASSERT_TRUE(testenv::WaitUntil([&] { return ended == 1 && !controller->IsFinishPending(); }, 5000));
    ASSERT_EQ(view.added.size(), 1u);
    EXPECT_EQ(view.added[0].name, "Meet Room, Chat App");
    EXPECT_EQ(view.added[0].file, renamed);
    EXPECT_TRUE(audiotest::DecodeMp3(renamed).ok);
    EXPECT_EQ(profile->desktopPrograms, "+Meet Room\n+Chat App");
}

// A program the user unticked starts no recording; a ticked one joining it does, and the call
// is named after both.
TEST_F(DesktopRecordingTest, UntickedProgramStartsNoRecording)
{
    profile->desktopMinimumSeconds = 0;
    profile->desktopPrograms = "-Chat App";
    int ended = 0;
    DesktopCallWatcher watcher(WiredAsTheMainWindow(ended), WatcherTimings{300, 200});
    StartWatcher(watcher);
    auto chat = server.Capture(PulseServer::kMic, "Chat App");
    // The watcher offers the call as it sees the program.
    ASSERT_TRUE(testenv::WaitUntil([&] { return !watcher.Programs().empty(); }, 5000));
    EXPECT_TRUE(controller->IsIdle());
    EXPECT_FALSE(controller->IsDesktopCall());
    auto meet = server.Capture(PulseServer::kMic, "Meet Room");
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->IsDesktopCall(); }, 5000));
    EXPECT_EQ(controller->Current().name, "Chat App, Meet Room");
    Close(chat);
    Close(meet);
    ASSERT_TRUE(testenv::WaitUntil([&] { return ended == 1 && !controller->IsFinishPending(); }, 5000));
    ASSERT_EQ(view.added.size(), 1u);
    EXPECT_EQ(profile->desktopPrograms, "-Chat App\n+Meet Room");
}

} // namespace

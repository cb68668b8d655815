// The recording controller against the real link (in-process transport, the test plays the
// client), a real capture object on free ports fed over loopback TCP, the real history store
// and settings record, and a view that records what the controller does to the window.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "RecorderFixture.h"
#include "audio/AudioCapture.h"
#include "audio/Mp3File.h"
#include "support/Mp3Decode.h"
#include "audio/TcpClient.h"
#include "history/HistoryStore.h"
#include "platform/AtomicFile.h"
#include "recorder/RecordingsInProgress.h"
#include "platform/Folders.h"
#include "settings/Settings.h"
#include "support/LocalTransport.h"
#include "skype/SkypeLink.h"
#include "support/LinkTimings.h"
#include "support/TestEnv.h"

namespace {

using rectest::FilesIn;
using rectest::RecordingView;
using rectest::Screen;

constexpr std::int64_t kStart = 1304521389; // 2011-05-04 15:03:09 UTC

// The local time stamp of a moment, worked out here with the C library.
QString LocalStamp(std::int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return QString::asprintf("%04d-%02d-%02d_%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                             tm.tm_min, tm.tm_sec);
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::UseFastLinkTimings();
        SkypeLink::SetTransportFactory([this] {
            auto tr = std::make_unique<LocalTransport>();
            transport = tr.get();
            return tr;
        });

        testenv::MessageBoxRecorder::Instance().Clear();
        // The audio goes in bursts faster than real time; a grace longer than any burst of one
        // side behind the other's keeps a slow machine from taking that for a gap.
        ownedLink = std::make_unique<SkypeLink>(); // told the ports the capture listens on
        CaptureConfig config{0, 0};
        config.mixer = MixerTimings{20, 2, 5000, 5000};
        capture = std::make_unique<AudioCapture>(config, ownedLink.get());
        capture->SetRerequestAudioHook([] {});
        capture->StartServers();
        ASSERT_TRUE(capture->OwnServerStarted());
        ASSERT_TRUE(capture->RemoteServerStarted());

        QFile::remove(HistoryStore::DefaultPath());
        Folders::Ensure(Folders::AppData());
        QFile::remove(HistoryStore::DefaultPendingPath());
        history = std::make_unique<HistoryStore>();
        history->SetPendingPath(HistoryStore::DefaultPendingPath());
        history->Open(HistoryStore::DefaultPath());
        QFile::remove(RecordingsInProgress::DefaultPath());

        profile = &settings;
        profile->Load();
        folder = testenv::Root() + "/rec-" + QString::number(++s_run);
        QDir().mkpath(folder);
        profile->recordingFolder = folder;

        link = ownedLink.get();
        view.Watch(*link);
        link->Start();
        ASSERT_NE(transport, nullptr);
        transport->DeliverAttach(AttachSucceeded);

        MakeController(RecorderTimings{60 * 60 * 1000});
    }
    void TearDown() override
    {
        controller.reset();
        view.SetController(nullptr);
        capture.reset();
        ownedLink.reset();
        SkypeLink::SetTransportFactory(nullptr);
        SkypeLink::SetTimings(SkypeLinkTimings{});
    }
    void MakeController(RecorderTimings timings)
    {
        controller.reset();
        controller = std::make_unique<RecordingController>(
            view, RecorderParts{link, capture.get(), history.get(), profile, nullptr, &inProgress}, timings);
        controller->SetClock([this] { return now; });
        view.SetController(controller.get());
    }
    // Delivers a notification and waits until the call event it emits has been handled.
    void Notify(const QString& text)
    {
        const int before = view.skypeCalls;
        transport->DeliverText(text);
        ASSERT_TRUE(testenv::WaitUntil([&] { return view.skypeCalls > before; })) << text.toStdString();
    }
    void WaitFinished()
    {
        ASSERT_TRUE(testenv::WaitUntil([&] { return !controller->IsFinishPending(); }));
    }
    // Sends n 10 ms blocks of a tone to each side and waits until both servers have read them.
    void SendAudio(int blocks)
    {
        if (!own) {
            own = std::make_unique<audiotest::TcpClient>(capture->OwnPort());
            remote = std::make_unique<audiotest::TcpClient>(capture->RemotePort());
            ASSERT_TRUE(own->Connected() && remote->Connected());
        }
        const auto ownBefore = capture->OwnBlocksReceived();
        const auto remoteBefore = capture->RemoteBlocksReceived();
        const long n = blocks * kBlockSamples;
        ASSERT_TRUE(own->Send(rectest::ToneBytes(440, n, phase)));
        ASSERT_TRUE(remote->Send(rectest::ToneBytes(660, n, phase)));
        phase += n;
        ASSERT_TRUE(testenv::WaitUntil([&] {
            return capture->OwnBlocksReceived() >= ownBefore + blocks &&
                   capture->RemoteBlocksReceived() >= remoteBefore + blocks;
        }));
        testenv::Pump(30); // the blocks just counted are queued right after
    }
    // What the history file holds once the store's writer has written what it was given.
    int HistoryCount()
    {
        if (history)
            history->Flush();
        HistoryStore reread;
        reread.Open(HistoryStore::DefaultPath());
        return reread.GetCount();
    }
    HistoryRecord LastHistoryRecord()
    {
        if (history)
            history->Flush();
        HistoryStore reread;
        reread.Open(HistoryStore::DefaultPath());
        HistoryRecord r;
        EXPECT_TRUE(reread.GetRecord(reread.GetCount() - 1, r));
        return r;
    }

    static inline int s_run = 0;
    RecordingView view;
    LocalTransport* transport = nullptr;
    std::unique_ptr<SkypeLink> ownedLink;
    SkypeLink* link = nullptr;
    std::unique_ptr<AudioCapture> capture;
    std::unique_ptr<HistoryStore> history;
    RecordingsInProgress inProgress;
    Settings settings;
    Settings* profile = nullptr;
    std::unique_ptr<RecordingController> controller;
    std::unique_ptr<audiotest::TcpClient> own, remote;
    long phase = 0;
    QString folder;
    std::int64_t now = kStart;
};

// --- Encoder settings and naming rules -----------------------------------------------------

TEST(RecorderTables, EncoderSettingsByIndex)
{
    struct Row {
        int index;
        std::uint32_t rate, kbps;
        int mode;
    };
    const Row rows[] = {{-1, 0, 0, 0},  {0, 16000, 32, 0}, {1, 32000, 64, 1}, {2, 44100, 96, 2}, {3, 48000, 128, 0},
                        {4, 0, 192, 0}, {5, 0, 256, 0},    {6, 0, 0, 0},      {1000, 0, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(RecordingController::SampleRateForIndex(r.index), r.rate) << r.index;
        EXPECT_EQ(RecordingController::BitRateForIndex(r.index), r.kbps) << r.index;
        EXPECT_EQ(RecordingController::ModeFor(static_cast<ChannelMode>(r.index)), static_cast<ChannelMode>(r.mode))
            << r.index;
    }
}

TEST(RecorderTables, NamesAndFileNames)
{
    struct Row {
        QString partner, recordingName, filePart;
    };
    const Row rows[] = {
        {"alice", "alice", "alice"},
        {"+4930123", "+4930123", "+4930123"},
        {"undisclosed_pstn:+4930555", "undisclosed_pstn", "undisclosed_pstn"},
        {"x undisclosed_pstn:", "undisclosed_pstn", "undisclosed_pstn"},
        {"undisclosed_pstn", "undisclosed_pstn", "undisclosed_pstn"}, // no colon: kept as it is
        {"../../etc/cron.d/x", "../../etc/cron.d/x", "_._.._etc_cron.d_x"},
        {"..", "..", "_."},
        {".hidden", ".hidden", "_hidden"},
        {"a\\b", "a\\b", "a_b"},
        {QString("a") + QChar(0) + "b", QString("a") + QChar(0) + "b", "a_b"},
        {"bob:ünï cødé*?", "bob:ünï cødé*?", "bob:ünï cødé*?"},
    };
    for (const Row& r : rows) {
        const QString name = RecordingController::RecordingName(r.partner);
        EXPECT_EQ(name, r.recordingName) << r.partner.toStdString();
        EXPECT_EQ(RecordingController::FileNamePart(name), r.filePart) << r.partner.toStdString();
    }
    EXPECT_EQ(RecordingController::BasePath("/rec", "a/b", kStart), "/rec/a_b_" + LocalStamp(kStart));

    // The whole file name fits 255 bytes; the partner part is cut between characters.
    const QString stamp = "_" + LocalStamp(kStart);
    struct Cut {
        QString partner;
        QString part;
    } cuts[] = {
        {QString(300, 'a'), QString(255 - 24, 'a')},
        {QString(300, QChar(0x00E9)), QString((255 - 24) / 2, QChar(0x00E9))}, // 2 bytes each: 115
        {QString(300, 'a').replace(0, 1, "."), "_" + QString(255 - 25, 'a')},
        {QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(100), QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(57)},
        {QString(231, 'b'), QString(231, 'b')}, // fits exactly: kept whole
    };
    for (const Cut& c : cuts) {
        const QString base = RecordingController::BasePath("/rec", c.partner, kStart);
        EXPECT_EQ(base, "/rec/" + c.part + stamp);
        EXPECT_LE(QFileInfo(base + ".mp3").fileName().toUtf8().size(), 255);
    }
}

TEST(RecorderTables, CallIdsOfARecording)
{
    CurrentRecording rec;
    rec.AddCall("41");
    rec.AddCall("42");
    rec.AddCall("41");
    rec.AddCall("Ab");
    rec.AddCall("aB");
    EXPECT_EQ(rec.callIds, "41,42,Ab");
    // A plain text search: part of an id matches.
    EXPECT_TRUE(rec.CallIdsContain("1,4"));
    EXPECT_TRUE(rec.CallIdsContain("2"));
    EXPECT_FALSE(rec.CallIdsContain("43"));
    rec.Begin(RecordIncoming, "alice", 1000, "/f.mp3");
    const HistoryRecord h = rec.End(1120);
    EXPECT_EQ(h.duration, 120);
    EXPECT_EQ(h.time, "1000");
    EXPECT_EQ(h.name, "alice");
    EXPECT_EQ(h.file, "/f.mp3");
    EXPECT_TRUE(h.isNew);
    EXPECT_TRUE(h.note.isEmpty());
}

// --- A whole recording, per encoder setting ------------------------------------------------

struct EncoderRow {
    int sampleRateIndex, bitRateIndex;
    ChannelMode channelMode;
    RecordSide recordSide;
    const char* typeWord;
    int expectedType;
    long rate;
    int kbps;
    int channels;
    int mpgMode; // mpg123_mode
};

class EncoderTest : public ControllerTest, public ::testing::WithParamInterface<EncoderRow> { };

TEST_P(EncoderTest, InProgressRecordsTheCallAndHangUpWritesTheEntry)
{
    const EncoderRow p = GetParam();
    profile->sampleRateIndex = p.sampleRateIndex;
    profile->bitRateIndex = p.bitRateIndex;
    profile->channelMode = p.channelMode;
    profile->recordSide = p.recordSide;

    Notify("CALL 41 PARTNER_HANDLE alice");
    Notify("CALL 41 STATUS RINGING");
    transport->DeliverText(QString("CALL 41 TYPE ") + p.typeWord);
    view.Take();
    Notify("CALL 41 STATUS INPROGRESS");

    const QString base = "alice_" + LocalStamp(kStart);
    EXPECT_EQ(view.Seen(), (Screen{true, false, true, true, "Recording in progress ...", StatusColour::Red}));
    EXPECT_EQ(view.TakeActions(), QStringList{"front"});
    EXPECT_EQ(capture->GetRecordingState(), RecordingState::Recording);
    EXPECT_EQ(capture->Side(), p.recordSide);
    EXPECT_EQ(controller->State(), UiRecording);
    EXPECT_TRUE(controller->ElapsedTimerRunning());
    EXPECT_EQ(controller->Current().callIds, "41");
    EXPECT_EQ(controller->Current().file, folder + "/" + base + ".mp3");
    EXPECT_EQ(FilesIn(folder), QStringList{base + ".mp3"});

    SendAudio(100);
    now = kStart + 75;
    Notify("CALL 41 STATUS FINISHED");
    WaitFinished();
    // The stop, then the call state reset, and the file finished after the stop handler.
    EXPECT_EQ(view.Seen(), (Screen{false, false, false, false, "Ready for recording ...", StatusColour::Black}));
    EXPECT_EQ(view.TakeActions(), (QStringList{"front", "history-add", "history-window", "meters 0"}));
    EXPECT_EQ(view.lastElapsed, 0u);
    EXPECT_EQ(view.lastState, UiReady);
    EXPECT_EQ(link->callTable().CountWithStatus(), 0);
    EXPECT_EQ(capture->GetRecordingState(), RecordingState::Stopped);
    EXPECT_TRUE(controller->Current().callIds.isEmpty());

    const HistoryRecord h = LastHistoryRecord();
    EXPECT_EQ(HistoryCount(), 1);
    EXPECT_EQ(h.type, p.expectedType);
    EXPECT_EQ(h.duration, 75);
    EXPECT_EQ(h.name, "alice");
    EXPECT_EQ(h.time, QString::number(kStart));
    EXPECT_EQ(h.file, folder + "/" + base + ".mp3");
    EXPECT_TRUE(h.isNew);
    ASSERT_EQ(view.added.size(), 1u);
    EXPECT_EQ(view.added[0].name, "alice");

    const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(h.file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    EXPECT_EQ(mp3.rate, p.rate);
    EXPECT_EQ(mp3.bitrate, p.kbps);
    EXPECT_EQ(mp3.channels, p.channels);
    EXPECT_EQ(mp3.mode, p.mpgMode);
    // One second of each side went in.
    EXPECT_NEAR(double(mp3.SamplesPerChannel()) / double(mp3.rate), 1.0, 0.15);
    const std::size_t from = mp3.SamplesPerChannel() / 4, to = 3 * mp3.SamplesPerChannel() / 4;
    if (p.channels == 2 && p.recordSide == RecordSide::Both) {
        const auto left = mp3.Channel(0), right = mp3.Channel(1);
        EXPECT_GT(rectest::TonePower(left, mp3.rate, 440, from, to),
                  50 * rectest::TonePower(left, mp3.rate, 660, from, to));
        EXPECT_GT(rectest::TonePower(right, mp3.rate, 660, from, to),
                  50 * rectest::TonePower(right, mp3.rate, 440, from, to));
    } else if (p.channels == 1) {
        const auto mono = mp3.Channel(0);
        const double p440 = rectest::TonePower(mono, mp3.rate, 440, from, to);
        const double p660 = rectest::TonePower(mono, mp3.rate, 660, from, to);
        if (p.recordSide == RecordSide::Both) {
            EXPECT_GT(p440, 0.2 * p660);
            EXPECT_GT(p660, 0.2 * p440);
        } else if (p.recordSide == RecordSide::Remote) {
            EXPECT_GT(p660, 50 * p440);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, EncoderTest,
                         ::testing::Values(
                             // 32000 Hz, 64 kbps, stereo: own side left, remote right
                             EncoderRow{1, 1, ChannelMode::Stereo, RecordSide::Both, "INCOMING_P2P", RecordIncoming,
                                        32000, 64, 2, 0 /*STEREO*/},
                             // 44100 Hz, 96 kbps, joint stereo
                             EncoderRow{2, 2, ChannelMode::JointStereo, RecordSide::Both, "OUTGOING_P2P",
                                        RecordOutgoing, 44100, 96, 2, 1 /*JOINT*/},
                             // 16000 Hz, 32 kbps, mono, both sides added
                             EncoderRow{0, 0, ChannelMode::Mono, RecordSide::Both, "INCOMING_PSTN", RecordIncoming,
                                        16000, 32, 1, 3 /*MONO*/},
                             // 48000 Hz, 128 kbps, channel mode 3 (no mode) is mono; the remote side only
                             EncoderRow{3, 3, static_cast<ChannelMode>(3), RecordSide::Remote, "OUTGOING_PSTN",
                                        RecordOutgoing, 48000, 128, 1, 3}));

// --- The client's answers coming after the recording started ----------------------------------

// A call answered within moments of ringing starts recording before the client has answered
// its type and partner. The answers still decide the entry's type and the file's name: the file
// is renamed while it is being written, and the entry names the file as it is on disk.
struct LateAnswerRow {
    const char* name;
    QStringList beforeStart;  // answered before the call is in progress
    QStringList afterStart;   // answered while it is being recorded
    const char* previousType; // the type answered for the call before this one
    const char* fileName;     // without the time stamp
    int type;
    bool nameTaken = false; // a file of the partner's name is there already
};

void PrintTo(const LateAnswerRow& row, std::ostream* os) { *os << row.name; }

class LateAnswerTest : public ControllerTest, public ::testing::WithParamInterface<LateAnswerRow> { };

TEST_P(LateAnswerTest, AnswersDecideTypeAndFileName)
{
    const LateAnswerRow& p = GetParam();
    const QString stamp = u'_' + LocalStamp(kStart) + ".mp3";
    if (p.nameTaken) {
        QFile taken(folder + "/alice" + stamp);
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    transport->DeliverText(QString("CALL 40 TYPE ") + p.previousType); // an earlier call, no slot now
    Notify("CALL 41 STATUS RINGING");
    for (const QString& text : p.beforeStart)
        Notify(text);
    Notify("CALL 41 STATUS INPROGRESS");
    ASSERT_TRUE(controller->IsActive());
    SendAudio(50);
    for (const QString& text : p.afterStart)
        Notify(text);
    SendAudio(50);
    now = kStart + 3;
    Notify("CALL 41 STATUS FINISHED");
    WaitFinished();

    const QString file = folder + "/" + p.fileName + stamp;
    QStringList files{QFileInfo(file).fileName()};
    if (p.nameTaken)
        files << "alice" + stamp;
    files.sort();
    EXPECT_EQ(FilesIn(folder), files);
    const HistoryRecord h = LastHistoryRecord();
    EXPECT_EQ(h.file, file);
    EXPECT_EQ(h.type, p.type);
    EXPECT_EQ(h.name, "alice");
    // The audio written before and after the rename is all in the one file.
    const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    EXPECT_NEAR(double(mp3.SamplesPerChannel()) / double(mp3.rate), 1.0, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Controller, LateAnswerTest,
                         ::testing::Values(LateAnswerRow{"AnsweredBeforeTheStart",
                                                         {"CALL 41 TYPE OUTGOING_P2P", "CALL 41 PARTNER_HANDLE alice"},
                                                         {},
                                                         "INCOMING_P2P",
                                                         "alice",
                                                         RecordOutgoing},
                                           LateAnswerRow{"IncomingAnsweredLate",
                                                         {},
                                                         {"CALL 41 TYPE INCOMING_PSTN", "CALL 41 PARTNER_HANDLE alice"},
                                                         "OUTGOING_P2P",
                                                         "alice",
                                                         RecordIncoming},
                                           LateAnswerRow{"OutgoingAnsweredLate",
                                                         {},
                                                         {"CALL 41 PARTNER_HANDLE alice", "CALL 41 TYPE OUTGOING_P2P"},
                                                         "INCOMING_P2P",
                                                         "alice",
                                                         RecordOutgoing},
                                           LateAnswerRow{"TypeBeforePartnerAfter",
                                                         {"CALL 41 TYPE INCOMING_P2P"},
                                                         {"CALL 41 PARTNER_HANDLE alice"},
                                                         "OUTGOING_P2P",
                                                         "alice",
                                                         RecordIncoming},
                                           LateAnswerRow{"TakenNameKeepsTheCallId",
                                                         {},
                                                         {"CALL 41 TYPE INCOMING_P2P", "CALL 41 PARTNER_HANDLE alice"},
                                                         "OUTGOING_P2P",
                                                         "41",
                                                         RecordIncoming,
                                                         true}),
                         [](const ::testing::TestParamInfo<LateAnswerRow>& row) {
                             return std::string(row.param.name);
                         });

// --- Pause and resume ----------------------------------------------------------------------

TEST_F(ControllerTest, PauseStopsTheCounterAndTheAudioButTheDurationCountsThePause)
{
    MakeController(RecorderTimings{15});
    Notify("CALL 41 PARTNER_HANDLE alice");
    Notify("CALL 41 STATUS INPROGRESS");
    SendAudio(50);
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->Elapsed() >= 3; }));

    view.Take();
    controller->OnPauseResume();
    EXPECT_EQ(view.Seen(), (Screen{true, true, true, true, "Recording pause ...", StatusColour::Red}));
    EXPECT_TRUE(view.TakeActions().isEmpty());
    EXPECT_EQ(capture->GetRecordingState(), RecordingState::Paused);
    EXPECT_EQ(controller->State(), UiPaused);
    EXPECT_FALSE(controller->ElapsedTimerRunning());
    const std::uint64_t paused = controller->Elapsed();
    SendAudio(50); // dropped: the recording is paused
    testenv::Pump(100);
    EXPECT_EQ(controller->Elapsed(), paused);
    EXPECT_EQ(view.lastElapsed, paused);

    controller->OnPauseResume();
    EXPECT_EQ(view.Seen(), (Screen{true, false, true, true, "Recording in progress ...", StatusColour::Red}));
    EXPECT_TRUE(view.TakeActions().isEmpty());
    EXPECT_EQ(capture->GetRecordingState(), RecordingState::Resumed);
    EXPECT_EQ(controller->State(), UiRecording);
    ASSERT_TRUE(testenv::WaitUntil([&] { return controller->Elapsed() > paused; }));
    SendAudio(50);
    // Pausing again from Resumed works the same way.
    controller->OnPauseResume();
    EXPECT_EQ(capture->GetRecordingState(), RecordingState::Paused);

    now = kStart + 120;
    Notify("CALL 41 STATUS FINISHED");
    EXPECT_EQ(controller->Elapsed(), 0u);
    EXPECT_EQ(view.lastState, UiReady);
    WaitFinished();
    EXPECT_EQ(LastHistoryRecord().duration, 120);

    const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(controller->Current().file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    // 0.5 s before the pause and 0.5 s after it; the 0.5 s sent while paused is not in the file.
    EXPECT_NEAR(double(mp3.SamplesPerChannel()) / double(mp3.rate), 1.0, 0.15);

    // Pause and resume do nothing once stopped.
    view.Take();
    controller->OnPauseResume();
    EXPECT_TRUE(view.Take().isEmpty());
    EXPECT_EQ(capture->GetRecordingState(), RecordingState::Stopped);
}

// --- Several calls -------------------------------------------------------------------------

TEST_F(ControllerTest, OverlappingCallsMakeOneRecordingNamedAfterBothPartners)
{
    profile->showOnCallEnd = false;
    profile->showHistoryOnCallEnd = false;
    Notify("CALL 41 PARTNER_HANDLE a");
    Notify("CALL 42 PARTNER_HANDLE b");
    Notify("CALL 41 STATUS INPROGRESS");
    now += 10;
    Notify("CALL 42 STATUS INPROGRESS");
    Notify("CALL 42 STATUS ONHOLD");
    Notify("CALL 42 STATUS INPROGRESS");
    EXPECT_EQ(controller->Current().callIds, "41,42");
    EXPECT_EQ(view.log.count("front"), 1); // only the first call brought the window forward
    EXPECT_EQ(view.log.count("stop-look"), 1);

    // The first call ends while the second goes on: the recording goes on.
    Notify("CALL 41 STATUS FINISHED");
    EXPECT_TRUE(controller->IsActive());
    EXPECT_TRUE(view.startStopEnabled);
    now = kStart + 300;
    Notify("CALL 42 STATUS FINISHED");
    WaitFinished();
    EXPECT_FALSE(view.log.contains("front", Qt::CaseSensitive) && view.log.count("front") > 1);
    EXPECT_FALSE(view.log.contains("history-window"));
    EXPECT_FALSE(view.startStopEnabled);

    EXPECT_EQ(HistoryCount(), 1);
    const HistoryRecord h = LastHistoryRecord();
    EXPECT_EQ(h.name, "a,b");
    EXPECT_EQ(h.duration, 300);
    EXPECT_EQ(FilesIn(folder), QStringList{"a_" + LocalStamp(kStart) + ".mp3"});
}

TEST_F(ControllerTest, EndingCallStopsTheRecordingWhenItsIdIsPartOfTheRecordingsIds)
{
    Notify("CALL 12 STATUS RINGING");
    Notify("CALL 13 STATUS RINGING");
    Notify("CALL 112 STATUS INPROGRESS");
    ASSERT_TRUE(controller->IsActive());
    EXPECT_EQ(controller->Current().callIds, "112");
    // A call that is not part of the recording ends: nothing happens to the recording.
    Notify("CALL 13 STATUS MISSED");
    EXPECT_TRUE(controller->IsActive());
    // The recorded call leaves the active states without ending (nothing happens)...
    Notify("CALL 112 STATUS ROUTING");
    EXPECT_TRUE(controller->IsActive());
    // ... and call 12 ends: "12" is found inside "112" and no call is active, so it stops.
    Notify("CALL 12 STATUS REFUSED");
    WaitFinished();
    EXPECT_EQ(view.finishCalls.count, 1);
    EXPECT_EQ(capture->GetRecordingState(), RecordingState::Stopped);
    EXPECT_EQ(LastHistoryRecord().name, "112");
}

// --- Manual mode, stray inputs ---------------------------------------------------------------

TEST_F(ControllerTest, ManualModeStartsOnlyOnTheButton)
{
    profile->recordAutomatically = false;
    profile->showOnCallStart = false;
    // No call: the button does nothing.
    controller->OnStartStop();
    controller->OnPauseResume();
    EXPECT_TRUE(view.Take().isEmpty());
    EXPECT_EQ(capture->GetRecordingState(), RecordingState::Idle);
    // No slot, or an event about a partner: nothing.
    controller->OnSkypeCall(kNoSlot, CallChange::Status);
    controller->OnSkypeCall(kCallSlots, CallChange::Status);
    controller->OnSkypeCall(0, CallChange::Partner);
    EXPECT_TRUE(view.Take().isEmpty());

    // A call in progress only makes Start usable.
    Screen expected = view.Seen();
    expected.startStopEnabled = true;
    Notify("CALL 41 STATUS INPROGRESS");
    EXPECT_EQ(view.Seen(), expected);
    EXPECT_TRUE(view.TakeActions().isEmpty());
    EXPECT_TRUE(controller->IsIdle());
    EXPECT_TRUE(FilesIn(folder).isEmpty());

    controller->OnStartStop();
    EXPECT_TRUE(controller->IsActive());
    // No partner known yet: the file and the entry are named after the call id.
    EXPECT_EQ(FilesIn(folder), QStringList{"41_" + LocalStamp(kStart) + ".mp3"});

    // A double press of Stop, and a stray finish call, finish the recording once.
    now += 5;
    controller->OnStartStop();
    controller->OnStartStop();
    controller->OnPauseResume();
    EXPECT_EQ(view.log.count("start-look"), 1);
    WaitFinished();
    testenv::Pump(50);
    EXPECT_EQ(view.finishCalls.count, 1);
    controller->OnRecordingFinish();
    testenv::Pump(50);
    EXPECT_EQ(view.added.size(), 1u);
    EXPECT_EQ(HistoryCount(), 1);
    EXPECT_EQ(LastHistoryRecord().name, "41");
    EXPECT_EQ(LastHistoryRecord().duration, 5);

    // The call is still in progress: the button starts a new recording on it.
    now += 60;
    controller->OnStartStop();
    EXPECT_TRUE(controller->IsActive());
    EXPECT_EQ(FilesIn(folder).size(), 2);
}

// --- Names that need care --------------------------------------------------------------------

struct NameRow {
    QString partner;
    QString fileBase; // before "_<time stamp>.mp3"
    QString historyName;
};
void PrintTo(const NameRow& r, std::ostream* os) { *os << r.partner.left(20).toStdString(); }

class NameTest : public ControllerTest, public ::testing::WithParamInterface<NameRow> { };

TEST_P(NameTest, FileLandsInTheRecordingFolder)
{
    const NameRow p = GetParam();
    Notify("CALL 77 PARTNER_HANDLE " + p.partner);
    Notify("CALL 77 STATUS INPROGRESS");
    ASSERT_TRUE(controller->IsActive());
    Notify("CALL 77 STATUS FINISHED");
    WaitFinished();
    EXPECT_EQ(FilesIn(folder), QStringList{p.fileBase + "_" + LocalStamp(kStart) + ".mp3"});
    EXPECT_EQ(LastHistoryRecord().name, p.historyName);
    EXPECT_EQ(QFileInfo(LastHistoryRecord().file).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Partners, NameTest,
    ::testing::Values(NameRow{"undisclosed_pstn:+4930555", "undisclosed_pstn", "undisclosed_pstn:+4930555"},
                      NameRow{"../../escape", "_._.._escape", "../../escape"}, NameRow{"..", "_.", ".."},
                      NameRow{QString(300, 'x'), QString(231, 'x'), QString(300, 'x')},
                      NameRow{"a\\b/c", "a_b_c", "a\\b/c"}, NameRow{"+4930123", "+4930123", "+4930123"}));

// --- Recordings that cannot be made where they should -----------------------------------------

// Blocks a folder path with a plain file, so that nothing can be created in it (root included).
void BlockFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class UnwritableFolderTest : public ControllerTest {
protected:
    void TearDown() override
    {
        QFile::remove(Folders::DefaultRecordings());
        QDir(Folders::DefaultRecordings()).removeRecursively();
        ControllerTest::TearDown();
    }
};

// Neither the chosen folder nor the default one takes the file: the controller stays idle, the
// user hears of it once, no entry is written, and the next call (folder fixed) records as usual.
TEST_F(UnwritableFolderTest, CallThatCannotBeRecordedLeavesNothingBehind)
{
    BlockFolder(folder);
    BlockFolder(Folders::DefaultRecordings());
    Notify("CALL 41 PARTNER_HANDLE alice");
    Notify("CALL 41 STATUS INPROGRESS");
    EXPECT_TRUE(controller->IsIdle());
    EXPECT_FALSE(controller->IsActive());
    EXPECT_NE(view.statusText, "Recording in progress ...");
    ASSERT_EQ(view.notices.size(), 1);
    EXPECT_EQ(view.notices[0], "The recording could not be created: " + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    EXPECT_TRUE(controller->Current().callIds.isEmpty());
    // Its other status changes do not try again.
    Notify("CALL 41 STATUS LOCALHOLD");
    Notify("CALL 41 STATUS INPROGRESS");
    EXPECT_EQ(view.notices.size(), 1);
    Notify("CALL 41 STATUS FINISHED");
    testenv::Pump(50);
    EXPECT_TRUE(view.added.empty());
    EXPECT_EQ(HistoryCount(), 0);
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());

    QFile::remove(folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    now += 100;
    Notify("CALL 42 PARTNER_HANDLE bob");
    Notify("CALL 42 STATUS INPROGRESS");
    ASSERT_TRUE(controller->IsActive());
    SendAudio(50);
    now += 3;
    Notify("CALL 42 STATUS FINISHED");
    WaitFinished();
    ASSERT_EQ(HistoryCount(), 1);
    EXPECT_EQ(LastHistoryRecord().name, "bob");
    EXPECT_EQ(LastHistoryRecord().duration, 3);
    EXPECT_EQ(FilesIn(folder), QStringList{"bob_" + LocalStamp(kStart + 100) + ".mp3"});
    EXPECT_EQ(view.notices.size(), 1);
}

// The recording folder has gone: the call is recorded in the default folder, the user is told
// which, and the entry points to that file.
TEST_F(UnwritableFolderTest, RemovedFolderRecordsIntoTheDefaultFolder)
{
    ASSERT_TRUE(QDir(folder).removeRecursively());
    Notify("CALL 41 PARTNER_HANDLE alice");
    Notify("CALL 41 STATUS INPROGRESS");
    ASSERT_TRUE(controller->IsActive());
    ASSERT_EQ(view.notices.size(), 1);
    EXPECT_TRUE(view.notices[0].contains(folder));
    EXPECT_TRUE(view.notices[0].contains(Folders::DefaultRecordings()));
    SendAudio(50);
    now += 2;
    // The call ends while the notice is still up: nothing waits on it.
    Notify("CALL 41 STATUS FINISHED");
    WaitFinished();
    ASSERT_EQ(HistoryCount(), 1);
    const HistoryRecord r = LastHistoryRecord();
    EXPECT_EQ(r.name, "alice");
    EXPECT_EQ(r.duration, 2);
    EXPECT_EQ(QFileInfo(r.file).absolutePath(), QFileInfo(Folders::DefaultRecordings()).absoluteFilePath());
    const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(r.file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    EXPECT_GT(mp3.SamplesPerChannel(), 0u);
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());
}

// A recording folder so deep that no recording path in it fits: the reason the user is told is
// the name's length (not a system error), and the call is recorded in the default folder.
TEST_F(UnwritableFolderTest, TooDeepFolderIsNamedAsTooLong)
{
    QString deep = folder;
    while (deep.size() < kMaxRecordingPath)
        deep += "/" + QString(100, u'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    profile->recordingFolder = deep;
    Notify("CALL 41 PARTNER_HANDLE alice");
    Notify("CALL 41 STATUS INPROGRESS");
    ASSERT_TRUE(controller->IsActive());
    ASSERT_EQ(view.notices.size(), 1);
    EXPECT_EQ(view.notices[0], "The recording folder " + deep +
                                   " cannot be used (the file name is too long). This call is recorded in " +
                                   Folders::DefaultRecordings() + ".");
    Notify("CALL 41 STATUS FINISHED");
    WaitFinished();
    EXPECT_TRUE(FilesIn(deep).isEmpty());
    ASSERT_EQ(HistoryCount(), 1);
    EXPECT_EQ(QFileInfo(LastHistoryRecord().file).absolutePath(),
              QFileInfo(Folders::DefaultRecordings()).absoluteFilePath());
}

// A small file system that fills up during the call: the file plays up to there, the entry is
// written, and the user is told once.
TEST_F(ControllerTest, FullDiskKeepsAPlayableFileAndTheEntryAndTellsTheUserOnce)
{
    // A private mount table for this test binary, with a 256 KB tmpfs as the recording folder.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    const QString small = testenv::Root() + "/small-disk";
    ASSERT_TRUE(QDir().mkpath(small));
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    {
        // Leave about 24 KB free: three seconds of the default 64 kbps.
        QFile filler(small + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        for (int i = 0; i < (256 - 24) / 4; ++i)
            filler.write(block);
    }
    profile->recordingFolder = small;

    Notify("CALL 41 PARTNER_HANDLE alice");
    Notify("CALL 41 STATUS INPROGRESS");
    ASSERT_TRUE(controller->IsActive());
    for (int i = 0; i < 10; ++i)
        SendAudio(100); // ten seconds: far more than fits
    now += 10;
    Notify("CALL 41 STATUS FINISHED");
    WaitFinished();
    testenv::Pump(50);

    ASSERT_EQ(HistoryCount(), 1);
    const HistoryRecord r = LastHistoryRecord();
    const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(r.file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    EXPECT_GT(mp3.SamplesPerChannel(), std::size_t(mp3.rate)); // more than a second made it
    EXPECT_LT(mp3.SamplesPerChannel(), std::size_t(mp3.rate) * 9);
    // The entry says what the file holds, not how long the call went on, and why.
    const int held = int(mp3.SamplesPerChannel() / std::size_t(mp3.rate));
    EXPECT_GE(r.duration, held - 1);
    EXPECT_LE(r.duration, held);
    EXPECT_EQ(r.note, "The disk was full: only the first " + QString::number(r.duration) + " s were recorded.");
    EXPECT_EQ(view.notices, QStringList{"The disk is full: the recording " + r.file + " is incomplete."});
    ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
}

// A call that begins on a disk with no room left: not one frame reaches the file. The empty file
// is removed, no entry is made, and the user is told that nothing could be recorded.
TEST_F(ControllerTest, CallBegunOnAFullDiskLeavesNoEmptyFileAndTellsTheUser)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    const QString full = testenv::Root() + "/full-disk";
    ASSERT_TRUE(QDir().mkpath(full));
    if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    {
        QFile filler(full + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
    }
    profile->recordingFolder = full;

    Notify("CALL 41 PARTNER_HANDLE alice");
    Notify("CALL 41 STATUS INPROGRESS");
    ASSERT_TRUE(controller->IsActive());
    SendAudio(200);
    now += 2;
    Notify("CALL 41 STATUS FINISHED");
    WaitFinished();
    testenv::Pump(50);

    EXPECT_EQ(HistoryCount(), 0);
    EXPECT_TRUE(view.added.empty());
    EXPECT_EQ(FilesIn(full), QStringList{"filler"});
    EXPECT_EQ(view.notices,
              QStringList{"Nothing could be recorded of this call: the disk is full. No recording was kept."});
    EXPECT_TRUE(inProgress.Listed().empty());
    ::umount2(QFile::encodeName(full).constData(), MNT_DETACH);
}

// The history's folder cannot take the file (here a file stands where the folder should be, which
// stops root as well): each finished recording's entry is kept in the pending file in the state
// folder, the user is told once why, and the next start merges the entries into the history.
TEST_F(ControllerTest, EntriesTheHistoryCannotTakeAreKeptToldOnceAndMergedAtTheNextStart)
{
    const QString data = Folders::AppData();
    const QString moved = data + "-away";
    QDir(moved).removeRecursively();
    ASSERT_TRUE(QDir().rename(data, moved));
    {
        QFile blocker(data);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    auto& boxes = testenv::MessageBoxRecorder::Instance();
    boxes.Clear();
    for (const char* call : {"41", "42"}) {
        Notify(QString("CALL %1 PARTNER_HANDLE alice").arg(call));
        Notify(QString("CALL %1 STATUS INPROGRESS").arg(call));
        ASSERT_TRUE(controller->IsActive());
        SendAudio(20);
        now += 5;
        Notify(QString("CALL %1 STATUS FINISHED").arg(call));
        WaitFinished();
    }
    EXPECT_EQ(view.added.size(), 2u);
    EXPECT_FALSE(history->Flush());
    EXPECT_TRUE(history->SavePending());
    // What follows a write happens on this thread.
    ASSERT_TRUE(testenv::WaitUntil([&] { return !boxes.Calls().empty() && inProgress.Listed().empty(); }));
    const auto calls = boxes.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].text.contains(qt_error_string(ENOTDIR))) << calls[0].text.toStdString();
    EXPECT_TRUE(calls[0].text.contains(HistoryStore::DefaultPendingPath())) << calls[0].text.toStdString();
    // Both entries are on disk, so the record of recordings in progress lets them go.
    EXPECT_TRUE(inProgress.Listed().empty());

    // Quit before the folder is back: the entries are not in the history file.
    controller.reset();
    view.SetController(nullptr);
    history.reset();
    ASSERT_TRUE(QFile::remove(data));
    ASSERT_TRUE(QDir().rename(moved, data));
    ASSERT_EQ(HistoryCount(), 0);

    // The next start.
    HistoryStore next;
    next.SetPendingPath(HistoryStore::DefaultPendingPath());
    next.Open(HistoryStore::DefaultPath());
    EXPECT_EQ(next.MergedFromPending(), 2);
    EXPECT_FALSE(next.SavePending());
    EXPECT_FALSE(QFile::exists(HistoryStore::DefaultPendingPath()));
    ASSERT_EQ(HistoryCount(), 2);
    HistoryRecord first;
    ASSERT_TRUE(next.GetRecord(0, first));
    EXPECT_EQ(first.name, "alice");
    EXPECT_EQ(first.duration, 5);
    EXPECT_TRUE(QFile::exists(first.file));
    boxes.Clear();
}

// A history save that fails for want of space is made good by the next save, or at exit.
TEST(HistoryStoreSpace, FailedSaveIsRetriedLaterAndAtExit)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    const QString small = testenv::Root() + "/small-history";
    ASSERT_TRUE(QDir().mkpath(small));
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    const QString path = small + "/record.xml";
    auto entry = [](int i) {
        HistoryRecord r;
        r.name = "caller" + QString::number(i);
        r.time = QString::number(1304521389 + i);
        r.file = "/rec/" + r.name + ".mp3";
        return r;
    };
    auto entriesOnDisk = [&] {
        HistoryStore reread;
        reread.Open(path);
        return reread.GetCount();
    };
    for (const bool atExit : {false, true}) {
        SCOPED_TRACE(atExit ? "at exit" : "next save");
        QFile::remove(path);
        auto store = std::make_unique<HistoryStore>();
        store->Open(path);
        ASSERT_TRUE(store->Add(entry(0)));
        ASSERT_TRUE(store->Flush());
        ASSERT_EQ(entriesOnDisk(), 1);
        {
            QFile filler(small + "/filler");
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) { }
        }
        ASSERT_TRUE(store->Add(entry(1)));
        EXPECT_FALSE(store->Flush());
        EXPECT_TRUE(store->SavePending());
        EXPECT_EQ(entriesOnDisk(), 1);
        QFile::remove(small + "/filler");
        if (atExit) {
            store.reset();
        } else {
            ASSERT_TRUE(store->MarkPlayed(entry(0).name, entry(0).time));
            EXPECT_TRUE(store->Flush());
            EXPECT_FALSE(store->SavePending());
            store.reset();
        }
        EXPECT_EQ(entriesOnDisk(), 2);
    }
    ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
}

// --- Program exit ----------------------------------------------------------------------------

TEST_F(ControllerTest, ExitWhileRecordingWritesNoEntry)
{
    Notify("CALL 41 PARTNER_HANDLE alice");
    Notify("CALL 41 STATUS INPROGRESS");
    SendAudio(30);
    const QString file = controller->Current().file;
    // The main window's end: the controller goes, then the audio pipeline is shut down.
    controller.reset();
    view.SetController(nullptr);
    capture->Shutdown();
    testenv::Pump(50);
    EXPECT_TRUE(view.added.empty());
    EXPECT_EQ(HistoryCount(), 0);
    EXPECT_TRUE(QFile::exists(file));
}

// A recording under way is listed in the record of recordings in progress from its start until
// its entry is saved. One cut off by the program's end (a kill, a crash, a power cut) stays
// listed, and the next start gives it its entry, its duration being what the file holds.
TEST_F(ControllerTest, ACutOffRecordingIsGivenItsEntryAtTheNextStart)
{
    // Listed while it runs, off the list once its entry is saved.
    Notify("CALL 40 PARTNER_HANDLE bob");
    Notify("CALL 40 STATUS INPROGRESS");
    ASSERT_EQ(inProgress.Listed().size(), 1u);
    EXPECT_EQ(inProgress.Listed()[0].file, controller->Current().file);
    now += 3;
    Notify("CALL 40 STATUS FINISHED");
    WaitFinished();
    EXPECT_TRUE(testenv::WaitUntil([&] { return inProgress.Listed().empty(); }));
    EXPECT_FALSE(QFile::exists(inProgress.Path()));
    ASSERT_EQ(HistoryCount(), 1);

    now += 60;
    const std::int64_t started = now;
    Notify("CALL 41 PARTNER_HANDLE alice");
    Notify("CALL 41 STATUS INPROGRESS");
    const QString file = controller->Current().file;
    const int type = controller->Current().type;
    SendAudio(300); // three seconds
    now += 40;      // the call goes on well past what reached the file when the program ends
    controller.reset();
    view.SetController(nullptr);
    capture->Shutdown();
    ASSERT_EQ(HistoryCount(), 1);

    // The next start, on the history as the file has it.
    HistoryStore next;
    next.Open(HistoryStore::DefaultPath());
    RecordingsInProgress record; // read afresh from the disk
    const std::vector<HistoryRecord> recovered = record.Recover(next);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].file, file);
    next.Flush();
    ASSERT_EQ(HistoryCount(), 2);
    HistoryRecord r;
    ASSERT_TRUE(next.GetRecord(1, r));
    EXPECT_EQ(r.name, "alice");
    EXPECT_EQ(r.time, QString::number(started));
    EXPECT_EQ(r.type, type);
    EXPECT_EQ(r.file, file);
    const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    EXPECT_EQ(r.duration, int(mp3.SamplesPerChannel() / std::size_t(mp3.rate)));
    EXPECT_GE(r.duration, 2);
    EXPECT_LE(r.duration, 3);
    EXPECT_TRUE(r.isNew);
    // Once only.
    EXPECT_FALSE(QFile::exists(record.Path()));
    EXPECT_TRUE(RecordingsInProgress().Recover(next).empty());
    EXPECT_EQ(HistoryCount(), 2);
}

// What the next start does with each recording it finds listed.
TEST(RecordingsInProgressRecovery, EachListedRecordingIsJudgedByItsFileAndTheHistory)
{
    const QString folder = testenv::Root() + "/recover";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString historyPath = folder + "/record.xml";
    auto mp3 = [&](const QString& name, int seconds) {
        Mp3File file;
        const QString path = folder + "/" + name;
        EXPECT_TRUE(file.Open(ChannelMode::Mono, path, 16000, 32));
        const std::vector<std::int16_t> silence(kBlockSamples, 0);
        Buffer block(reinterpret_cast<std::uint8_t*>(const_cast<std::int16_t*>(silence.data())), kBlockBytes);
        for (int i = 0; i < seconds * 100; ++i)
            EXPECT_TRUE(file.Write(block));
        EXPECT_TRUE(file.Close());
        return path;
    };
    auto listed = [](const QString& name, const QString& file) {
        HistoryRecord r;
        r.name = name;
        r.time = QString::number(kStart);
        r.type = RecordOutgoing;
        r.file = file;
        return r;
    };
    const QString withSound = mp3("carol.mp3", 4);
    const QString saved = mp3("dave.mp3", 2);
    const QString empty = folder + "/erin.mp3";
    QFile(empty).open(QIODevice::WriteOnly);
    const QString gone = folder + "/frank.mp3";

    HistoryStore history;
    history.Open(historyPath);
    HistoryRecord entry = listed("dave", saved);
    entry.time = QString::number(kStart - 100);
    ASSERT_TRUE(history.Add(entry));

    // Four listed by a run that was killed; one listed by this run, still being recorded (its file
    // holds no frame yet): the history may finish loading while a call is under way.
    const QString recordPath = folder + "/state/in-progress.json";
    {
        RecordingsInProgress earlier(recordPath);
        for (const auto& [name, file] :
             {std::pair{"carol", withSound}, {"dave", saved}, {"erin", empty}, {"frank", gone}})
            ASSERT_TRUE(earlier.Add(listed(name, file)));
    }
    RecordingsInProgress record(recordPath);
    const QString recording = folder + "/greta.mp3";
    QFile(recording).open(QIODevice::WriteOnly);
    ASSERT_TRUE(record.Add(listed("greta", recording)));
    ASSERT_EQ(record.Listed().size(), 5u);

    const std::vector<HistoryRecord> recovered = record.Recover(history);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].name, "carol");
    EXPECT_EQ(recovered[0].duration, 4);
    EXPECT_EQ(recovered[0].type, RecordOutgoing);
    EXPECT_EQ(history.GetCount(), 2); // dave's entry is not made twice
    EXPECT_FALSE(QFile::exists(empty));
    EXPECT_TRUE(QFile::exists(withSound));
    // This run's own recording is neither judged nor removed, and stays listed until it ends.
    EXPECT_TRUE(QFile::exists(recording));
    ASSERT_EQ(record.Listed().size(), 1u);
    EXPECT_EQ(record.Listed()[0].file, recording);
    ASSERT_TRUE(record.Remove(recording));
    EXPECT_TRUE(record.Listed().empty());
}

// The finish call queued by the stop is dropped with the controller: it never runs on the
// destroyed object (ASan would tell), and nothing is written.
TEST_F(ControllerTest, ExitAfterStopBeforeTheFinishCallWritesNoEntry)
{
    Notify("CALL 41 STATUS INPROGRESS");
    controller->OnStartStop(); // finish call queued, not yet run
    ASSERT_TRUE(controller->IsFinishPending());
    controller.reset();
    view.SetController(nullptr);
    capture->Shutdown();
    testenv::Pump(50);
    EXPECT_TRUE(view.added.empty());
    EXPECT_EQ(HistoryCount(), 0);
}

} // namespace

// Playback from the history window: real MP3 files written by Kestrel's MP3 writer, played
// through a private sound server, with a shortened playback timer.
#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <functional>

#include "audio/Buffer.h"
#include "audio/Mp3File.h"
#include "historywindow/HistoryWindowFixture.h"
#include "support/PlaybackProbe.h"
#include "support/PulseServer.h"

using namespace histtest;

namespace {

// Bounds for a loaded machine (under the sanitizers most); each wait ends as soon as it can.
constexpr int kPlaybackStartMs = 15000;
constexpr int kPlaybackEndMs = 30000;

// Where a record's file goes.
QString RecordingPath(const QString& name)
{
    const QString dir = testenv::Root() + "/Documents/Morvex";
    QDir().mkpath(dir);
    return dir + "/" + name + ".mp3";
}

// Writes `ms` milliseconds of a 440 Hz tone, 16 kHz mono, 32 kbps.
QString MakeMp3(const QString& name, int ms)
{
    const QString path = RecordingPath(name);
    Mp3File mp3;
    EXPECT_TRUE(mp3.Open(ChannelMode::Mono, path, 16000, 32));
    int sample = 0;
    for (int block = 0; block < ms / 10; ++block) {
        Buffer buffer(320);
        for (int i = 0; i < 160; ++i, ++sample)
            buffer.Samples()[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 440 * sample / 16000.0));
        EXPECT_TRUE(mp3.Write(buffer));
    }
    EXPECT_TRUE(mp3.Close());
    return path;
}

class HistoryPlayerTest : public HistoryWindowTest {
protected:
    void SetUp() override
    {
        HistoryWindowTest::SetUp();
        ASSERT_TRUE(server.Start()) << server.Log().toStdString();
    }
    void TearDown() override
    {
        HistoryWindowTest::TearDown();
        server.Stop();
    }
    QSlider* Slider(int id) { return static_cast<QSlider*>(window->Control(id)); }
    QAbstractButton* Button(int id) { return static_cast<QAbstractButton*>(window->Control(id)); }
    bool IsNewInFile(const QString& name)
    {
        for (int i = 0; i < store->GetCount(); ++i) {
            HistoryRecord r;
            if (store->GetRecord(i, r) && r.name == name)
                return r.isNew;
        }
        ADD_FAILURE() << "no entry " << qPrintable(name);
        return false;
    }

    testenv::PulseServer server;
};

TEST_F(HistoryPlayerTest, PlayedToTheEndMarksTheRecordAndLowersTheBadge)
{
    Open();
    // A call recording (32 kHz stereo) of a 1 kHz tone.
    const QString file = RecordingPath("alice");
    ASSERT_TRUE(testenv::WriteToneMp3(file, 1000, 1500));
    Add(Rec("alice", Local(2024, 9, 12, 9, 0), true, RecordIncoming, 1, file));
    Add(Rec("bob", Local(2024, 9, 12, 10, 0), true, RecordOutgoing, 1, MakeMp3("bob", 1500)));
    EXPECT_EQ(window->Counters().newCount, 2);
    EXPECT_FALSE(Button(IDC_PLAY)->isEnabled());
    EXPECT_FALSE(Button(IDC_STOP)->isEnabled());

    window->Tree()->setCurrentIndex(RowOf("alice"));
    EXPECT_TRUE(Button(IDC_PLAY)->isEnabled());
    testenv::MonitorCapture ear(testenv::PulseServer::kSpeakers);
    ASSERT_TRUE(ear.Start());
    window->OnPlay();
    ASSERT_EQ(window->State(), PlaybackPlaying);
    // The length is known before the sound starts.
    EXPECT_NEAR(window->Player().Length(), 1500, 150);
    EXPECT_EQ(Slider(IDC_POSITION)->maximum(), window->Player().Length());
    EXPECT_EQ(window->PlayBitmap(), ui::IDB_PAUSE);
    EXPECT_TRUE(Button(IDC_STOP)->isEnabled());
    // The end is the position reaching that length, never an unknown length of 0.
    int highest = 0;
    QObject::connect(Slider(IDC_POSITION), &QSlider::valueChanged, [&](int v) { highest = qMax(highest, v); });

    ASSERT_TRUE(testenv::WaitUntil([this] { return window->State() == PlaybackStopped; }, kPlaybackEndMs));
    // By the time the record is marked, all of it has been heard.
    const testenv::Heard heard = testenv::Listen(ear.Stop());
    EXPECT_NEAR(heard.audibleMs, 1500, 100);
    EXPECT_NEAR(heard.hz, 1000, 20);
    EXPECT_GT(heard.rms, 3000);
    EXPECT_EQ(highest, window->Player().Length());
    EXPECT_FALSE(IsNewInFile("alice"));
    EXPECT_TRUE(IsNewInFile("bob"));
    EXPECT_FALSE(HistoryTree::RecordOf(RowOf("alice"))->isNew);
    EXPECT_EQ(window->Counters().newCount, 1);
    EXPECT_EQ(window->Counters().total, 2);
    EXPECT_EQ(Slider(IDC_POSITION)->value(), 0);
    EXPECT_EQ(window->PlayBitmap(), ui::IDB_PLAY);
    EXPECT_FALSE(Button(IDC_STOP)->isEnabled());
    EXPECT_FALSE(window->PlaybackTimer().isActive());
    // The file is untouched by playing it.
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(HistoryPlayerTest, PauseSeekResumeAndStop)
{
    Open();
    Add(Rec("alice", Local(2024, 9, 12, 9, 0), true, RecordIncoming, 30, MakeMp3("alice", 30000)));
    window->Tree()->setCurrentIndex(RowOf("alice"));
    window->OnPlay();
    ASSERT_EQ(window->State(), PlaybackPlaying);
    ASSERT_TRUE(testenv::WaitUntil([this] { return window->Player().Position() > 200; }, kPlaybackStartMs));

    window->OnPlay(); // pause
    EXPECT_EQ(window->State(), PlaybackPaused);
    EXPECT_EQ(window->PlayBitmap(), ui::IDB_PLAY);
    EXPECT_TRUE(Button(IDC_STOP)->isEnabled());
    EXPECT_FALSE(window->PlaybackTimer().isActive());
    // The menu now offers Stop.
    QStringList texts;
    window->SetMenuChooser([&](QMenu& menu) {
        for (QAction* a : menu.actions())
            texts << a->text();
        return 0;
    });
    emit window->Tree()->customContextMenuRequested(window->Tree()->RowRect(RowOf("alice")).center());
    ASSERT_TRUE(testenv::WaitUntil([&] { return !texts.isEmpty(); }, 1000));
    EXPECT_EQ(texts.value(0), "Stop");

    // Move the slider while paused: nothing plays until Play, then it goes on from there.
    Slider(IDC_POSITION)->setValue(2500);
    emit Slider(IDC_POSITION)->sliderReleased();
    testenv::Pump(300);
    EXPECT_FALSE(window->Player().IsPlaying());
    EXPECT_NEAR(window->Player().Position(), 2500, 60);
    window->OnPlay(); // resume
    EXPECT_EQ(window->State(), PlaybackPlaying);
    ASSERT_TRUE(testenv::WaitUntil([this] { return window->Player().Position() > 2600; }, kPlaybackStartMs));
    EXPECT_GE(window->Player().Position(), 2500);

    // Stop early: back to the start, the record stays new.
    window->OnStop();
    EXPECT_EQ(window->State(), PlaybackStopped);
    EXPECT_FALSE(Button(IDC_STOP)->isEnabled());
    EXPECT_TRUE(Button(IDC_PLAY)->isEnabled());
    testenv::Pump(200);
    EXPECT_FALSE(window->Player().IsPlaying());
    EXPECT_EQ(window->Player().Position(), 0);
    EXPECT_TRUE(IsNewInFile("alice"));
    EXPECT_EQ(window->Counters().newCount, 1);
    // Play again starts from the beginning.
    window->OnPlay();
    EXPECT_EQ(window->State(), PlaybackPlaying);
    EXPECT_LT(window->Player().Position(), 500);
    window->OnStop();
}

TEST_F(HistoryPlayerTest, VolumeSliderAndButtonsByRowKind)
{
    Open();
    Add(Rec("alice", Local(2024, 9, 12, 9, 0), true, RecordIncoming, 3, MakeMp3("alice", 3000)));
    EXPECT_EQ(Slider(IDC_VOLUME)->maximum(), 10);
    EXPECT_EQ(Slider(IDC_VOLUME)->value(), 10);
    EXPECT_EQ(window->Player().Volume(), 1000);
    Slider(IDC_VOLUME)->setValue(3);
    EXPECT_EQ(window->Player().Volume(), 300);
    window->Tree()->setCurrentIndex(RowOf("alice"));
    window->OnPlay();
    ASSERT_EQ(window->State(), PlaybackPlaying) << qPrintable(window->Player().ErrorText());
    EXPECT_EQ(window->Player().OutputVolume(), 300);

    // A day row while playing: Play (Pause) is disabled, Stop still works and re-enables Play
    // once a record row is selected again.
    window->Tree()->setCurrentIndex(Child(window->Root(), 0));
    EXPECT_FALSE(Button(IDC_PLAY)->isEnabled());
    EXPECT_TRUE(Button(IDC_STOP)->isEnabled());
    window->OnStop();
    EXPECT_FALSE(Button(IDC_PLAY)->isEnabled());
    window->Tree()->setCurrentIndex(RowOf("alice"));
    EXPECT_TRUE(Button(IDC_PLAY)->isEnabled());

    // Play with nothing playable selected: the message, no state change.
    window->Tree()->setCurrentIndex(window->Root());
    testenv::MessageBoxRecorder::Instance().Clear();
    window->OnPlay();
    ASSERT_EQ(testenv::MessageBoxRecorder::Instance().Calls().size(), 1u);
    EXPECT_EQ(testenv::MessageBoxRecorder::Instance().Calls()[0].text, "'' file not found!");
    EXPECT_EQ(testenv::MessageBoxRecorder::Instance().Calls()[0].caption, "Kestrel");
    EXPECT_EQ(window->State(), PlaybackStopped);
}

TEST_F(HistoryPlayerTest, DeletedWhilePlayingOrUnplayableIsNeverMarked)
{
    Open();
    Add(Rec("alice", Local(2024, 9, 12, 9, 0), true, RecordIncoming, 1, MakeMp3("alice", 1200)));
    Add(Rec("bob", Local(2024, 9, 12, 10, 0), true, RecordIncoming, 1, MakeMp3("bob", 1200)));
    // A file that is no MP3 at all.
    const QString broken = testenv::Root() + "/Documents/Morvex/broken.mp3";
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4000, 'x'));
    }
    Add(Rec("carol", Local(2024, 9, 12, 11, 0), true, RecordIncoming, 1, broken));

    // Deleting the row being played: the sound goes on to its end, nothing is marked.
    QPersistentModelIndex alice = RowOf("alice");
    window->Tree()->setCurrentIndex(alice);
    window->OnPlay();
    ASSERT_EQ(window->State(), PlaybackPlaying);
    testenv::MessageBoxRecorder::Instance().SetAnswer(MessageAnswer::Yes);
    emit window->Tree()->deleteRequested(alice);
    ASSERT_TRUE(testenv::WaitUntil([this] { return !RowOf("alice").isValid(); }, 2000));
    EXPECT_EQ(window->PlayingRecord(), nullptr);
    EXPECT_EQ(window->State(), PlaybackPlaying);
    ASSERT_TRUE(testenv::WaitUntil([this] { return window->State() == PlaybackStopped; }, kPlaybackEndMs));
    EXPECT_TRUE(IsNewInFile("bob"));
    EXPECT_TRUE(IsNewInFile("carol"));
    EXPECT_EQ(window->Counters().newCount, 2);

    // A file the player cannot open is reported and not marked as played.
    testenv::MessageBoxRecorder::Instance().Clear();
    window->Tree()->setCurrentIndex(RowOf("carol"));
    window->OnPlay();
    EXPECT_EQ(window->State(), PlaybackStopped);
    ASSERT_EQ(testenv::MessageBoxRecorder::Instance().Calls().size(), 1u);
    EXPECT_EQ(testenv::MessageBoxRecorder::Instance().Calls()[0].text,
              "'" + broken + "' cannot be played.\n" + kPlaybackNoAudioText);
    testenv::Pump(200);
    EXPECT_TRUE(IsNewInFile("carol"));
    EXPECT_EQ(window->Counters().newCount, 2);
}

// Enter and a double click on a recording play it; on the one playing they pause and resume it;
// on another they play that one from its start. A day's row plays nothing.
TEST_F(HistoryPlayerTest, EnterAndDoubleClickPlayTheSelectedRecording)
{
    Open();
    Add(Rec("alice", Local(2024, 9, 12, 9, 0), true, RecordIncoming, 30, MakeMp3("alice", 30000)));
    Add(Rec("bob", Local(2024, 9, 12, 10, 0), true, RecordOutgoing, 30, MakeMp3("bob", 30000)));
    ShowAt();
    HistoryTree* tree = window->Tree();
    auto playing = [this] { return window->PlayingRecord() ? window->PlayingRecord()->Record().name : QString(); };
    auto doubleClick = [&](const QString& name) {
        const QRect row = tree->RowRect(RowOf(name));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {},
                           QPoint(row.left() + row.width() / 3, row.center().y()));
    };
    auto enter = [&](const QString& name, Qt::Key key) {
        tree->setFocus();
        tree->setCurrentIndex(RowOf(name));
        QTest::keyClick(tree, key);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        PlaybackState state;
        const char* playing;
    } steps[] = {
        {"Enter on alice", [&] { enter("alice", Qt::Key_Return); }, PlaybackPlaying, "alice"},
        {"Enter again pauses", [&] { enter("alice", Qt::Key_Enter); }, PlaybackPaused, "alice"},
        {"double click resumes", [&] { doubleClick("alice"); }, PlaybackPlaying, "alice"},
        {"double click on bob", [&] { doubleClick("bob"); }, PlaybackPlaying, "bob"},
        {"Enter on alice", [&] { enter("alice", Qt::Key_Return); }, PlaybackPlaying, "alice"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_TRUE(testenv::WaitUntil(
            [&] { return window->State() == step.state && playing() == QLatin1String(step.playing); },
            kPlaybackStartMs));
        EXPECT_EQ(tree->currentIndex(), RowOf(step.playing));
    }
    window->OnStop();
    // Enter on a day's row opens or closes the day, and plays nothing.
    QPersistentModelIndex day = Child(window->Root(), 0);
    tree->setCurrentIndex(day);
    QTest::keyClick(tree, Qt::Key_Return);
    testenv::Pump(50);
    EXPECT_EQ(window->State(), PlaybackStopped);
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());
}

// No sound server when Play is pressed, or the server going away while playing: the user is told
// why, the player bar goes back to stopped, and the record stays new.
class HistoryPlayerServerTest : public HistoryPlayerTest, public ::testing::WithParamInterface<bool> { };

TEST_P(HistoryPlayerServerTest, LostServerIsReportedAndNothingIsMarked)
{
    const bool whilePlaying = GetParam();
    Open();
    const QString file = MakeMp3("alice", 1500);
    Add(Rec("alice", Local(2024, 9, 12, 9, 0), true, RecordIncoming, 1, file));
    window->Tree()->setCurrentIndex(RowOf("alice"));
    testenv::MessageBoxRecorder::Instance().Clear();
    if (!whilePlaying)
        server.Stop();
    window->OnPlay();
    EXPECT_EQ(window->State(), PlaybackPlaying);
    if (whilePlaying) {
        ASSERT_TRUE(testenv::WaitUntil([this] { return window->Player().Position() > 200; }, kPlaybackStartMs));
        server.Kill();
    }
    ASSERT_TRUE(
        testenv::WaitUntil([] { return !testenv::MessageBoxRecorder::Instance().Calls().empty(); }, kPlaybackStartMs));
    const auto call = testenv::MessageBoxRecorder::Instance().Calls()[0];
    const QString why =
        whilePlaying ? "The connection to the sound server was lost (" : "No sound server can be reached (";
    EXPECT_TRUE(call.text.startsWith("'" + file + "' cannot be played.\n" + why)) << call.text.toStdString();
    EXPECT_EQ(call.caption, "Kestrel");
    EXPECT_EQ(call.icon, MessageIcon::Warning);
    EXPECT_EQ(window->State(), PlaybackStopped);
    EXPECT_EQ(window->PlayBitmap(), ui::IDB_PLAY);
    EXPECT_FALSE(Button(IDC_STOP)->isEnabled());
    EXPECT_TRUE(Button(IDC_PLAY)->isEnabled());
    EXPECT_FALSE(window->PlaybackTimer().isActive());
    testenv::Pump(300);
    EXPECT_EQ(testenv::MessageBoxRecorder::Instance().Calls().size(), 1u);
    EXPECT_TRUE(IsNewInFile("alice"));
    EXPECT_EQ(window->Counters().newCount, 1);

    // With the server back, Play plays it (and the end marks it).
    ASSERT_TRUE(server.Start());
    window->OnPlay();
    ASSERT_TRUE(testenv::WaitUntil([this] { return window->State() == PlaybackStopped; }, kPlaybackEndMs));
    EXPECT_FALSE(IsNewInFile("alice"));
    EXPECT_EQ(testenv::MessageBoxRecorder::Instance().Calls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Server, HistoryPlayerServerTest, ::testing::Values(false, true),
                         [](const auto& tp) { return std::string(tp.param ? "GoneWhilePlaying" : "DownAtPlay"); });

} // namespace

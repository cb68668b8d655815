// Kestrel's main window end to end: the window is created as the application creates it, the
// link attaches to skypesim over the private session bus, skypesim streams to the real audio
// ports, and what the user sees is read back from the window and its screenshots.
#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QProcess>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <thread>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <condition_variable>
#include <functional>
#include <iostream>

#include "support/Mp3Decode.h"
#include "history/HistoryRecord.h"
#include "history/HistoryStore.h"
#include "historywindow/HistoryWindow.h"
#include "platform/Folders.h"
#include "platform/OpenUrl.h"
#include "platform/SingleInstance.h"
#include "audio/Mp3Length.h"
#include "recorder/RecordingsInProgress.h"
#include "app/MainWindow.h"
#include "app/TrayIcon.h"
#include "recorder/KestrelServices.h"
#include "settings/Settings.h"
#include "skype/SkypeLink.h"
#include "support/LinkTimings.h"
#include "support/SkypeSimProcess.h"
#include "support/TestEnv.h"
#include "ui/LevelMeterWidget.h"
#include "ui/PopupNotifier.h"
#include "support/HistoryEntries.h"

#include <gtest/gtest.h>

namespace {

void SaveScreenshot(QWidget* w, const QString& name)
{
    QString dir = qEnvironmentVariable("KESTREL_SCREENSHOTS");
    if (dir.isEmpty())
        dir = testenv::Root() + "/screenshots";
    QDir().mkpath(dir);
    const QPixmap shot = w->grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(dir + "/" + name + ".png"));
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testenv::SkypeSimProcess::Executable().isEmpty());
        testenv::UseFastLinkTimings();
        testenv::MessageBoxRecorder::Instance().Clear();
        opened.clear();
        SetOpenUrlHandler([this](const QString& url) {
            opened << url;
            return true;
        });
        // Settings as a user left them: recordings in their own folder.
        auto stored = std::make_unique<Settings>();
        auto* profile = stored.get();
        profile->Load();
        profile->recordingFolder = testenv::Root() + "/recordings";
        profile->mainWindowGeometry.clear();
        profile->startHidden = false;
        profile->SetChanged();
        profile->Save();
        stored.reset();
        QDir(testenv::Root() + "/recordings").removeRecursively();
        QDir().mkpath(testenv::Root() + "/recordings");
        QFile::remove(HistoryStore::DefaultPath());
    }
    void TearDown() override
    {
        window.reset();
        sim.Stop();
        SetOpenUrlHandler(nullptr);
        SkypeLink::SetTimings(SkypeLinkTimings{});
    }
    MainWindow* Open(bool show = true, std::function<void()> historyLoadGate = {})
    {
        MainWindowOptions options;
        options.historyLoadGate = std::move(historyLoadGate);
        options.recorder.elapsedMs = 100; // one displayed second every 100 ms
        options.startUpdateCheck = false;
        options.trayIcon = false;
        window.reset();
        services = std::make_unique<KestrelServices>();
        window = std::make_unique<MainWindow>(*services, options);
        window->Initialise();
        if (show)
            window->show();
        return window.get();
    }
    QRect Rect(int id) { return window->Control(id)->geometry(); }

    testenv::SkypeSimProcess sim;
    std::unique_ptr<KestrelServices> services; // outlives the window
    std::unique_ptr<MainWindow> window;
    QStringList opened;
};

TEST_F(MainWindowTest, LayoutAndTextsBeforeAndAfterAttach)
{
    Open();
    EXPECT_EQ(window->size(), QSize(438, 98));
    EXPECT_EQ(window->StatusText(), "Waiting to access Skype ...");
    EXPECT_EQ(window->UserLabelText(), "Searching for Skype");
    EXPECT_EQ(window->ElapsedText(), "Waiting...");
    EXPECT_FALSE(window->Control(IDC_START_STOP)->isEnabled());
    EXPECT_FALSE(window->Control(IDC_PAUSE_RESUME)->isEnabled());
    testenv::Pump(20);
    SaveScreenshot(window.get(), "main_before_attach");

    // The layout table.
    struct Place {
        int id;
        QRect rect;
    } places[] = {
        {IDC_HIDE, {421, 1, 16, 16}},        {IDC_TOPMOST, {406, 1, 15, 15}},      {IDC_STICK, {391, 1, 15, 15}},
        {IDC_START_STOP, {16, 30, 32, 32}},  {IDC_PAUSE_RESUME, {56, 30, 32, 32}}, {IDC_MARK_OWN, {98, 30, 12, 12}},
        {IDC_MARK_REMOTE, {98, 37, 10, 10}}, {IDC_LEVEL_OWN, {110, 33, 91, 6}},    {IDC_LEVEL_REMOTE, {108, 40, 91, 6}},
        {IDC_HISTORY, {298, 30, 32, 32}},    {IDC_OPTIONS, {340, 30, 32, 32}},     {IDC_HELP, {382, 30, 32, 32}},
    };
    for (const auto& p : places)
        EXPECT_EQ(Rect(p.id), p.rect) << "control " << p.id;
    EXPECT_EQ(Rect(IDC_USER_LABEL).topLeft(), QPoint(5, 78));
    EXPECT_EQ(Rect(IDC_STATUS_LABEL).left(), Rect(IDC_USER_LABEL).right() + 1);
    EXPECT_EQ(Rect(IDC_STATUS_LABEL).right(), 438 - 10 - 1);
    EXPECT_EQ(Rect(IDC_STATUS_LABEL).top(), 78);
    EXPECT_EQ(window->ElapsedRect(), QRect(QPoint(204, 30), QPoint(275, 61)));
    EXPECT_EQ(window->Control(IDC_START_STOP)->toolTip(), "Start Recording");
    EXPECT_EQ(window->Control(IDC_HIDE)->toolTip(), "Hide");
    EXPECT_EQ(window->Control(IDC_STICK)->toolTip(), "Stick to Skype");

    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester"}));
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Ready for recording ..."; }));
    EXPECT_EQ(window->UserLabelText(), "kestrel.tester");
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusIconIndex() == 2; })); // online
    EXPECT_EQ(window->ElapsedText(), "Ready");
    testenv::Pump(20);
    SaveScreenshot(window.get(), "main_ready");

    sim.Write("userstatus AWAY");
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->StatusIconIndex() == 3; }));
}

// Every text of the elapsed box is drawn whole inside it, clear of its border: the red ink of
// the text stays inside the box less two pixels on each side.
TEST_F(MainWindowTest, ElapsedTextsFitInsideTheBox)
{
    Open();
    const QRect box = window->ElapsedRect();
    struct Case {
        std::uint64_t seconds;
        UiState state;
        const char* text;
    } cases[] = {
        {0, UiWaiting, "Waiting..."},
        {0, UiReady, "Ready"},
        {8 * 3600 + 8 * 60 + 8, UiRecording, "08:08:08"},
        {86399, UiRecording, "23:59:59"},
    };
    for (const Case& c : cases) {
        window->DrawElapsed(c.seconds, c.state);
        ASSERT_EQ(window->ElapsedText(), c.text);
        const QImage shot = window->grab().toImage();
        QRect ink;
        for (int y = box.top() - 4; y <= box.bottom() + 4; ++y)
            for (int x = box.left() - 4; x <= box.right() + 4; ++x) {
                const QColor px = shot.pixelColor(x, y);
                if (px.red() > px.green() + 60 && px.red() > px.blue() + 60)
                    ink |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(ink.isEmpty()) << c.text;
        EXPECT_GE(ink.left(), box.left() + 2) << c.text;
        EXPECT_LE(ink.right(), box.right() - 2) << c.text;
        EXPECT_GE(ink.top(), box.top() + 2) << c.text;
        EXPECT_LE(ink.bottom(), box.bottom() - 2) << c.text;
        if (c.seconds == 0)
            SaveScreenshot(window.get(), QStringLiteral("main_elapsed_%1").arg(QString(c.text).remove('.')));
    }
}

TEST_F(MainWindowTest, CallIsRecordedPausedResumedAndEnteredInTheHistory)
{
    Open();
    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester", "--own-tone", "440", "--remote-tone", "660"}));
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Ready for recording ..."; }));
    sim.Write("incoming 41 alice");
    ASSERT_GE(sim.WaitForLine("SENT CALL 41 PARTNER_HANDLE alice"), 0);
    sim.Write("answer 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Recording in progress ..."; }));
    EXPECT_EQ(window->Control(IDC_START_STOP)->toolTip(), "Stop Recording");
    EXPECT_TRUE(window->Control(IDC_PAUSE_RESUME)->isEnabled());
    // Audio arrives: the meters move, the elapsed box counts.
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->LevelOwn() > 0 && window->LevelRemote() > 0; }));
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->ElapsedText() == "00:00:03"; }));
    SaveScreenshot(window.get(), "main_recording");

    static_cast<QAbstractButton*>(window->Control(IDC_PAUSE_RESUME))->click();
    EXPECT_EQ(window->StatusText(), "Recording pause ...");
    EXPECT_EQ(window->Control(IDC_PAUSE_RESUME)->toolTip(), "Resume Recording");
    const QString frozen = window->ElapsedText();
    testenv::Pump(350);
    EXPECT_EQ(window->ElapsedText(), frozen);
    SaveScreenshot(window.get(), "main_paused");
    static_cast<QAbstractButton*>(window->Control(IDC_PAUSE_RESUME))->click();
    EXPECT_EQ(window->StatusText(), "Recording in progress ...");

    sim.Write("finish 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Ready for recording ..."; }));
    EXPECT_EQ(window->ElapsedText(), "Ready");
    EXPECT_EQ(window->LevelOwn(), 0);
    EXPECT_EQ(window->LevelRemote(), 0);
    EXPECT_FALSE(window->Control(IDC_START_STOP)->isEnabled());

    // One MP3 named after the partner and the local time, in the recordings folder.
    const QStringList files = QDir(testenv::Root() + "/recordings").entryList({"*.mp3"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(
        QRegularExpression("^alice_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.mp3$").match(files[0]).hasMatch())
        << files[0].toStdString();
    ASSERT_TRUE(testenv::WaitUntil([&] { return services->History()->GetCount() == 1; }));
    HistoryRecord record;
    ASSERT_TRUE(services->History()->GetRecord(0, record));
    EXPECT_EQ(record.name, "alice");
    EXPECT_EQ(record.type, 1);
    EXPECT_EQ(record.file, testenv::Root() + "/recordings/" + files[0]);

    const auto mp3 = audiotest::DecodeMp3(record.file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    EXPECT_EQ(mp3.rate, 32000); // the defaults: 32 kHz, 64 kbit/s, stereo
    EXPECT_EQ(mp3.bitrate, 64);
    EXPECT_EQ(mp3.channels, 2);
}

// The client is attached and served, and a call recorded, while a history is still being read:
// the first command goes out before the history has loaded, the history window says it is
// loading meanwhile, and the call's entry joins the loaded ones (after them) once it has.
TEST_F(MainWindowTest, TheClientIsServedAndACallRecordedWhileTheHistoryLoads)
{
    {
        HistoryStore earlier;
        earlier.Open(HistoryStore::DefaultPath());
        for (const char* name : {"ann", "bob"}) {
            HistoryRecord r;
            r.name = name;
            r.time = QString::number(1700000000 + r.name.size() + name[0]);
            r.file = testenv::Root() + "/recordings/" + name + ".mp3";
            ASSERT_TRUE(earlier.Add(r));
        }
    }
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    Open(true, [&] {
        std::unique_lock held(lock);
        released.wait_for(held, std::chrono::seconds(120), [&] { return open; });
    });
    const auto release = [&] {
        std::lock_guard held(lock);
        open = true;
        released.notify_all();
    };
    struct ReleaseAtEnd {
        std::function<void()> release;
        ~ReleaseAtEnd() { release(); }
    } releaseAtEnd{release};

    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester", "--own-tone", "440", "--remote-tone", "660"}));
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Ready for recording ..."; }));
    EXPECT_FALSE(sim.Received().isEmpty());
    EXPECT_FALSE(services->History()->Loaded());
    EXPECT_TRUE(window->historyWindow()->IsLoading());

    sim.Write("incoming 41 carol");
    sim.Write("answer 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Recording in progress ..."; }));
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->ElapsedText() == "00:00:01"; }));
    sim.Write("finish 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Ready for recording ..."; }));
    EXPECT_FALSE(services->History()->Loaded());
    EXPECT_TRUE(window->historyWindow()->IsLoading());

    release();
    ASSERT_TRUE(testenv::WaitUntil([&] { return !window->historyWindow()->IsLoading(); }));
    EXPECT_EQ(window->historyWindow()->Counters().total, 3);
    ASSERT_TRUE(services->History()->Flush());
    QStringList names;
    for (const HistoryRecord& r : testenv::HistoryEntries())
        names << r.name;
    EXPECT_EQ(names, (QStringList{"ann", "bob", "carol"}));
}

// Each way out of the window while a call is recorded (the close box or Alt+F4, the tray's
// Exit) ends the program the normal way, which finishes the recording as a hang-up does: the
// entry is in the history file with the length the MP3 holds, and the position is saved.
TEST_F(MainWindowTest, QuittingWhileRecordingFinishesTheRecordingAndSavesThePosition)
{
    // About two seconds of the default 64 kbit/s MP3, and the slack between the entry's whole
    // seconds of the clock and what reached the file.
    constexpr qint64 kRecordedBytes = 16000;
    constexpr double kLengthSlackSeconds = 1.5;
    const struct {
        const char* route;
        std::function<void(MainWindow&)> quit;
    } routes[] = {
        {"close box", [](MainWindow& w) { w.close(); }},
        {"tray Exit", [](MainWindow& w) { w.trayIcon()->Execute(ID_TRAY_EXIT); }},
    };
    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester"}));
    int call = 7;
    for (const auto& r : routes) {
        SCOPED_TRACE(r.route);
        QFile::remove(HistoryStore::DefaultPath());
        Open();
        window->move(120, 140);
        ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Ready for recording ..."; }, 10000));
        sim.Write(QString("incoming %1 bob").arg(call));
        sim.Write(QString("answer %1").arg(call));
        ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Recording in progress ..."; }));
        // The file is renamed once the partner's name is answered: follow it.
        QString file;
        ASSERT_TRUE(testenv::WaitUntil(
            [&] {
                file = window->Controller()->Current().file;
                return QFileInfo(file).fileName().startsWith("bob") && QFileInfo(file).size() >= kRecordedBytes;
            },
            20000));

        r.quit(*window);
        EXPECT_FALSE(window->isVisible());
        window->DestroyOnce(); // what the application runs once its loop has ended
        window.reset();
        services.reset();
        sim.Write(QString("finish %1").arg(call++));

        const auto entries = testenv::HistoryEntries();
        ASSERT_EQ(entries.size(), 1u);
        const HistoryRecord& record = entries[0];
        EXPECT_EQ(record.name, "bob");
        EXPECT_EQ(record.file, file);
        const auto mp3 = audiotest::DecodeMp3(file);
        ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
        const double seconds = double(mp3.SamplesPerChannel()) / double(mp3.rate);
        EXPECT_GE(record.duration, 1);
        EXPECT_NEAR(double(record.duration), seconds, kLengthSlackSeconds);
        auto stored = std::make_unique<Settings>();
        stored->Load();
        EXPECT_TRUE(stored->mainWindowGeometry.startsWith("120,140,")) << stored->mainWindowGeometry.toStdString();
    }
}

// A client that goes away (here it dies during a recorded call) ends the recording, and the
// window says it waits for a client again instead of "Ready".
TEST_F(MainWindowTest, ClientLeavingShowsTheWaitingStateAgain)
{
    Open();
    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester"}));
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Ready for recording ..."; }, 10000));
    sim.Write("incoming 7 bob");
    sim.Write("answer 7");
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Recording in progress ..."; }));
    sim.Kill();
    ASSERT_TRUE(testenv::WaitUntil([&] { return services->History()->GetCount() == 1; }, 10000));
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Waiting to access Skype ..."; }, 10000));
    EXPECT_EQ(window->ElapsedText(), "Waiting...");
    EXPECT_EQ(window->UserLabelText(), "Searching for Skype");
    EXPECT_EQ(window->StatusIconIndex(), 0);
    EXPECT_FALSE(window->Control(IDC_START_STOP)->isEnabled());
    // A client coming back makes it ready again.
    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester"}));
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Ready for recording ..."; }, 10000));
    EXPECT_EQ(window->ElapsedText(), "Ready");
}

// A notice the popup cannot hold opens whole on a click; a page no browser opens is told.
TEST_F(MainWindowTest, NoticesOpenWholeOnAClickAndAPageNoBrowserOpensIsTold)
{
    Open();
    auto& boxes = testenv::MessageBoxRecorder::Instance();
    const QString notice = QString("The recording folder %1 cannot be used (Permission denied). This call is "
                                   "recorded in %2.")
                               .arg(QString("/home/alice/a folder with a long name").repeated(4), "/home/alice");
    window->ShowNotice(notice);
    PopupNotifier* popup = window->Notifier();
    ASSERT_EQ(popup->Text(), notice);
    SaveScreenshot(popup, "popup_notice");
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(20, 40));
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, notice);
    EXPECT_EQ(popup->State(), PopupNotifier::Hidden);
    // A click on an everyday text opens nothing.
    popup->Show("Kestrel is Running!");
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(20, 40));
    EXPECT_EQ(boxes.Calls().size(), 1u);

    SetOpenUrlHandler([](const QString&) { return false; });
    static_cast<QAbstractButton*>(window->Control(IDC_HELP))->click();
    EXPECT_TRUE(popup->Text().startsWith("No web browser could be started to show https://"))
        << popup->Text().toStdString();
    EXPECT_TRUE(popup->Text().endsWith("/help.htm"));
}

// A history file that cannot be read, a history or settings file that cannot be written: the
// popup says so in words, once for each kind of problem.
TEST_F(MainWindowTest, StoreProblemsAreToldOnce)
{
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(HistoryStore::DefaultPath()).absolutePath()));
        QFile damaged(HistoryStore::DefaultPath());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("<this is not a history");
    }
    Open();
    PopupNotifier* popup = window->Notifier();
    auto entry = [](const QString& name) {
        HistoryRecord record;
        record.name = name;
        record.time = "1304521389";
        record.file = "/recordings/" + name + ".mp3";
        return record;
    };
    // The first save sets the damaged file aside.
    ASSERT_TRUE(services->History()->Add(entry("alice")));
    ASSERT_TRUE(testenv::WaitUntil([&] { return popup->Text().startsWith("The history file could not be read."); }))
        << popup->Text().toStdString();
    EXPECT_TRUE(popup->Text().contains(QFileInfo(HistoryStore::DefaultPath()).absolutePath()));

    // A history file that cannot be replaced (a folder stands in its place, whoever runs this).
    ASSERT_TRUE(QFile::remove(HistoryStore::DefaultPath()));
    ASSERT_TRUE(QDir().mkpath(HistoryStore::DefaultPath() + "/in-the-way"));
    // Told once, in a box that says why and where the entries wait.
    auto& boxes = testenv::MessageBoxRecorder::Instance();
    boxes.Clear();
    services->History()->Add(entry("bob"));
    const QString notSaved = QString("The history could not be saved to %1 (").arg(HistoryStore::DefaultPath());
    ASSERT_TRUE(testenv::WaitUntil([&] { return boxes.Calls().size() == 1; }));
    EXPECT_TRUE(boxes.Calls()[0].text.startsWith(notSaved)) << boxes.Calls()[0].text.toStdString();
    services->History()->Add(entry("carol"));
    testenv::Pump(100);
    EXPECT_EQ(boxes.Calls().size(), 1u) << "told once";

    // The same for the settings file: a file stands where its folder should be (a folder or a
    // pipe in the file's own place is moved aside and the save goes through).
    const QString config = Folders::AppConfig();
    const QString registry = config + "/registry.reg";
    const QString away = config + "-away";
    QDir(away).removeRecursively();
    ASSERT_TRUE(QDir().rename(config, away));
    {
        QFile blocker(config);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    auto* topMost = static_cast<QAbstractButton*>(window->Control(IDC_TOPMOST));
    topMost->click();
    ASSERT_TRUE(testenv::WaitUntil([&] {
        return popup->Text() == "The settings could not be saved to " + registry + ".";
    })) << popup->Text().toStdString();
    popup->Show("Kestrel is Running!");
    topMost->click(); // back as it was; the save fails again, untold
    testenv::Pump(100);
    EXPECT_EQ(popup->Text(), "Kestrel is Running!") << "told once";
    ASSERT_TRUE(QFile::remove(config));
    ASSERT_TRUE(QDir().rename(away, config));
    window.reset();
    services.reset();
    QDir(HistoryStore::DefaultPath()).removeRecursively();
}

// The stick button shows the setting: pressed while sticking is on.
TEST_F(MainWindowTest, StickButtonLooksPressedWhileStickingIsOn)
{
    auto stickImage = [&](bool on) {
        {
            Settings stored;
            stored.Load();
            stored.stickToSkype = on;
            stored.SetChanged();
            stored.Save();
        }
        Open();
        const QImage image = window->Control(IDC_STICK)->grab().toImage();
        window.reset();
        return image;
    };
    const QImage off = stickImage(false);
    const QImage on = stickImage(true);
    EXPECT_NE(on, off);
    EXPECT_EQ(stickImage(false), off);
}

TEST_F(MainWindowTest, RefusalTellsTheUserAndOpensTheHelpPage)
{
    Open();
    ASSERT_TRUE(sim.Start({"--attach", "refuse"}));
    ASSERT_TRUE(testenv::WaitUntil([&] { return !testenv::MessageBoxRecorder::Instance().Calls().empty(); }));
    const auto call = testenv::MessageBoxRecorder::Instance().Calls().front();
    EXPECT_EQ(call.owner, window.get());
    EXPECT_EQ(call.buttons, MessageButtons::Ok);
    EXPECT_EQ(call.icon, MessageIcon::Warning);
    EXPECT_EQ(call.caption, "Kestrel");
    EXPECT_TRUE(call.text.startsWith("Your skype refused me to access it.\nPlease visit the page (https://"));
    EXPECT_TRUE(call.text.endsWith("connect_to_skype_issue.htm) to resolve the issue!"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith("/connect_to_skype_issue.htm"));
    EXPECT_TRUE(call.text.contains(opened[0]));
}

TEST_F(MainWindowTest, PositionIsRestoredOnlyWhenValidAndInsideTheWorkArea)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QString mainWindowGeometry;
        bool moves;
    } cases[] = {
        {"100,120,538,218", true},
        {"100,120", false},                                     // two fields
        {"-5,120,433,218", false},                              // negative
        {"100,120,538", true},                                  // three fields are enough
        {QString("%1,120,0,0").arg(work.right() - 100), false}, // would reach past the right edge
        {"0,120,438,218", false},                               // on the work area's left edge: not strictly inside
        {"abc,120,438,218", false},
    };
    for (const auto& c : cases) {
        auto stored = std::make_unique<Settings>();
        auto* profile = stored.get();
        profile->Load();
        profile->mainWindowGeometry = c.mainWindowGeometry;
        profile->SetChanged();
        profile->Save();
        stored.reset();
        Open();
        testenv::Pump(20);
        if (c.moves)
            EXPECT_EQ(window->pos(), QPoint(100, 120)) << c.mainWindowGeometry.toStdString();
        else
            EXPECT_EQ(window->pos(), work.topLeft()) << c.mainWindowGeometry.toStdString();
        window.reset();
    }
}

// Without a tray on the desktop (offscreen there never is one), "start hidden" would leave
// Kestrel out of reach: the window shows all the same, and the popup still says Kestrel runs.
TEST_F(MainWindowTest, StartHiddenWithoutATrayShowsTheWindowAndThePopup)
{
    auto stored = std::make_unique<Settings>();
    auto* profile = stored.get();
    profile->Load();
    profile->startHidden = true;
    profile->SetChanged();
    profile->Save();
    stored.reset();
    MainWindowOptions options;
    options.startUpdateCheck = false;
    options.capture.ownPort = 0;
    options.capture.remotePort = 0;
    window.reset();
    services = std::make_unique<KestrelServices>();
    window = std::make_unique<MainWindow>(*services, options); // with its tray icon, which finds no tray
    window->Initialise();
    window->show();
    ASSERT_FALSE(window->trayIcon()->IsShown());
    ASSERT_NE(window->Notifier(), nullptr);
    EXPECT_EQ(window->Notifier()->Text(), "Kestrel is Running!");
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->Notifier()->isVisible(); }));
    testenv::Pump(100);
    EXPECT_TRUE(window->isVisible());
    SaveScreenshot(window->Notifier(), "popup_running");
}

TEST_F(MainWindowTest, DragTopMostHideAndLevels)
{
    Open();
    window->move(50, 60);
    // Dragged by its background like a caption.
    const QPoint from(200, 20);
    QMouseEvent press(QEvent::MouseButtonPress, from, window->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(window.get(), &press);
    const QPoint to(230, 45);
    QMouseEvent move(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, window->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window.get(), &release);
    EXPECT_EQ(window->pos(), QPoint(80, 85));

    // Levels reported on another thread reach the meters on this one, once its event loop runs,
    // the last one of each side last.
    std::thread([&] {
        AudioLevels& levels = window->Capture()->Levels();
        for (int level = 0; level <= 300; ++level)
            levels.Report(RecordSide::Own, level);
        for (int level = 0; level <= 512; ++level)
            levels.Report(RecordSide::Remote, level);
    }).join();
    EXPECT_EQ(window->LevelOwn(), 0);
    EXPECT_EQ(window->LevelRemote(), 0);
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->LevelOwn() == 300 && window->LevelRemote() == 512; }));

    // Top-most is switched and saved at once.
    static_cast<QAbstractButton*>(window->Control(IDC_TOPMOST))->click();
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QFile reg(Folders::AppConfig() + "/registry.reg");
    ASSERT_TRUE(reg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(reg.readAll().contains("\"topmost\"=hex:01"));
    reg.close();
    static_cast<QAbstractButton*>(window->Control(IDC_TOPMOST))->click();
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);

    // Hide hides the window; the program goes on.
    static_cast<QAbstractButton*>(window->Control(IDC_HIDE))->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), 0);
}

// The About box names the release the About box has always named, not the build's own number.
TEST_F(MainWindowTest, AboutBoxNamesItsRelease)
{
    Open();
    QString title, text;
    QTimer closer; // once the box runs its own loop: read it and close it
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            closer.stop();
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    closer.start(10);
    window->ShowAbout();
    EXPECT_EQ(title.toStdString(), "About Kestrel");
    EXPECT_EQ(text.toStdString(), "Kestrel (Version 5.0)");
}

// A copy that holds the lock but offers no way to reach it (here the test itself): the second
// copy does not end in silence; it tells the user in a box (its text is checked in the
// application's own test), and SIGTERM still ends it at once, with the status of that case.
TEST(KestrelProgram, SecondCopyThatCannotReachTheRunningCopySaysSoAndEndsOnSigterm)
{
    const QString kestrel = qEnvironmentVariable("KESTREL_BINARY");
    ASSERT_FALSE(kestrel.isEmpty());
    SingleInstance held(QStringLiteral("KESTREL_CALLRECORDER"));
    ASSERT_TRUE(held.Acquire());
    QProcess second;
    second.setProcessChannelMode(QProcess::SeparateChannels);
    second.start(kestrel, {});
    ASSERT_TRUE(second.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            err += second.readAllStandardError();
            return err.contains("cannot be reached") || second.state() != QProcess::Running;
        },
        20000));
    testenv::Pump(300); // into its box
    ASSERT_EQ(second.state(), QProcess::Running) << err.toStdString();
    const auto pid = static_cast<pid_t>(second.processId());
    ASSERT_GT(pid, 0); // never kill(0, ...): see SecondCopyExitsSilently
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), kExitNotAnswering);
}

// The real program killed (SIGKILL, as a crash or a power cut would end it) in the middle of a
// recorded call: the MP3 is there but has no entry. The next start gives it its entry, with the
// partner, the start time and the length the file holds, and tells the user.
TEST(KestrelProgram, ARecordingCutOffByAKillIsRecoveredAtTheNextStart)
{
    const QString kestrel = qEnvironmentVariable("KESTREL_BINARY");
    ASSERT_FALSE(kestrel.isEmpty());
    QFile::remove(HistoryStore::DefaultPath());
    QFile::remove(RecordingsInProgress::DefaultPath());
    testenv::SkypeSimProcess sim;
    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester", "--own-tone", "440", "--remote-tone", "660"}));

    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(kestrel, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_GE(sim.WaitForMatch(QRegularExpression("^RECV "), 20000), 0); // attached
    sim.Write("incoming 41 alice");
    ASSERT_GE(sim.WaitForLine("SENT CALL 41 PARTNER_HANDLE alice", 10000), 0);
    sim.Write("answer 41");
    ASSERT_GE(sim.WaitForLine("RECV alter call 41 set_output", 10000), 0);
    // Two seconds of the call have reached the file.
    QString file;
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            const auto listed = RecordingsInProgress().Listed();
            file = listed.empty() ? QString() : listed[0].file;
            const auto length = file.isEmpty() ? std::nullopt : MeasureMp3(file);
            return length && length->WholeSeconds() >= 2;
        },
        30000));
    const auto pid = static_cast<pid_t>(first.processId());
    ASSERT_GT(pid, 0); // never kill(0, ...): see SecondCopyExitsSilently
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));
    sim.Write("finish 41");
    {
        HistoryStore before;
        before.Open(HistoryStore::DefaultPath());
        EXPECT_FALSE(before.HasFile(file));
    }
    const std::optional<Mp3Length> held = MeasureMp3(file);
    ASSERT_TRUE(held);

    // The next start: the entry is made, and the user told, while the window is being set up.
    QProcess next;
    next.setProcessChannelMode(QProcess::SeparateChannels);
    next.start(kestrel, {});
    ASSERT_TRUE(next.waitForStarted());
    QByteArray err;
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            err += next.readAllStandardError();
            return err.contains("1 recording was recovered") || next.state() != QProcess::Running;
        },
        20000))
        << err.toStdString();
    ASSERT_EQ(next.state(), QProcess::Running) << err.toStdString();
    HistoryStore after;
    after.Open(HistoryStore::DefaultPath());
    ASSERT_EQ(after.GetCount(), 1);
    HistoryRecord r;
    ASSERT_TRUE(after.GetRecord(0, r));
    EXPECT_EQ(r.name, "alice");
    EXPECT_EQ(r.file, file);
    EXPECT_EQ(r.duration, int(held->WholeSeconds()));
    EXPECT_FALSE(r.time.isEmpty());
    EXPECT_FALSE(QFile::exists(RecordingsInProgress::DefaultPath()));

    const auto nextPid = static_cast<pid_t>(next.processId());
    ASSERT_GT(nextPid, 0);
    ::kill(nextPid, SIGTERM);
    ASSERT_TRUE(next.waitForFinished(10000));
    EXPECT_EQ(next.exitCode(), 0);
}

// The real program: a second copy ends at once with status 0, and SIGTERM ends the first one
// through its normal end, which saves the settings.
TEST(KestrelProgram, SecondCopyExitsSilently)
{
    const QString kestrel = qEnvironmentVariable("KESTREL_BINARY");
    ASSERT_FALSE(kestrel.isEmpty());
    const QString registry = Folders::AppConfig() + "/registry.reg";
    QFile::remove(registry);
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(kestrel, {});
    ASSERT_TRUE(first.waitForStarted());
    const QString lock = Folders::RuntimeDir() + "/KESTREL_CALLRECORDER.lock";
    ASSERT_TRUE(testenv::WaitUntil([&] { return QFile::exists(lock); }, 10000));

    // Started the moment the first holds the lock, while it may still be starting up: the second
    // waits for it on the bus instead of telling the user it cannot be reached.
    QProcess second;
    second.start(kestrel, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // It has read (and so written) its settings once its window is being set up; by then it
    // takes SIGTERM as its signal to end.
    ASSERT_TRUE(testenv::WaitUntil([&] { return QFile::exists(registry); }, 10000));
    EXPECT_EQ(first.state(), QProcess::Running);
    // processId() is 0 once the program has ended, and kill(0, ...) would end the test's whole
    // process group (ctest and whatever started it) instead.
    const auto pid = static_cast<pid_t>(first.processId());
    ASSERT_GT(pid, 0) << "the first copy ended early with exit code " << first.exitCode();

    ::kill(pid, SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(lock));
    // The end saved the window's position.
    QFile saved(registry);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    EXPECT_TRUE(QRegularExpression("\n\"position\"=\"-?\\d+,-?\\d+,-?\\d+,-?\\d+\"\n").match(text).hasMatch())
        << text.toStdString();
}

// Kestrel in a network namespace of its own in which the microphone port is held and the
// automatic port range is that one port: no port at all can be opened for the own side, so
// start-up stops in its "Create socket failed" box. SIGTERM then still ends it promptly,
// through its normal end.
const QByteArray kOwnSidePortRange = QByteArray::number(kOwnSidePort) + ' ' + QByteArray::number(kOwnSidePort);

void HoldOwnSideInPrivateNetwork()
{
    // Runs in the child between fork and exec: system calls only.
    if (::unshare(CLONE_NEWNET) != 0)
        ::_exit(97);
    const int range = ::open("/proc/sys/net/ipv4/ip_local_port_range", O_WRONLY);
    if (range < 0 || ::write(range, kOwnSidePortRange.constData(), std::size_t(kOwnSidePortRange.size())) !=
                         kOwnSidePortRange.size())
        ::_exit(98);
    ::close(range);
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0); // inherited by Kestrel, still held
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kOwnSidePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (holder < 0 || ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(holder, 1) != 0)
        ::_exit(99);
}

// Whether a process's network namespace has a socket listening on the port.
bool ListensOn(qint64 pid, quint16 port)
{
    QFile table(QString("/proc/%1/net/tcp").arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QString local = QString(":%1 ").arg(port, 4, 16, QChar('0')).toUpper();
    for (const QByteArray& row : table.readAll().split('\n'))
        if (row.contains(local.toLatin1()) && row.contains(" 0A "))
            return true;
    return false;
}

TEST(KestrelProgram, SigtermEndsTheStartUpMessageBox)
{
    constexpr int kEndDeadlineMs = 2000;
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace of the program's own needs root (or a user namespace's root)";
    const QString kestrel = qEnvironmentVariable("KESTREL_BINARY");
    ASSERT_FALSE(kestrel.isEmpty());
    QFile::remove(Folders::AppConfig() + "/registry.reg");

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setChildProcessModifier(HoldOwnSideInPrivateNetwork);
    program.start(kestrel, {});
    ASSERT_TRUE(program.waitForStarted());
    const QString lock = Folders::RuntimeDir() + "/KESTREL_CALLRECORDER.lock";
    ASSERT_TRUE(testenv::WaitUntil([&] { return QFile::exists(lock) || program.state() != QProcess::Running; }, 10000));
    ASSERT_EQ(program.state(), QProcess::Running) << "exit code " << program.exitCode();
    ASSERT_TRUE(ListensOn(program.processId(), kOwnSidePort)); // the holder, in Kestrel's namespace
    testenv::Pump(1000);
    // The box is up: the other side's server, started after it closes, is not listening yet.
    EXPECT_FALSE(ListensOn(program.processId(), kRemoteSidePort));
    ASSERT_EQ(program.state(), QProcess::Running);

    QElapsedTimer clock;
    clock.start();
    const auto pid = static_cast<pid_t>(program.processId());
    ASSERT_GT(pid, 0); // never kill(0, ...): see SecondCopyExitsSilently
    ::kill(pid, SIGTERM);
    const bool ended = program.waitForFinished(kEndDeadlineMs);
    std::cout << "[ sigterm ] ended after " << clock.elapsed() << " ms\n";
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(lock));
    EXPECT_TRUE(QFile::exists(Folders::AppConfig() + "/registry.reg")); // the settings were saved at the end
}

} // namespace

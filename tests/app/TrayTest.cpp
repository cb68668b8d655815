// The tray icon's menu and commands on the real main window (offscreen, so without a tray on
// the desktop and without a client window to dock to), and the docked bar's picture and shape.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QAbstractButton>
#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "audio/AudioMixer.h"
#include "history/HistoryRecord.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "app/Docking.h"
#include "app/MainWindow.h"
#include "app/TrayIcon.h"
#include "historywindow/HistoryWindow.h"
#include "options/OptionsDialog.h"
#include "options/OptionsPage.h"
#include "recorder/KestrelServices.h"
#include "settings/Settings.h"
#include "skype/SkypeLink.h"
#include "support/LinkTimings.h"
#include "support/SkypeSimProcess.h"
#include "support/TestEnv.h"
#include "ui/Resources.h"
#include "support/HistoryEntries.h"

#include <gtest/gtest.h>

namespace {

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::UseFastLinkTimings();
        QFile::remove(Folders::AppConfig() + "/registry.reg");
        QFile::remove(HistoryStore::DefaultPath());
        auto stored = std::make_unique<Settings>();
        auto* profile = stored.get();
        profile->Load();
        profile->recordingFolder = testenv::Root() + "/recordings";
        profile->SetChanged();
        profile->Save();
        stored.reset();
        QDir().mkpath(testenv::Root() + "/recordings");

        MainWindowOptions options;
        options.capture.ownPort = 0;
        options.capture.remotePort = 0;
        options.startUpdateCheck = false;
        options.trayIcon = true; // no tray offscreen: Kestrel runs on without the icon
        window.reset();
        services = std::make_unique<KestrelServices>();
        window = std::make_unique<MainWindow>(*services, options);
        window->Initialise();
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        sim.Stop();
        SkypeLink::SetTimings(SkypeLinkTimings{});
    }
    // The settings as stored in the registry file.
    static std::unique_ptr<Settings> Stored()
    {
        auto stored = std::make_unique<Settings>();
        stored->Load();
        return stored;
    }
    // A right click on the icon choosing command (0: the menu is dismissed); the menu is kept
    // as it was shown: text and check mark of every item, "-" for separators.
    QStringList RightClick(int command)
    {
        QStringList shown;
        window->trayIcon()->SetMenuTracker([&](QMenu& menu, const QPoint&) {
            for (QAction* a : menu.actions())
                shown << (a->isSeparator()
                              ? QStringLiteral("-")
                              : (a->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + a->text());
            return command;
        });
        window->trayIcon()->OnActivated(QSystemTrayIcon::Context);
        testenv::Pump(20);
        return shown;
    }

    std::unique_ptr<KestrelServices> services; // outlives the window
    std::unique_ptr<MainWindow> window;
    testenv::SkypeSimProcess sim;
};

TEST_F(TrayTest, MenuShowsTheSettingsAsCheckMarks)
{
    EXPECT_FALSE(window->trayIcon()->IsShown()); // no tray here, and Kestrel runs all the same
    struct Case {
        RecordSide recordSide;
        bool recordAutomatically, autoReply;
        const char *mine, *remote, *both;
    } cases[] = {
        {RecordSide::Both, true, true, "[ ]", "[ ]", "[x]"},
        {RecordSide::Own, false, true, "[x]", "[ ]", "[ ]"},
        {RecordSide::Remote, true, false, "[ ]", "[x]", "[ ]"},
        {static_cast<RecordSide>(5), false, false, "[ ]", "[x]",
         "[ ]"}, // a hand-written value counts as the remote side
    };
    auto* profile = services->Profile();
    for (const Case& c : cases) {
        profile->recordSide = c.recordSide;
        profile->recordAutomatically = c.recordAutomatically;
        profile->autoReply = c.autoReply;
        const QString mark[2] = {"[ ]", "[x]"};
        EXPECT_EQ(
            RightClick(0),
            (QStringList{"[ ] Show Kestrel", "[ ] History", "[ ] Options", "-", "[ ] Stick to Skype", "-",
                         QString(c.mine) + " Only Record My Side", QString(c.remote) + " Only Record Remote Side",
                         QString(c.both) + " Record Both Sides", mark[c.recordAutomatically] + " Enable Auto Recording",
                         "-", mark[c.autoReply] + " Enable Auto Chat Reply", "-", "[ ] Exit"}))
            << "recordSide " << static_cast<int>(c.recordSide);
    }
}

TEST_F(TrayTest, EachCommandChangesAndSavesItsSetting)
{
    auto* profile = services->Profile();
    ASSERT_EQ(Stored()->recordSide, RecordSide::Both);
    RightClick(ID_TRAY_MY_SIDE);
    EXPECT_EQ(profile->recordSide, RecordSide::Own);
    EXPECT_EQ(Stored()->recordSide, RecordSide::Own);
    RightClick(ID_TRAY_REMOTE_SIDE);
    EXPECT_EQ(Stored()->recordSide, RecordSide::Remote);
    // Choosing the side already checked saves it again: a value changed in memory only is
    // overwritten in the file.
    RightClick(ID_TRAY_BOTH_SIDES);
    EXPECT_EQ(Stored()->recordSide, RecordSide::Both);
    profile->recordSide = RecordSide::Both;
    profile->channelMode = ChannelMode::Mono; // changed, not yet saved
    RightClick(ID_TRAY_BOTH_SIDES);
    EXPECT_EQ(Stored()->channelMode, ChannelMode::Mono);

    const bool rectype = profile->recordAutomatically, chatreply = profile->autoReply;
    RightClick(ID_TRAY_AUTO_RECORD);
    EXPECT_EQ(Stored()->recordAutomatically, !rectype);
    RightClick(ID_TRAY_AUTO_RECORD);
    EXPECT_EQ(Stored()->recordAutomatically, rectype);
    RightClick(ID_TRAY_CHAT_REPLY);
    EXPECT_EQ(Stored()->autoReply, !chatreply);
    EXPECT_EQ(profile->autoReply, !chatreply);

    // Docking with no client window (offscreen none is ever found) switches the setting back.
    RightClick(ID_TRAY_STICK);
    EXPECT_FALSE(profile->stickToSkype);
    EXPECT_FALSE(Stored()->stickToSkype);
    EXPECT_FALSE(window->docking()->IsDocked());
    EXPECT_TRUE(window->Control(IDC_HIDE)->isVisible());

    // A dismissed menu changes nothing.
    profile->recordSide = RecordSide::Remote;
    RightClick(0);
    EXPECT_EQ(Stored()->recordSide, RecordSide::Both);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(TrayTest, LeftClickBringsTheMainWindowBack)
{
    window->hide();
    window->trayIcon()->OnActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->isVisible(); }, 2000));
    window->hide();
    // Other activations are ignored, and open no menu.
    bool menu = false;
    window->trayIcon()->SetMenuTracker([&](QMenu&, const QPoint&) {
        menu = true;
        return 0;
    });
    for (const auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown})
        window->trayIcon()->OnActivated(reason);
    testenv::Pump(50);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(menu);
}

// What a tray user needs beyond the switches: the windows, and Start/Stop while a call runs;
// the icon and its tip tell whether a recording runs or is paused.
TEST_F(TrayTest, WindowsAndStartStopAreReachableAndTheIconShowsTheRecording)
{
    window->hide();
    RightClick(ID_TRAY_SHOW);
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->isVisible(); }, 2000));
    RightClick(ID_TRAY_HISTORY);
    EXPECT_TRUE(window->historyWindow()->isVisible());
    bool optionsShown = false;
    QTimer closer; // once the dialog runs its own loop: note it and close it
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* options = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget())) {
            closer.stop();
            optionsShown = true;
            options->reject();
        }
    });
    closer.start(10);
    RightClick(ID_TRAY_OPTIONS);
    EXPECT_TRUE(optionsShown);

    // No call: nothing to start.
    auto* tray = window->trayIcon();
    auto image = [](const QIcon& icon) { return icon.pixmap(32, 32).toImage(); };
    EXPECT_FALSE(RightClick(0).contains("[ ] Start Recording"));
    EXPECT_EQ(tray->State(), TrayState::Idle);
    EXPECT_EQ(tray->ToolTipText(), "Kestrel");
    const QImage idleIcon = image(tray->StateIcon());

    services->Profile()->recordAutomatically = false;
    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester"}));
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Ready for recording ..."; }, 10000));
    sim.Write("incoming 7 bob");
    sim.Write("answer 7");
    ASSERT_TRUE(testenv::WaitUntil([&] { return RightClick(0).contains("[ ] Start Recording"); }, 10000));
    RightClick(ID_TRAY_START_STOP);
    EXPECT_EQ(window->StatusText(), "Recording in progress ...");
    ASSERT_TRUE(testenv::WaitUntil([&] { return tray->State() == TrayState::Recording; }));
    EXPECT_EQ(tray->ToolTipText(), "Kestrel - Recording in progress");
    const QImage recordingIcon = image(tray->StateIcon());
    EXPECT_NE(recordingIcon, idleIcon);

    static_cast<QAbstractButton*>(window->Control(IDC_PAUSE_RESUME))->click();
    ASSERT_TRUE(testenv::WaitUntil([&] { return tray->State() == TrayState::Paused; }));
    EXPECT_EQ(tray->ToolTipText(), "Kestrel - Recording paused");
    const QImage pausedIcon = image(tray->StateIcon());
    EXPECT_NE(pausedIcon, idleIcon);
    EXPECT_NE(pausedIcon, recordingIcon);
    static_cast<QAbstractButton*>(window->Control(IDC_PAUSE_RESUME))->click();
    ASSERT_TRUE(testenv::WaitUntil([&] { return tray->State() == TrayState::Recording; }));

    EXPECT_TRUE(RightClick(0).contains("[ ] Stop Recording"));
    RightClick(ID_TRAY_START_STOP);
    EXPECT_EQ(window->StatusText(), "Ready for recording ...");
    ASSERT_TRUE(testenv::WaitUntil([&] { return tray->State() == TrayState::Idle; }));
    EXPECT_EQ(tray->ToolTipText(), "Kestrel");
    EXPECT_EQ(image(tray->StateIcon()), idleIcon);
    ASSERT_TRUE(testenv::WaitUntil([&] { return services->History()->GetCount() == 1; }));
    sim.Write("finish 7");
    EXPECT_TRUE(testenv::WaitUntil([&] { return !RightClick(0).contains("[ ] Start Recording"); }, 10000));
}

// Options, "Only Record My Side", Escape: the tray's ticks show the side as it was, and the
// program's end stores the side as it was.
TEST_F(TrayTest, EscapeInTheOptionsLeavesTheTrayTicksAndTheStoredSettingsAsTheyWere)
{
    ASSERT_EQ(services->Profile()->recordSide, RecordSide::Both);
    QStringList duringDialog;
    QTimer driver; // once the dialog runs its own loop: choose the side, look at the tray, cancel
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* options = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
        if (!options)
            return;
        driver.stop();
        options->Tabs()->setCurrentIndex(1);
        auto* mySide = qobject_cast<QAbstractButton*>(options->Page(1)->Control(1035));
        ASSERT_NE(mySide, nullptr);
        mySide->click();
        duringDialog = RightClick(0);
        QTest::keyClick(options, Qt::Key_Escape);
    });
    driver.start(10);
    window->ShowOptions();
    EXPECT_TRUE(duringDialog.contains("[x] Only Record My Side")) << "changes show at once while the dialog is open";
    const QStringList after = RightClick(0);
    EXPECT_TRUE(after.contains("[x] Record Both Sides"));
    EXPECT_TRUE(after.contains("[ ] Only Record My Side"));
    EXPECT_EQ(services->Profile()->recordSide, RecordSide::Both);
    window->DestroyOnce();
    EXPECT_EQ(Stored()->recordSide, RecordSide::Both);
}

// Exit during a recording takes the program's normal end, which finishes the recording as a
// hang-up does: the mixer ends after writing what it has, and the call has its entry.
TEST_F(TrayTest, ExitDuringARecordingFinishesItIntoTheHistory)
{
    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester"}));
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Ready for recording ..."; }, 10000));
    sim.Write("incoming 7 bob");
    sim.Write("answer 7");
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Recording in progress ..."; }, 10000));
    AudioMixer* mixer = window->Capture()->Mixer();
    ASSERT_TRUE(mixer && mixer->IsThreadRunning());

    RightClick(ID_TRAY_EXIT);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(mixer->IsThreadRunning()); // nothing is thrown away before the end runs
    window->DestroyOnce();
    window.reset();
    const auto entries = testenv::HistoryEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "bob");
    EXPECT_TRUE(QFile::exists(entries[0].file));
}

// ---- the docked bar's picture and shape ---------------------------------------------------------

TEST(DockBar, PictureIsComposedFromThePiecesAndShapedByItsWhitePixels)
{
    const QImage left = ui::LoadBitmapImage(ui::IDB_BAR_LEFT).convertToFormat(QImage::Format_RGB32);
    const QImage right = ui::LoadBitmapImage(ui::IDB_BAR_RIGHT).convertToFormat(QImage::Format_RGB32);
    const QImage centre = ui::LoadBitmapImage(ui::IDB_BAR_CENTRE).convertToFormat(QImage::Format_RGB32);
    const QImage filler = ui::LoadBitmapImage(ui::IDB_BAR_FILLER).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(left.size(), QSize(37, 45));
    ASSERT_EQ(centre.size(), QSize(426, 45));
    EXPECT_TRUE(Docking::BuildBar(499, left, right, centre, filler).isNull());

    for (int width : {508, 777}) {
        const QImage bar = Docking::BuildBar(width, left, right, centre, filler).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(bar.size(), QSize(width, 45));
        const int side = (width - 426) / 2;
        // Which piece shows at column x: centre over the fillers and caps, the right cap over
        // the right fillers, fillers repeating from x = 37 on the left and x = W - side - 1 on
        // the right.
        auto expected = [&](int x, int y) -> QRgb {
            if (x >= side && x < side + 426)
                return centre.pixel(x - side, y);
            if (x >= width - 37)
                return right.pixel(x - (width - 37), y);
            if (x >= width - side - 1)
                return filler.pixel((x - (width - side - 1)) % 11, y);
            if (x >= 37)
                return filler.pixel((x - 37) % 11, y);
            return left.pixel(x, y);
        };
        int holes = 0;
        const QRegion shape = Docking::RegionFromBitmap(bar, ui::kDockBarKey);
        for (int y = 0; y < 45; ++y) {
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(bar.pixel(x, y), expected(x, y)) << "width " << width << " at " << x << "," << y;
                const bool white = (bar.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
                holes += white;
                ASSERT_EQ(shape.contains(QPoint(x, y)), !white) << "width " << width << " at " << x << "," << y;
            }
        }
        EXPECT_GT(holes, 0) << "the bar's corners are white holes";
        EXPECT_EQ(shape.boundingRect().right(), width - 1) << "every column is kept";
    }
}

TEST(DockBar, KeyIsRedAndBlueOfTheKeyWithFullGreen)
{
    QImage img(4, 1, QImage::Format_RGB32);
    const QRgb pixels[] = {qRgb(255, 255, 255), qRgb(255, 254, 255), qRgb(0, 255, 0), qRgb(0, 255, 1)};
    for (int x = 0; x < 4; ++x)
        img.setPixel(x, 0, pixels[x]);
    const QRegion white = Docking::RegionFromBitmap(img, ui::kDockBarKey);
    EXPECT_EQ(white, QRegion(1, 0, 3, 1));
    const QRegion green = Docking::RegionFromBitmap(img, ui::kMainWindowKey);
    EXPECT_EQ(green, QRegion(0, 0, 2, 1) + QRegion(3, 0, 1, 1));
}

} // namespace

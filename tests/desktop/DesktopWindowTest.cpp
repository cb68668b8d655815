// The main window recording a desktop call by hand, with no Skype client at all: Start/Stop and
// the meters, the elapsed time and the history entry with its own icon.
#include <QAbstractButton>
#include <QDir>
#include <QMenu>

#include <gtest/gtest.h>

#include "support/Mp3Decode.h"
#include "historywindow/HistoryWindow.h"
#include "history/HistoryStore.h"
#include "app/MainWindow.h"
#include "recorder/KestrelServices.h"
#include "app/MainWindowConstants.h"
#include "app/TrayIcon.h"
#include "settings/Settings.h"
#include "skype/SkypeLink.h"
#include "support/LinkTimings.h"
#include "support/PulseServer.h"
#include "support/TestEnv.h"

namespace {

using testenv::PulseServer;

// Saves a grab of the widget as a PNG in the folder named by KESTREL_SCREENSHOTS, or in
// screenshots under the test root; a failed ASSERT_TRUE here only returns from this helper, so the
// calling test carries on.
void Keep(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("KESTREL_SCREENSHOTS", testenv::Root() + "/screenshots");
    QDir().mkpath(dir);
    ASSERT_TRUE(w->grab().save(dir + "/" + name + ".png"));
}

TEST(DesktopWindowTest, StartStopRecordsADesktopCallWithoutSkype)
{
    PulseServer server;
    // When the Pulse server cannot be started, the test body ends here and none of the checks
    // below run.
    if (!testenv::StartOrSkip(server))
        return;
    testenv::UseFastLinkTimings();
    {
        // The settings are saved in their own scope before MainWindow is built, so the window
        // starts with desktop calls on and records into this folder.
        Settings stored;
        stored.Load();
        stored.recordingFolder = testenv::Root() + "/desktop-window";
        stored.desktopCalls = true;
        stored.SetChanged();
        stored.Save();
    }
    QDir().mkpath(testenv::Root() + "/desktop-window");
    // Removing the history file lets the wait for GetCount() == 1 match exactly the recording made
    // below.
    QFile::remove(HistoryStore::DefaultPath());

    MainWindowOptions options;
    // Each displayed second takes 100 ms, so reaching 00:00:03 takes about 300 ms rather than
    // three real seconds.
    options.recorder.elapsedMs = 100;
    options.startUpdateCheck = false;
    options.trayIcon = false;
    options.capture = CaptureConfig{0, 0};
    KestrelServices services;
    auto window = std::make_unique<MainWindow>(services, options);
    window->Initialise();
    window->show();
    HistoryStore* history = services.History();

    auto* start = static_cast<QAbstractButton*>(window->Control(IDC_START_STOP));
    ASSERT_TRUE(start->isEnabled());
    start->click();
    ASSERT_EQ(window->StatusText(), "Recording in progress ...");
    EXPECT_TRUE(window->Control(IDC_PAUSE_RESUME)->isEnabled());
    // The own meter shows the microphone, the remote one the speakers.
    auto mic = server.Play(PulseServer::kMicSink, audiotest::Tone(440, 8000, 5 * 16000));
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->LevelOwn() > 0; }, 10000));
    // Only the microphone is playing at this point, so a zero remote level shows the two meters
    // are not crossed.
    EXPECT_EQ(window->LevelRemote(), 0);
    auto speakers = server.Play(PulseServer::kSpeakers, audiotest::Tone(660, 8000, 5 * 16000));
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->LevelOwn() > 0 && window->LevelRemote() > 0; }, 10000));
    // The elapsed box counts (a displayed second every 100 ms).
    ASSERT_TRUE(testenv::WaitUntil(
        [&] { return window->ElapsedText().startsWith("00:") && window->ElapsedText() >= "00:00:03"; }, 10000));
    // The elapsed text is zero-padded and fixed-width, so the string comparison in the wait just
    // above orders it like a time.
    Keep(window.get(), "main_recording_desktop");
    // Both tones are left to play out before Stop, so each channel of the MP3 holds enough signal
    // for the RMS checks below.
    mic->waitForFinished(20000);
    speakers->waitForFinished(20000);

    // The second click stops the recording, but the history entry appears later, so the test waits
    // for it.
    start->click();
    ASSERT_TRUE(testenv::WaitUntil([&] { return history->GetCount() == 1; }));
    EXPECT_EQ(window->StatusText(), "Ready for recording ...");
    // With desktop calls on, Start stays there for the next one.
    EXPECT_TRUE(start->isEnabled());
    HistoryRecord record;
    ASSERT_TRUE(history->GetRecord(0, record));
    EXPECT_EQ(record.type, 3);
    EXPECT_EQ(record.name, "Desktop call");
    const auto mp3 = audiotest::DecodeMp3(record.file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    // An RMS above 1000 on both channels shows that the microphone and the speakers were both
    // captured.
    EXPECT_GT(audiotest::Rms(mp3.Channel(0)), 1000);
    EXPECT_GT(audiotest::Rms(mp3.Channel(1)), 1000);

    window->ShowHistoryWindow();
    testenv::Pump(200);
    Keep(window->historyWindow(), "history_desktop_call");
    // The window is destroyed while the fast timings are still in effect, and only then are the
    // timings reset.
    window.reset();
    SkypeLink::SetTimings(SkypeLinkTimings{});
}

// The tray's "Record Desktop Call": there only while desktop calls are on, checked while one is
// recorded; choosing it starts and then ends the recording.
TEST(DesktopWindowTest, TrayItemStartsAndEndsADesktopCall)
{
    PulseServer server;
    if (!testenv::StartOrSkip(server))
        return;
    testenv::UseFastLinkTimings();
    QFile::remove(HistoryStore::DefaultPath());
    {
        Settings stored;
        stored.Load();
        stored.recordingFolder = testenv::Root() + "/desktop-tray";
        QDir().mkpath(stored.recordingFolder);
        // Desktop calls start off, so the first right-click must not show the tray item.
        stored.desktopCalls = false;
        stored.SetChanged();
        stored.Save();
    }

    MainWindowOptions options;
    options.startUpdateCheck = false;
    options.capture = CaptureConfig{0, 0};
    KestrelServices services;
    auto window = std::make_unique<MainWindow>(services, options);
    window->Initialise();
    window->show();
    HistoryStore* history = services.History();
    // The tracker lists each menu entry as "-" for a separator, or as "[x] " or "[ ] " followed by
    // its text, and returns the given command as the one chosen; Pump lets the chosen command run.
    auto rightClick = [&](int command) {
        QStringList shown;
        window->trayIcon()->SetMenuTracker([&](QMenu& menu, const QPoint&) {
            for (QAction* a : menu.actions())
                shown << (a->isSeparator() ? QStringLiteral("-") : (a->isChecked() ? "[x] " : "[ ] ") + a->text());
            return command;
        });
        window->trayIcon()->OnActivated(QSystemTrayIcon::Context);
        testenv::Pump(20);
        return shown;
    };
    EXPECT_FALSE(rightClick(0).contains("[ ] Record Desktop Call"));

    // The flag is changed on the live profile instead of the saved settings, so the running window
    // sees it at the next right-click.
    services.Profile()->desktopCalls = true;
    // The unchecked item comes first, followed by a separator, and choosing it starts the
    // recording.
    EXPECT_EQ(rightClick(ID_TRAY_DESKTOP_CALL).mid(0, 2), (QStringList{"[ ] Record Desktop Call", "-"}));
    EXPECT_EQ(window->StatusText(), "Recording in progress ...");
    // The item is now checked, and choosing it a second time ends the recording, which adds the
    // single history entry.
    EXPECT_EQ(rightClick(ID_TRAY_DESKTOP_CALL).value(0), "[x] Record Desktop Call");
    ASSERT_TRUE(testenv::WaitUntil([&] { return history->GetCount() == 1; }));
    EXPECT_EQ(window->StatusText(), "Ready for recording ...");
    HistoryRecord record;
    ASSERT_TRUE(history->GetRecord(0, record));
    EXPECT_EQ(record.type, 3);
    window.reset();
    SkypeLink::SetTimings(SkypeLinkTimings{});
}

} // namespace

// The history window inside the main window: created hidden at start-up with every stored
// record, toggled by the History button and placed under the main window, hidden with it,
// finished recordings added with a recount, destroyed at the end with its position saved.
#include <QAbstractButton>
#include <QFile>
#include <QMenu>

#include <memory>

#include "historywindow/HistoryWindow.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "app/MainWindow.h"
#include "recorder/KestrelServices.h"
#include "settings/Settings.h"
#include "skype/SkypeLink.h"
#include "support/LinkTimings.h"
#include "support/LocalTransport.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// Builds an incoming record stored with its time as decimal text and a file path under the test
// root named after the contact; no file is written there.
HistoryRecord Rec(const QString& name, qint64 time, bool isNew)
{
    HistoryRecord r;
    r.name = name;
    r.time = QString::number(time);
    r.isNew = isNew;
    r.type = RecordIncoming;
    r.duration = 30;
    r.file = testenv::Root() + "/Documents/Morvex/" + name + ".mp3";
    return r;
}

// Seeds the store and the settings on disk before MainWindow exists, so every value checked after
// start-up has to come from loading them.
TEST(HistoryHooksTest, MainWindowOwnsTheHistoryWindow)
{
    Folders::Ensure(Folders::AppData());
    // Deleting the default store first makes the counts below rest only on the three records added
    // here: three in all, two new (alice and carol).
    QFile::remove(HistoryStore::DefaultPath());
    {
        auto store = std::make_unique<HistoryStore>();
        store->Open(HistoryStore::DefaultPath());
        store->Add(Rec("alice", 1726000000, true));
        store->Add(Rec("bob", 1726100000, false));
        store->Add(Rec("carol", 1726200000, true));
        // The store and the settings are both released inside this block, before MainWindow opens
        // the same files.
        store.reset();
        auto stored = std::make_unique<Settings>();
        auto* profile = stored.get();
        profile->Load();
        // The first two numbers are the position the hidden history window must start at, checked
        // below as QPoint(100, 200).
        profile->historyWindowGeometry = "100,200,500,400";
        profile->mainWindowGeometry.clear();
        profile->startHidden = false;
        profile->stickToSkype = false;
        profile->SetChanged();
        profile->Save();
        stored.reset();
    }

    MainWindowOptions options;
    options.capture.ownPort = 0;
    options.capture.remotePort = 0;
    options.startUpdateCheck = false;
    options.trayIcon = false;
    KestrelServices services;
    auto main = std::make_unique<MainWindow>(services, options);
    main->Initialise();
    HistoryWindow* history = main->historyWindow();
    ASSERT_NE(history, nullptr);
    // Loading runs in the background, so the counters are read only once IsLoading has cleared.
    ASSERT_TRUE(testenv::WaitUntil([&] { return !history->IsLoading(); }));
    EXPECT_FALSE(history->isVisible());
    EXPECT_EQ(history->Counters().total, 3);
    EXPECT_EQ(history->Counters().newCount, 2);
    EXPECT_EQ(history->pos(), QPoint(100, 200));

    // The main window is placed and shown first so its frame is real: the History button must then
    // put the history window straight below it, e.g. a frame at (60, 70) of height h gives (60, 70
    // + h).
    main->move(60, 70);
    main->show();
    testenv::Pump(30);
    auto click = [&](int id) { static_cast<QAbstractButton*>(main->Control(id))->click(); };
    click(IDC_HISTORY);
    EXPECT_TRUE(history->isVisible());
    const QRect frame = main->frameGeometry();
    EXPECT_EQ(history->pos(), QPoint(frame.left(), frame.top() + frame.height()));
    click(IDC_HISTORY);
    EXPECT_FALSE(history->isVisible());
    // Shown again so that Hide can be seen to hide both windows.
    click(IDC_HISTORY);
    click(IDC_HIDE);
    EXPECT_FALSE(main->isVisible());
    EXPECT_FALSE(history->isVisible());

    // A finished recording: added and counted; shown when the settings ask.
    main->AddHistoryRecord(Rec("dave", 1726300000, true));
    // Dave is new, so the total goes from 3 to 4 and the new count from 2 to 3; ShowHistoryWindow
    // shows it even while the main window is hidden.
    EXPECT_EQ(history->Counters().total, 4);
    EXPECT_EQ(history->Counters().newCount, 3);
    main->ShowHistoryWindow();
    EXPECT_TRUE(history->isVisible());

    // Moved before DestroyOnce, so the geometry saved at teardown must begin with "140,150,".
    history->move(140, 150);
    main->DestroyOnce();
    EXPECT_EQ(main->historyWindow(), nullptr);
    main.reset();
    // A fresh Settings loaded from disk shows the position was written out.
    auto stored = std::make_unique<Settings>();
    auto* profile = stored.get();
    profile->Load();
    EXPECT_TRUE(profile->historyWindowGeometry.startsWith("140,150,")) << qPrintable(profile->historyWindowGeometry);
    stored.reset();
}

// The main window's history window reaches the client through the link: names come from the
// link's contacts and Call goes out as the link's call command.
TEST(HistoryHooksTest, HistoryWindowReachesTheClientThroughTheLink)
{
    Folders::Ensure(Folders::AppData());
    QFile::remove(HistoryStore::DefaultPath());
    testenv::UseFastLinkTimings();
    LocalTransport* transport = nullptr;
    // The factory hands the test the transport the link creates, so it can feed the client's
    // replies and read what was sent.
    SkypeLink::SetTransportFactory([&transport] {
        auto t = std::make_unique<LocalTransport>();
        transport = t.get();
        return t;
    });
    MainWindowOptions options;
    options.capture.ownPort = 0;
    options.capture.remotePort = 0;
    options.startUpdateCheck = false;
    options.trayIcon = false;
    {
        KestrelServices services;
        MainWindow main(services, options);
        main.Initialise();
        ASSERT_NE(transport, nullptr);
        // The attach and the USERS and FULLNAME lines fill the link's contacts, which is where the
        // tree's display name "Alice Archer" comes from.
        transport->DeliverAttach(AttachSucceeded);
        transport->DeliverText("USERS alice");
        transport->DeliverText("USER alice FULLNAME Alice Archer");
        HistoryWindow* history = main.historyWindow();
        ASSERT_TRUE(testenv::WaitUntil([&] { return !history->IsLoading(); }));
        main.AddHistoryRecord(Rec("alice", 1726300000, true));
        EXPECT_EQ(history->Tree()->DisplayName("alice"), "Alice Archer");

        QModelIndex row;
        for (int i = 0; i < history->Model()->rowCount(); ++i) {
            const HistoryIndex::Item* record = HistoryTree::RecordOf(history->Model()->index(i, 0));
            if (record && record->Record().name == "alice")
                row = history->Model()->index(i, 0);
        }
        ASSERT_TRUE(row.isValid());
        history->show();
        // The chooser picks Call without a real menu, and the request at the row's centre aims the
        // menu at alice, so "call alice" must reach the transport within 3000 ms.
        history->SetMenuChooser([](QMenu&) { return ID_MENU_CALL; });
        emit history->Tree()->customContextMenuRequested(history->Tree()->RowRect(row).center());
        EXPECT_TRUE(testenv::WaitUntil([&] { return transport->Sent().contains("call alice"); }, 3000))
            << transport->Sent().join('\n').toStdString();

        main.DestroyOnce();
    }
    // The factory and timings are process-wide, so the defaults are put back for the tests that
    // follow.
    SkypeLink::SetTransportFactory(nullptr);
    SkypeLink::SetTimings(SkypeLinkTimings{});
}

} // namespace

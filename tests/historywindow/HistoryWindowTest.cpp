// The history window: context menu, delete, show in folder (against a file manager on the test's
// private bus), Call and Send IM, position restore and save, size limits, dragging, and a
// screenshot of a realistic history.
#include <QAbstractButton>
#include <QAction>
#include <QDBusConnection>
#include <QDBusError>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

#include "historywindow/HistoryWindowFixture.h"

using namespace histtest;

namespace {

// A stand-in for the desktop's file manager: records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QString startupId = "unset";
public slots:
    void ShowItems(const QStringList& uris, const QString& startup)
    {
        shown << uris;
        startupId = startup;
    }
};

class HistoryWindowTests : public HistoryWindowTest {
protected:
    // Posts a right click on row's centre and returns the texts of the menu that opened (empty
    // when none did); the chooser answers with command.
    QStringList RightClick(QPersistentModelIndex row, int command = 0)
    {
        QStringList texts;
        bool shown = false;
        window->SetMenuChooser([&](QMenu& menu) {
            shown = true;
            for (QAction* a : menu.actions())
                texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return command;
        });
        const QPoint pos = window->Tree()->RowRect(row).center();
        emit window->Tree()->customContextMenuRequested(pos);
        testenv::WaitUntil([&] { return shown; }, 300);
        testenv::Pump(20);
        return texts;
    }
};

TEST_F(HistoryWindowTests, MenuOnRecordRowsOnlyWithPlayOrStopByState)
{
    Open();
    Add(Rec("alice,bob", Local(2024, 9, 12, 9, 0)));
    ShowAt();
    QPersistentModelIndex row = RowOf("alice,bob");
    EXPECT_TRUE(RightClick(window->Root()).isEmpty());
    EXPECT_TRUE(RightClick(Child(window->Root(), 0)).isEmpty());
    EXPECT_EQ(RightClick(row), (QStringList{"Play", "Call", "Send IM", "-", "Open", "Delete"}));
    EXPECT_EQ(window->Tree()->currentIndex(), row);

    // Call and Send IM pass the names on unchanged.
    RightClick(row, ID_MENU_CALL);
    RightClick(row, ID_MENU_SEND_IM);
    EXPECT_EQ(calls, (QStringList{"call alice,bob", "chat alice,bob"}));
    // Open and Delete are queued: Delete asks its question.
    testenv::MessageBoxRecorder::Instance().SetAnswer(MessageAnswer::No);
    RightClick(row, ID_MENU_DELETE);
    ASSERT_TRUE(testenv::WaitUntil([] { return !testenv::MessageBoxRecorder::Instance().Calls().empty(); }, 2000));
    RightClick(row, ID_MENU_OPEN);
    EXPECT_TRUE(testenv::WaitUntil([this] { return !opened.isEmpty(); }, 5000));
}

TEST_F(HistoryWindowTests, DeleteConfirmedMovesTheFileToTrashAndDeclinedKeepsAll)
{
    Open();
    const QString dir = testenv::Root() + "/Documents/Morvex";
    QDir().mkpath(dir);
    const QString fileA = dir + "/alice.mp3", fileB = dir + "/bob.mp3";
    for (const QString& f : {fileA, fileB}) {
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("ID3 not really");
    }
    Add(Rec("alice", Local(2024, 9, 12, 9, 0), true, RecordIncoming, 10, fileA));
    Add(Rec("bob", Local(2024, 9, 12, 10, 0), true, RecordOutgoing, 10, fileB));
    ShowAt();
    auto post = [this](const QString& name) {
        QPersistentModelIndex row = RowOf(name);
        window->Tree()->setCurrentIndex(row);
        emit window->Tree()->deleteRequested(row);
        testenv::Pump(50);
    };

    testenv::MessageBoxRecorder::Instance().SetAnswer(MessageAnswer::No);
    post("alice");
    EXPECT_EQ(testenv::MessageBoxRecorder::Instance().Calls().size(), 1u);
    EXPECT_TRUE(QFile::exists(fileA));
    EXPECT_TRUE(RowOf("alice").isValid());
    EXPECT_EQ(store->GetCount(), 2);

    testenv::MessageBoxRecorder::Instance().SetAnswer(MessageAnswer::Yes);
    QPersistentModelIndex alice = RowOf("alice");
    post("alice");
    EXPECT_FALSE(QFile::exists(fileA));
    EXPECT_TRUE(QDir(testenv::Root() + "/data/Trash/files").exists("alice.mp3"));
    EXPECT_FALSE(RowOf("alice").isValid());
    EXPECT_EQ(store->GetCount(), 1);
    HistoryRecord left;
    ASSERT_TRUE(store->GetRecord(0, left));
    EXPECT_EQ(left.name, "bob");
    EXPECT_EQ(window->Counters().total, 1);
    EXPECT_EQ(window->Counters().newCount, 1);

    // A second request for the row just deleted (a double click) is ignored: no question.
    testenv::MessageBoxRecorder::Instance().Clear();
    emit window->Tree()->deleteRequested(alice);
    testenv::Pump(50);
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());

    // An entry the store no longer knows: confirmed, but neither file nor row is touched.
    ASSERT_TRUE(store->Remove("bob", QString::number(Local(2024, 9, 12, 10, 0))));
    post("bob");
    EXPECT_TRUE(QFile::exists(fileB));
    EXPECT_TRUE(RowOf("bob").isValid());

    // Two requests queued before either runs (a double click on the button): the first deletes
    // the row, the second finds it gone and asks nothing.
    const QString fileC = dir + "/carol.mp3";
    {
        QFile out(fileC);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    Add(Rec("carol", Local(2024, 9, 12, 11, 0), true, RecordIncoming, 10, fileC));
    testenv::MessageBoxRecorder::Instance().Clear();
    testenv::MessageBoxRecorder::Instance().SetAnswer(MessageAnswer::Yes);
    QPersistentModelIndex carol = RowOf("carol");
    ASSERT_TRUE(carol.isValid());
    emit window->Tree()->deleteRequested(carol);
    emit window->Tree()->deleteRequested(carol);
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty()); // queued, not run yet
    testenv::Pump(50);
    EXPECT_EQ(testenv::MessageBoxRecorder::Instance().Calls().size(), 1u);
    EXPECT_FALSE(RowOf("carol").isValid());
    EXPECT_FALSE(QFile::exists(fileC));
}

TEST_F(HistoryWindowTests, ShowInFolderAsksTheFileManagerOrOpensTheFolder)
{
    Open();
    const QString file = testenv::Root() + "/Documents/Morvex/with space #1.mp3";
    Add(Rec("alice", Local(2024, 9, 12, 9, 0), true, RecordIncoming, 10, file));
    QPersistentModelIndex row = RowOf("alice");
    auto request = [&] {
        bool done = false, viaManager = false;
        auto c = QObject::connect(window.get(), &HistoryWindow::ShowInFolderDone, [&](bool fm) {
            done = true;
            viaManager = fm;
        });
        emit window->Tree()->showInFolderRequested(row);
        EXPECT_TRUE(testenv::WaitUntil([&] { return done; }, 8000));
        QObject::disconnect(c);
        return viaManager;
    };

    // No file manager on the bus: the folder is opened.
    auto& boxes = testenv::MessageBoxRecorder::Instance();
    boxes.Clear();
    EXPECT_FALSE(request());
    EXPECT_EQ(opened, QStringList{QUrl::fromLocalFile(testenv::Root() + "/Documents/Morvex").toString()});
    EXPECT_TRUE(boxes.Calls().empty());

    // Nor anything that opens a folder: the user is told.
    SetOpenUrlHandler([](const QString&) { return false; });
    EXPECT_FALSE(request());
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text,
              "No file manager could be started to show the folder \"" + testenv::Root() + "/Documents/Morvex\".");
    boxes.Clear();
    SetOpenUrlHandler([this](const QString& url) {
        opened << url;
        return true;
    });

    // A file manager on its own connection to the private bus.
    opened.clear();
    QDBusConnection fmBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager");
    ASSERT_TRUE(fmBus.isConnected());
    FakeFileManager fm;
    ASSERT_TRUE(fmBus.registerObject("/org/freedesktop/FileManager1", &fm, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(fmBus.registerService("org.freedesktop.FileManager1")) << qPrintable(fmBus.lastError().message());
    EXPECT_TRUE(request());
    EXPECT_EQ(fm.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    EXPECT_TRUE(fm.shown.value(0).startsWith("file:///"));
    EXPECT_EQ(fm.startupId, "");
    EXPECT_TRUE(opened.isEmpty());
    fmBus.unregisterService("org.freedesktop.FileManager1");
    fmBus.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("fake-file-manager");
}

TEST_F(HistoryWindowTests, PositionRestoredOnlyFromAValidValueAndSavedAtTheEnd)
{
    struct Case {
        const char* historyWindowGeometry;
        bool moved;
    };
    const Case cases[] = {
        {"100,200,500,400", true}, {"100,-5,500,400", false}, {"100,200", false}, {"", false},
        {"120,,230,1", true},      {"100,200,500,-1", false},
    };
    for (const Case& c : cases) {
        Settings stored;
        stored.Load();
        stored.historyWindowGeometry = c.historyWindowGeometry;
        stored.SetChanged();
        stored.Save();
        Open();
        const QPoint expected = QString(c.historyWindowGeometry) == "120,,230,1" ? QPoint(120, 230) : QPoint(100, 200);
        if (c.moved)
            EXPECT_EQ(window->pos(), expected) << c.historyWindowGeometry;
        else
            EXPECT_NE(window->pos(), QPoint(100, 200)) << c.historyWindowGeometry;
        EXPECT_EQ(window->size(), kHistoryDefaultSize) << c.historyWindowGeometry;
        EXPECT_FALSE(window->isVisible());
        window.reset();
    }
    // Destroying the window stores its rectangle.
    Open();
    window->setGeometry(QRect(30, 40, 500, 260));
    window.reset();
    Settings stored;
    stored.Load();
    EXPECT_EQ(stored.historyWindowGeometry, "30,40,530,300");
}

TEST_F(HistoryWindowTests, SizeLimitsCloseButtonAndDragging)
{
    Open();
    ShowAt(QSize(300, 100));
    EXPECT_EQ(window->size(), QSize(438, 162));
    window->resize(600, 400);
    testenv::Pump(30);
    // The layout follows the size.
    EXPECT_EQ(window->Tree()->geometry(), QRect(0, 22, 600, 400 - 52));
    EXPECT_EQ(window->Control(IDC_PLAY)->geometry().topLeft(), QPoint(6, 400 - 27));
    EXPECT_EQ(window->Control(IDC_SPEAKER)->geometry().left(), 600 - 110);
    EXPECT_EQ(window->Control(IDC_VOLUME)->geometry().right(), 600 - 3);
    EXPECT_EQ(window->Control(IDC_HISTORY_CLOSE)->geometry().right(), 600 - 2);

    // Dragging from the title strip moves the window.
    const QPoint start = window->pos();
    const QPoint grab(40, 10);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(grab), QPointF(window->mapToGlobal(grab)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &press);
    const QPoint to = window->mapToGlobal(grab) + QPoint(35, 20);
    QMouseEvent move(QEvent::MouseMove, QPointF(window->mapFromGlobal(to)), QPointF(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(window->mapFromGlobal(to)), QPointF(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &release);
    testenv::Pump(30);
    EXPECT_EQ(window->pos(), start + QPoint(35, 20));

    // The close button hides the window; it stays alive.
    static_cast<QAbstractButton*>(window->Control(IDC_HISTORY_CLOSE))->click();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(HistoryWindowTests, SearchFieldFiltersLiveAndEscapeClearsIt)
{
    contacts.Add("zoe");
    contacts.SetFullName("zoe", QString::fromUtf8("Zoë Ångström"));
    Open();
    const qint64 sep9 = Local(2024, 9, 9), sep11 = Local(2024, 9, 11), sep12 = Local(2024, 9, 12);
    Add(Rec("carol.smith", sep9 - 7200, false, RecordOutgoing, 312));
    Add(Rec("zoe", sep9 + 3600, false, RecordIncoming, 48));
    Add(Rec("alice", sep11 - 7200, false, RecordIncoming, 1805));
    Add(Rec("bob", sep11 + 3600, true, RecordOutgoing, 95));
    Add(Rec("zoe,bob", sep12 - 3600, true, RecordIncoming, 3725));
    Add(Rec("undisclosed_pstn", sep12 + 3600, true, RecordIncoming, 21));
    ShowAt(QSize(438, 300));
    QLineEdit* search = window->SearchField();
    ASSERT_NE(search, nullptr);
    // In the title strip, clear of the close button.
    EXPECT_LT(search->geometry().bottom(), kTitleHeight);
    EXPECT_LT(search->geometry().right(), window->Control(IDC_HISTORY_CLOSE)->geometry().left());

    auto visibleRows = [this] {
        QStringList rows;
        QPersistentModelIndex root = window->Root();
        for (int d = 0; d < ChildCount(root); ++d) {
            QPersistentModelIndex day = Child(root, d);
            QStringList names;
            for (int i = 0; i < ChildCount(day); ++i)
                names << HistoryTree::RecordOf(Child(day, i))->Record().name;
            rows << DayLabels()[d] + ": " + names.join(' ');
        }
        return rows;
    };
    const QStringList all = visibleRows();
    EXPECT_EQ(all,
              (QStringList{"Today: undisclosed_pstn zoe,bob", "2024-09-09: zoe carol.smith", "Yesterday: bob alice"}));

    search->setFocus();
    QTest::keyClicks(search, "angst");
    EXPECT_EQ(visibleRows(), (QStringList{"Today: zoe,bob", "2024-09-09: zoe"}));
    EXPECT_EQ(HistoryTree::RootText(window->Counters()), "2 of 6 records");
    EXPECT_EQ(window->Counters().newCount, 3);
    testenv::Pump(30);
    QString dir = qEnvironmentVariable("KESTREL_SCREENSHOTS");
    if (dir.isEmpty())
        dir = testenv::Root() + "/screenshots";
    QDir().mkpath(dir);
    EXPECT_TRUE(window->grab().save(dir + "/history_window_search.png"));

    // A recording that finishes while searching is shown only when it matches.
    Add(Rec("zoe", sep12 + 7200, true));
    Add(Rec("dave", sep12 + 7300, true));
    EXPECT_EQ(visibleRows(), (QStringList{"Today: zoe zoe,bob", "2024-09-09: zoe"}));
    EXPECT_EQ(HistoryTree::RootText(window->Counters()), "3 of 8 records");

    // A day typed as a date.
    search->clear();
    QTest::keyClicks(search, "2024-09-11");
    EXPECT_EQ(visibleRows(), (QStringList{"Yesterday: bob alice"}));

    // Escape clears the search, all rows come back and the window stays.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(visibleRows(), (QStringList{"Today: dave zoe undisclosed_pstn zoe,bob", "2024-09-09: zoe carol.smith",
                                          "Yesterday: bob alice"}));
    EXPECT_EQ(HistoryTree::RootText(window->Counters()), "Total 8 records");
    EXPECT_TRUE(window->isVisible());
    // Escape in an empty field hides the window, as before.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// From the keyboard: Delete asks about the selected recording and deletes it when told to;
// Ctrl+F goes to the search from anywhere in the window, its text selected to be typed over.
TEST_F(HistoryWindowTests, DeleteKeyAndCtrlFFromTheList)
{
    Open();
    const QString dir = testenv::Root() + "/Documents/Morvex";
    QDir().mkpath(dir);
    for (const char* name : {"alice", "bob"}) {
        QFile out(dir + "/" + name + ".mp3");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    Add(Rec("alice", Local(2024, 9, 12, 9, 0), true, RecordIncoming, 10, dir + "/alice.mp3"));
    Add(Rec("bob", Local(2024, 9, 12, 10, 0), true, RecordOutgoing, 10, dir + "/bob.mp3"));
    ShowAt();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    HistoryTree* tree = window->Tree();

    struct Case {
        const char* what;
        MessageAnswer answer;
        bool gone;
    } cases[] = {{"declined", MessageAnswer::No, false}, {"confirmed", MessageAnswer::Yes, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::MessageBoxRecorder::Instance().Clear();
        testenv::MessageBoxRecorder::Instance().SetAnswer(c.answer);
        tree->setFocus();
        tree->setCurrentIndex(RowOf("alice"));
        QTest::keyClick(tree, Qt::Key_Delete);
        ASSERT_TRUE(testenv::WaitUntil([] { return !testenv::MessageBoxRecorder::Instance().Calls().empty(); }, 2000));
        testenv::Pump(30);
        EXPECT_EQ(!RowOf("alice").isValid(), c.gone);
        EXPECT_EQ(QFile::exists(dir + "/alice.mp3"), !c.gone);
        EXPECT_EQ(store->GetCount(), c.gone ? 1 : 2);
    }
    // On a day's row Delete does nothing.
    testenv::MessageBoxRecorder::Instance().Clear();
    tree->setCurrentIndex(Child(window->Root(), 0));
    QTest::keyClick(tree, Qt::Key_Delete);
    testenv::Pump(30);
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());
    EXPECT_TRUE(RowOf("bob").isValid());

    // Ctrl+F from the list, twice: the second time the typed text is selected.
    QLineEdit* search = window->SearchField();
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search->hasFocus());
    QTest::keyClicks(search, "bo");
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(search->selectedText(), "bo");
    // Tab goes from the search to the list.
    QTest::keyClick(search, Qt::Key_Tab);
    EXPECT_TRUE(tree->hasFocus());
}

// The window lays itself out when it is shown, resized or given another font, never while it
// paints: at its first paint the list already fills the room between the title strip and the
// player bar; with more rows than fit it has its scroll bar and its last row scrolls whole into
// view.
TEST_F(HistoryWindowTests, ListIsLaidOutBeforeItIsPainted)
{
    Open();
    for (int i = 0; i < 30; ++i)
        Add(Rec(QStringLiteral("caller%1").arg(i), Local(2024, 9, 12, 8, i)));
    struct FirstPaint : QObject {
        HistoryWindow* window = nullptr;
        QRect tree;
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && !seen) {
                seen = true;
                tree = window->Tree()->geometry();
            }
            return false;
        }
    } first;
    first.window = window.get();
    window->installEventFilter(&first);
    window->resize(438, 300);
    window->show();
    ASSERT_TRUE(testenv::WaitUntil([&] { return first.seen; }, 3000));
    window->removeEventFilter(&first);
    EXPECT_EQ(first.tree, QRect(0, kTitleHeight, 438, 300 - kTitleHeight - kPlayerBarHeight));

    HistoryTree* tree = window->Tree();
    EXPECT_TRUE(testenv::WaitUntil([&] { return tree->verticalScrollBar()->isVisible(); }, 2000));
    tree->scrollToBottom();
    testenv::Pump(30);
    QPersistentModelIndex last = RowOf("caller0");
    ASSERT_TRUE(last.isValid());
    const QRect lastRow = tree->visualRect(last);
    EXPECT_GE(lastRow.top(), 0);
    EXPECT_LE(lastRow.bottom(), tree->viewport()->height() - 1) << "the last row is cut";

    // A larger font: the title strip grows with the search field, at once, without a paint.
    QFont big = window->font();
    big.setPointSize(big.pointSize() + 8);
    window->setFont(big);
    QWidget* search = window->SearchField();
    EXPECT_GE(search->height(), search->minimumSizeHint().height());
    EXPECT_EQ(tree->geometry().top(), search->geometry().bottom() + 1 + kSearchTop);
    EXPECT_EQ(tree->geometry().bottom(), window->height() - kPlayerBarHeight - 1);
}

// A realistic history as the user sees it: saved as screenshots, and checked for what it shows.
TEST_F(HistoryWindowTests, ScreenshotOfARealisticHistoryShowsEveryRow)
{
    Open();
    const qint64 sep9 = Local(2024, 9, 9), sep11 = Local(2024, 9, 11), sep12 = Local(2024, 9, 12);
    Add(Rec("carol.smith", sep9 + 3600 * -2 + 1234, false, RecordOutgoing, 312));
    Add(Rec("+4930123456", sep9 + 3600 * 3 + 77, false, RecordIncoming, 48));
    Add(Rec("alice", sep11 - 3600 * 2 + 13, false, RecordIncoming, 1805));
    Add(Rec("bob", sep11 + 3600 * 4 + 400, true, RecordOutgoing, 95));
    Add(Rec("alice,bob", sep12 - 3600 * 3 + 5, true, RecordIncoming, 3725));
    Add(Rec("echo123", sep12 + 3600 * 2 + 907, true, RecordOutgoing, 21));
    Add(Rec("dave.miller", sep12 - 3600 * 1 + 600, false, RecordIncoming, 640));
    // Wide enough for the start times in the fonts of the test machine (at the smallest width
    // "AM" times are cut with an ellipsis there).
    ShowAt(QSize(480, 330));
    HistoryTree* tree = window->Tree();
    tree->setCurrentIndex(RowOf("alice,bob"));
    testenv::Pump(50);
    QString dir = qEnvironmentVariable("KESTREL_SCREENSHOTS");
    if (dir.isEmpty())
        dir = testenv::Root() + "/screenshots";
    QDir().mkpath(dir);
    const QPixmap shot = window->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(dir + "/history_window.png"));

    // Every row is on screen, whole, one under the other in tree order.
    QStringList shown;
    QRect previous;
    for (int i = 0; i < window->Model()->rowCount(); ++i) {
        const QModelIndex index = window->Model()->index(i, 0);
        const QRect row = tree->RowRect(index);
        EXPECT_TRUE(tree->viewport()->rect().contains(row)) << shown.size();
        EXPECT_EQ(row.height(), kTreeRowHeight) << shown.size();
        if (previous.isValid()) {
            EXPECT_EQ(row.top(), previous.bottom() + 1) << shown.size();
        }
        previous = row;
        const HistoryIndex::Item* record = HistoryTree::RecordOf(index);
        shown << (record ? record->Record().name : HistoryTree::KindOf(index) == DayItem ? "day" : "root");
    }
    EXPECT_EQ(shown, (QStringList{"root", "day", "echo123", "dave.miller", "alice,bob", "day", "+4930123456",
                                  "carol.smith", "day", "bob", "alice"}));

    // What each row says, in the local time of the records: the day labels in bold, and for each
    // recording its start time and length (grey, light on the selected row) and short names.
    const QImage img = Grab();
    const QColor text = tree->palette().color(QPalette::Text), base = tree->palette().color(QPalette::Base);
    const QFont dayFont = TreeFont(kDayFontWeight), rowFont = TreeFont(kRowFontWeight);
    QPersistentModelIndex root = window->Root();
    const char* days[] = {"Today", "2024-09-09", "Yesterday"};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ShowsText(img, tree->RowRect(Child(root, i)), days[i], dayFont, text, base)) << days[i];
    struct RowText {
        const char* name;
        const char* start;
        const char* length;
        bool showsName;
    };
    const RowText rows[] = {
        {"echo123", "PM 02:15:07", "00:00:21", true},     {"dave.miller", "AM 11:10:00", "00:10:40", true},
        {"+4930123456", "PM 03:01:17", "00:00:48", true}, {"carol.smith", "AM 10:20:34", "00:05:12", true},
        {"bob", "PM 04:06:40", "00:01:35", false},        {"alice", "AM 10:00:13", "00:30:05", false},
    };
    for (const RowText& r : rows) {
        SCOPED_TRACE(r.name);
        const QRect row = tree->RowRect(RowOf(r.name));
        EXPECT_TRUE(ShowsText(img, row, r.start, rowFont, tree->TimeColour(), base));
        EXPECT_TRUE(ShowsText(img, row, r.length, rowFont, tree->TimeColour(), base));
        if (r.showsName) {
            EXPECT_TRUE(ShowsText(img, row, r.name, rowFont, text, base));
        }
    }
    // Contacts are shown by their full names.
    EXPECT_TRUE(ShowsText(img, tree->RowRect(RowOf("bob")), "Bob Brown", rowFont, text, base));
    const QRect selected = tree->RowRect(RowOf("alice,bob"));
    EXPECT_TRUE(ShowsText(img, selected, "AM 09:00:05", rowFont, kTimeHighlightColour, kHighlightColour));
    EXPECT_TRUE(ShowsText(img, selected, "01:02:05", rowFont, kTimeHighlightColour, kHighlightColour));
    EXPECT_TRUE(ShowsText(img, selected, "Alice Archer", rowFont, Qt::white, kHighlightColour));
    // The root row counts them.
    EXPECT_TRUE(ShowsText(img, tree->RowRect(root), "Total 7 records", rowFont, text, tree->RootRowColour()));
    EXPECT_TRUE(ShowsText(img, tree->RowRect(root), "3 new", rowFont, Qt::white, kBadgeColour));

    // Hover over a button of another row.
    const QRect row = tree->RowRect(RowOf("echo123"));
    SendMouse(QEvent::MouseMove, HistoryTree::FolderRect(row).center());
    testenv::Pump(30);
    EXPECT_TRUE(window->grab().save(dir + "/history_window_hover.png"));
}

} // namespace

#include "HistoryWindowTest.moc"

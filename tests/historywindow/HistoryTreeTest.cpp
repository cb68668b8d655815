// The history tree: grouping by day, order, labels, counts, the painted rows and the action
// buttons, on a real history window offscreen.
#include <QPainter>
#include <QScrollBar>

#include "historywindow/HistoryWindowFixture.h"

using namespace histtest;

namespace {

class HistoryTreeTest : public HistoryWindowTest { };

TEST_F(HistoryTreeTest, EmptyHistoryShowsTotalZeroAndTodayWithoutBadge)
{
    Open();
    window->Recount();
    ShowAt();
    EXPECT_EQ(ChildCount(window->Root()), 1);
    EXPECT_EQ(DayLabels(), QStringList{"Today"});
    EXPECT_EQ(window->Counters().total, 0);
    EXPECT_EQ(window->Counters().newCount, 0);
    const QImage img = Grab();
    const QRect root = window->Tree()->RowRect(window->Root());
    EXPECT_EQ(CountColour(img, root, kBadgeColour), 0);
    EXPECT_GT(CountColour(img, root, window->Tree()->RootRowColour()), root.width()); // the root row's fill
    // A day without recordings still shows its (expanded) glyph.
    EXPECT_TRUE(window->Tree()->GlyphsAvailable());
}

TEST_F(HistoryTreeTest, DaysInCreationOrderRecordsNewestFirstAndCounts)
{
    Open();
    // In history-file order (oldest added first), with two entries of 3 September out of order.
    const qint64 sep3a = Local(2024, 9, 3, 10, 0), sep3b = Local(2024, 9, 3, 18, 30), sep5 = Local(2024, 9, 5, 9, 15);
    const qint64 sep11 = Local(2024, 9, 11, 23, 59), today1 = Local(2024, 9, 12, 8, 0),
                 today2 = Local(2024, 9, 12, 14, 0);
    Add(Rec("a3", sep3a, false));
    Add(Rec("b5", sep5, true));
    Add(Rec("c3", sep3b, true));
    Add(Rec("today-late", today2, true));
    Add(Rec("y11", sep11, false));
    Add(Rec("today-early", today1, true));
    Add(Rec("a3-again", sep3a + 60, true)); // between the other two of that day

    EXPECT_EQ(DayLabels(), (QStringList{"Today", "2024-09-03", "2024-09-05", "Yesterday"}));
    QPersistentModelIndex root = window->Root();
    EXPECT_EQ(NamesUnder(Child(root, 0)), (QStringList{"today-late", "today-early"}));
    EXPECT_EQ(NamesUnder(Child(root, 1)), (QStringList{"c3", "a3-again", "a3"}));
    EXPECT_EQ(NamesUnder(Child(root, 2)), QStringList{"b5"});
    EXPECT_EQ(window->Counters().total, 7);
    EXPECT_EQ(window->Counters().newCount, 5);
    EXPECT_TRUE(window->Tree()->IsExpanded(root));
    for (int i = 0; i < ChildCount(root); ++i)
        EXPECT_TRUE(window->Tree()->IsExpanded(Child(root, i)));
}

TEST_F(HistoryTreeTest, RecordingAfterMidnightAppendsTodayAndRenamesTheOldDay)
{
    struct Case {
        qint64 start, finished;
        const char* oldLabel;
    };
    const Case cases[] = {
        {Local(2024, 9, 11, 23, 50), Local(2024, 9, 12, 0, 10), "Yesterday"},
        // Across the end of a month and of a year.
        {Local(2024, 8, 31, 23, 50), Local(2024, 9, 1, 0, 10), "Yesterday"},
        {Local(2024, 12, 31, 23, 50), Local(2025, 1, 1, 0, 10), "Yesterday"},
        // After the night the clocks go forward that day had 23 hours, so 24 hours before now
        // lies two days back.
        {Local(2024, 3, 10, 23, 50), Local(2024, 3, 11, 0, 10), "Yesterday"},
    };
    for (const Case& c : cases) {
        now = c.start;
        Open();
        Add(Rec("before", c.start - 600));
        now = c.finished;
        Add(Rec("after", c.finished - 120));
        EXPECT_EQ(DayLabels(), (QStringList{c.oldLabel, "Today"})) << DayLabels().join(", ").toStdString();
        EXPECT_EQ(NamesUnder(Child(window->Root(), 1)), QStringList{"after"});
        window.reset();
        FreshStore();
    }
}

TEST_F(HistoryTreeTest, DayLabelsNameOnlyTodayAndTheDayBefore)
{
    struct Case {
        qint64 day, now;
        const char* label;
    };
    const Case cases[] = {
        {Local(2025, 1, 1, 0, 0), Local(2025, 1, 1, 23, 59), "Today"},
        {Local(2024, 2, 29, 8, 0), Local(2024, 3, 1, 8, 0), "Yesterday"},
        // One month or one year earlier, whatever the day number.
        {Local(2024, 9, 11), Local(2024, 10, 12), "2024-09-11"},
        {Local(2024, 9, 12), Local(2024, 10, 12), "2024-09-12"},
        {Local(2023, 12, 31), Local(2024, 12, 1), "2023-12-31"},
        {Local(2023, 10, 11), Local(2024, 10, 12), "2023-10-11"},
        // Local days: in the suite's zone 22:00 is already the next day in UTC.
        {Local(2024, 9, 11, 22, 0), Local(2024, 9, 12, 9, 0), "Yesterday"},
        {Local(2024, 9, 12, 22, 0), Local(2024, 9, 12, 9, 0), "Today"},
        {Local(2024, 9, 12, 22, 0), Local(2024, 9, 13, 22, 30), "Yesterday"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryTree::DayLabel(c.day, c.now), c.label)
            << QDateTime::fromSecsSinceEpoch(c.day).toString(Qt::ISODate).toStdString() << " seen at "
            << QDateTime::fromSecsSinceEpoch(c.now).toString(Qt::ISODate).toStdString();
}

TEST_F(HistoryTreeTest, RowTexts)
{
    Open();
    EXPECT_EQ(HistoryTree::FormatDuration(90061), "   01:01:01");
    EXPECT_EQ(HistoryTree::FormatDuration(59), "   00:00:59");
    EXPECT_EQ(HistoryTree::FormatStartTime(QString::number(Local(2024, 9, 12, 15, 25, 7))), "PM 03:25:07");
    EXPECT_EQ(HistoryTree::FormatStartTime(QString::number(Local(2024, 9, 12, 0, 5, 0))), "AM 12:05:00");
    HistoryTree* tree = window->Tree();
    EXPECT_EQ(tree->DisplayName("alice,bob"), "Alice Archer | Bob Brown");
    EXPECT_EQ(tree->DisplayName("alice,+4930123"), "Alice Archer | +4930123");
    EXPECT_EQ(tree->DisplayName("carol"), "carol");
    EXPECT_EQ(tree->DisplayName(""), "Null");
    EXPECT_EQ(tree->DisplayName(","), ",");
    // A time that is not a number is 1 January 1970.
    EXPECT_EQ(HistoryTree::ParseTime("abc"), 0);
    EXPECT_EQ(HistoryTree::ParseTime("1700000000xyz"), 1700000000);
    HistoryRecord bad = Rec("bad", 0);
    bad.time = "not a time";
    Add(bad);
    EXPECT_EQ(DayLabels().last(), QDateTime::fromSecsSinceEpoch(0).date().toString("yyyy-MM-dd"));
}

TEST_F(HistoryTreeTest, LoadedInOnePassGivesTheSameRowsAndCountsAsAddedOneByOne)
{
    const HistoryRecord records[] = {
        Rec("a3", Local(2024, 9, 3, 10, 0), false),    Rec("b5", Local(2024, 9, 5, 9, 15)),
        Rec("c3", Local(2024, 9, 3, 18, 30)),          Rec("today-late", Local(2024, 9, 12, 14, 0)),
        Rec("y11", Local(2024, 9, 11, 23, 59), false), Rec("today-early", Local(2024, 9, 12, 8, 0)),
        Rec("same-a", Local(2024, 9, 5, 9, 15)),       Rec("same-b", Local(2024, 9, 5, 9, 15), false),
    };
    auto shape = [this] {
        QStringList out;
        QPersistentModelIndex root = window->Root();
        const QStringList labels = DayLabels();
        for (int i = 0; i < ChildCount(root); ++i)
            out << labels[i] + ": " + NamesUnder(Child(root, i)).join(' ') +
                       (window->Tree()->IsExpanded(Child(root, i)) ? "" : " (closed)");
        out << QString::number(window->Counters().total) + "/" + QString::number(window->Counters().newCount);
        return out;
    };
    Open();
    for (const HistoryRecord& r : records)
        Add(r);
    const QStringList oneByOne = shape();
    EXPECT_EQ(oneByOne, (QStringList{"Today: today-late today-early", "2024-09-03: c3 a3",
                                     "2024-09-05: b5 same-a same-b", "Yesterday: y11", "8/5"}));
    // The same store read at start-up.
    window.reset();
    Open();
    window->LoadRecords(*store);
    window->Recount();
    EXPECT_EQ(shape(), oneByOne);
    EXPECT_TRUE(window->Tree()->IsExpanded(window->Root()));
}

TEST_F(HistoryTreeTest, EveryKindOfRowIsTwentyPixelsHigh)
{
    Open();
    Add(Rec("alice", Local(2024, 9, 12, 9, 0)));
    Add(Rec("bob", Local(2024, 9, 3, 9, 0)));
    ShowAt();
    struct Case {
        const char* what;
        QPersistentModelIndex item;
    };
    const Case cases[] = {
        {"root", window->Root()},
        {"day with records", Child(window->Root(), 0)},
        {"record", RowOf("alice")},
        {"record of another day", RowOf("bob")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(window->Tree()->visualRect(c.item).height(), kTreeRowHeight);
    }
    // A day without records, alone in an empty history.
    window.reset();
    QFile::remove(HistoryStore::DefaultPath());
    Open();
    ShowAt();
    EXPECT_EQ(window->Tree()->visualRect(Child(window->Root(), 0)).height(), kTreeRowHeight);
}

// Ink of the text painted in r: the first and last pixel columns that are not white.
std::pair<int, int> InkSpan(const QImage& img, const QRect& r)
{
    int first = -1, last = -1;
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y < r.bottom(); ++y) // the separator line is the row's last
            if (QColor(img.pixel(x, y)).lightness() < 230) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST_F(HistoryTreeTest, TimesAreNeverCutAtTheDefaultAndMinimumWidthWithAScrollBar)
{
    // Whatever font the machine gives for the rows, the widest start time and a duration fit.
    for (const QSize size : {kHistoryDefaultSize, kHistoryMinSize}) {
        SCOPED_TRACE(size.height());
        Open();
        for (int i = 0; i < 30; ++i)
            Add(Rec(QString("long.partner.name.%1").arg(i), Local(2024, 9, 12, 0, 0, i), false, RecordIncoming, 0));
        ShowAt(size);
        HistoryTree* tree = window->Tree();
        ASSERT_TRUE(tree->verticalScrollBar()->isVisible());
        tree->scrollToTop();
        testenv::Pump(30);
        QPersistentModelIndex row = RowOf("long.partner.name.29"); // 00:00:29, newest: the first row of the day
        ASSERT_TRUE(row.isValid());
        const QRect full = tree->RowRect(row);
        const auto c = tree->Columns(full, tree->TextRect(row));
        const QFontMetrics fm(tree->RowFont());
        const QString start = HistoryTree::FormatStartTime(HistoryTree::RecordOf(row)->Record().time);
        EXPECT_EQ(start, "AM 12:00:29");
        EXPECT_GE(c.start.width(), fm.horizontalAdvance("AM 12:00:00"));
        EXPECT_GE(c.length.width(), fm.horizontalAdvance(HistoryTree::FormatDuration(0)));
        EXPECT_LE(c.length.right(), tree->viewport()->width() - kFolderButtonFromRight);
        EXPECT_GT(c.name.width(), 100);
        // What is painted is the whole text: its ink is as wide as the same text drawn alone.
        QImage alone(300, kTreeRowHeight, QImage::Format_RGB32);
        alone.fill(Qt::white);
        {
            QPainter p(&alone);
            p.setFont(tree->RowFont());
            p.setPen(tree->TimeColour());
            p.drawText(QRect(0, 0, 300, kTreeRowHeight), Qt::AlignLeft | Qt::AlignVCenter, start);
            p.drawText(QRect(150, 0, 150, kTreeRowHeight), Qt::AlignLeft | Qt::AlignVCenter, "00:00:00");
        }
        const auto startAlone = InkSpan(alone, QRect(0, 0, 150, kTreeRowHeight));
        const auto lengthAlone = InkSpan(alone, QRect(150, 0, 150, kTreeRowHeight));
        const QImage img = Grab();
        const auto startInk = InkSpan(img, c.start.adjusted(0, 0, 0, 0));
        const auto lengthInk = InkSpan(img, c.length);
        EXPECT_NEAR(startInk.second - startInk.first, startAlone.second - startAlone.first, 1);
        EXPECT_NEAR(lengthInk.second - lengthInk.first, lengthAlone.second - lengthAlone.first, 1);
        window.reset();
        FreshStore();
    }
}

TEST_F(HistoryTreeTest, AnUnderscoreInANameIsPainted)
{
    Open();
    Add(Rec("undisclosed_pstn", Local(2024, 9, 12, 9, 0)));
    ShowAt();
    HistoryTree* tree = window->Tree();
    QPersistentModelIndex row = RowOf("undisclosed_pstn");
    const QRect full = tree->RowRect(row);
    const QRect name = tree->Columns(full, tree->TextRect(row)).name;
    const QFontMetrics fm(tree->RowFont());
    // Below the baseline, under the underscore only (no descender of its neighbours reaches
    // there: "d" and "p" sit either side, "p" being one advance further).
    const int baseline = name.top() + (name.height() - fm.height()) / 2 + fm.ascent();
    const int x0 = name.left() + fm.horizontalAdvance("undisclosed");
    const QRect under(x0 + 1, baseline + 1, fm.horizontalAdvance("_") - 2, name.bottom() - baseline - 1);
    ASSERT_GT(under.width(), 0);
    ASSERT_GT(under.height(), 0);
    const QImage img = Grab();
    int ink = 0;
    for (int y = under.top(); y <= under.bottom(); ++y)
        for (int x = under.left(); x <= under.right(); ++x)
            ink += QColor(img.pixel(x, y)).lightness() < 160 ? 1 : 0;
    EXPECT_GE(ink, under.width() - 1);
}

TEST_F(HistoryTreeTest, SelectedRecordRowAndBadgePixels)
{
    Open();
    Add(Rec("alice", Local(2024, 9, 12, 9, 0), true, RecordIncoming));
    Add(Rec("bob", Local(2024, 9, 12, 10, 0), false, RecordOutgoing));
    ShowAt();
    HistoryTree* tree = window->Tree();
    QPersistentModelIndex alice = RowOf("alice");
    tree->setCurrentIndex(alice);
    testenv::Pump(30);
    const QImage img = Grab();
    const QRect row = tree->RowRect(alice);
    const int right = row.left() + row.width();
    // The highlight runs from 16 px in to the right edge; left of it the row stays white.
    EXPECT_EQ(img.pixelColor(row.left() + 17, row.center().y()).rgb(), kHighlightColour.rgb());
    EXPECT_EQ(img.pixelColor(right - 45, row.top() + 1).rgb(), kHighlightColour.rgb());
    EXPECT_EQ(img.pixelColor(row.left() + 8, row.center().y()).rgb(), QColor(Qt::white).rgb());
    // The name in white on it.
    const QRect nameArea(row.left() + 40, row.top(), 80, row.height());
    int light = 0;
    for (int y = nameArea.top(); y <= nameArea.bottom(); ++y)
        for (int x = nameArea.left(); x <= nameArea.right(); ++x)
            light += img.pixelColor(x, y).red() > 200 ? 1 : 0;
    EXPECT_GT(light, 20);
    // Both buttons, as images 0 and 2 of the strip, at right - 19 and right - 39.
    const QImage strip = ui::LoadBitmapImage(ui::IDB_ROW_BUTTONS).convertToFormat(QImage::Format_ARGB32);
    auto sameAsStrip = [&](int x, int image) {
        int same = 0, opaque = 0;
        for (int dy = 0; dy < kRowButtonSize; ++dy)
            for (int dx = 0; dx < kRowButtonSize; ++dx) {
                const QColor s = strip.pixelColor(image * kRowButtonSize + dx, dy);
                if (s.alpha() != 255)
                    continue;
                ++opaque;
                if (img.pixelColor(x + dx, row.top() + kRowButtonTop + dy).rgb() == s.rgb())
                    ++same;
            }
        return opaque > 0 && same == opaque;
    };
    EXPECT_TRUE(sameAsStrip(right - 19, kButtonDeleteSelected));
    EXPECT_TRUE(sameAsStrip(right - 39, kButtonFolderSelected));
    // The unselected row shows neither button nor highlight.
    const QRect bobRow = tree->RowRect(RowOf("bob"));
    EXPECT_EQ(CountColour(img, bobRow, kHighlightColour), 0);
    EXPECT_EQ(img.pixelColor(right - 12, bobRow.center().y()).rgb(), QColor(Qt::white).rgb());

    // The badge: one new recording, orange at the right end of the root row; gone once none
    // is new.
    const QRect root = tree->RowRect(window->Root());
    const QRect badgeEnd(right - 30, root.top() + 3, 25, root.height() - 6);
    EXPECT_GT(CountColour(img, badgeEnd, kBadgeColour), 50);
    HistoryTree::RecordOf(alice)->isNew = false;
    window->Recount();
    testenv::Pump(30);
    EXPECT_EQ(CountColour(Grab(), root, kBadgeColour), 0);
}

TEST_F(HistoryTreeTest, HoverShowsOnlyTheButtonUnderTheMouseUntilItLeaves)
{
    Open();
    Add(Rec("alice", Local(2024, 9, 12, 9, 0)));
    Add(Rec("bob", Local(2024, 9, 12, 10, 0)));
    ShowAt();
    HistoryTree* tree = window->Tree();
    tree->setCurrentIndex(RowOf("bob"));
    const QRect row = tree->RowRect(RowOf("alice"));
    const QRect del = HistoryTree::DeleteRect(row), folder = HistoryTree::FolderRect(row);
    const QColor chip(0xf7, 0xf8, 0xfa); // the light chip of the "other row" buttons
    SendMouse(QEvent::MouseMove, del.center());
    testenv::Pump(30);
    QImage img = Grab();
    EXPECT_GT(CountColour(img, del, chip), 20);
    EXPECT_EQ(CountColour(img, folder, chip), 0);
    SendMouse(QEvent::MouseMove, folder.center());
    testenv::Pump(30);
    img = Grab();
    EXPECT_EQ(CountColour(img, del, chip), 0);
    EXPECT_GT(CountColour(img, folder, chip), 5);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tree->viewport(), &leave);
    testenv::Pump(30);
    img = Grab();
    EXPECT_EQ(CountColour(img, del, chip) + CountColour(img, folder, chip), 0);
}

TEST_F(HistoryTreeTest, ButtonClicksRequestTheActionOfTheirRow)
{
    Open();
    const QString folder = testenv::Root() + "/Documents/Morvex";
    Add(Rec("alice", Local(2024, 9, 12, 9, 0)));
    Add(Rec("bob", Local(2024, 9, 12, 10, 0)));
    ShowAt();
    HistoryTree* tree = window->Tree();
    tree->setCurrentIndex(RowOf("bob"));

    // Delete on alice's row (not the selected one): the question comes for it; answering No
    // keeps everything.
    testenv::MessageBoxRecorder::Instance().SetAnswer(MessageAnswer::No);
    Click(HistoryTree::DeleteRect(tree->RowRect(RowOf("alice"))).center());
    ASSERT_TRUE(testenv::WaitUntil([] { return !testenv::MessageBoxRecorder::Instance().Calls().empty(); }, 2000));
    const auto box = testenv::MessageBoxRecorder::Instance().Calls().front();
    EXPECT_EQ(box.text, "Are you sure you want to delete the selected item?");
    EXPECT_EQ(box.caption, "Kestrel");
    EXPECT_EQ(box.buttons, MessageButtons::YesNo);
    EXPECT_EQ(box.icon, MessageIcon::Question);
    EXPECT_EQ(box.owner, window.get());
    EXPECT_EQ(tree->currentIndex(), RowOf("alice")); // the click selected the row it acted on
    EXPECT_EQ(window->Counters().total, 2);

    // Show in folder on bob's row: no file manager on this bus, so its folder is opened.
    Click(HistoryTree::FolderRect(tree->RowRect(RowOf("bob"))).center());
    ASSERT_TRUE(testenv::WaitUntil([this] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened, QStringList{QUrl::fromLocalFile(folder).toString()});

    // A click on the name asks for nothing.
    testenv::MessageBoxRecorder::Instance().Clear();
    opened.clear();
    Click(tree->RowRect(RowOf("alice")).center());
    testenv::Pump(100);
    EXPECT_TRUE(testenv::MessageBoxRecorder::Instance().Calls().empty());
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace

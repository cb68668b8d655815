// The history search over a real history index: what each query matches, the same whether
// reached by typing on from a shorter query or typed at once, and kept in step as records come
// and go; and the tree's rows through a search, opening and closing days.
#include <QTest>

#include "historywindow/HistoryFilter.h"
#include "historywindow/HistoryWindowFixture.h"

using namespace histtest;

namespace {

// Every match of the filter, as "day: names" lines.
QStringList MatchLines(const HistoryIndex& index, const HistoryFilter& filter)
{
    QStringList lines;
    for (int d = 0; d < index.DayCount(); ++d) {
        QStringList names;
        for (int row : filter.Matches(d))
            names << index.DayAt(d).records[static_cast<size_t>(row)]->Record().name;
        if (!names.isEmpty())
            lines << index.DayAt(d).date.toString("yyyy-MM-dd") + ": " + names.join(' ');
    }
    return lines;
}

class HistoryFilterTest : public HistoryWindowTest {
protected:
    void SetUp() override
    {
        HistoryWindowTest::SetUp();
        index.Reset(Local(2024, 11, 20));
        HistoryRecord noted = Rec("dave", Local(2024, 11, 3, 9, 0));
        noted.note = QString::fromUtf8("Résumé of the budget call");
        index.Load({Rec("alice", Local(2024, 9, 11, 9, 0)), Rec("zoe", Local(2024, 9, 11, 10, 0)),
                    Rec("bob11", Local(2024, 9, 12, 9, 0)), Rec("alice", Local(2024, 11, 3, 8, 0)), noted,
                    Rec("carol", Local(2024, 11, 4, 9, 0)), Rec("ali", Local(2024, 11, 20, 9, 0))});
    }
    std::function<QString(const QString&)> Names()
    {
        return [this](const QString& n) { return contacts.DisplayNames(n); };
    }
    HistoryIndex index;
};

// Typing on narrows from the matches before, and only when that cannot lose a match: each
// sequence ends where a fresh search for its last query ends.
TEST_F(HistoryFilterTest, TypingOnMatchesWhatTheWholeQueryMatches)
{
    contacts.Add("zoe");
    contacts.SetFullName("zoe", QString::fromUtf8("Zoë Ångström"));
    struct Case {
        QStringList typed;
        bool narrowedLast; // the last step looked only at the matches before
    };
    const Case cases[] = {
        {{"a", "al", "ali", "alic", "alice"}, true},
        {{"alice", "alic", "ali"}, false}, // shorter: every record again
        {{"11", "2024-11"}, false},        // a date that grew out of a number matches whole days
        {{"2024-1", "2024-11"}, false},    // "2024-1" is no date: whole days again
        {{"2024-09", "2024-09-11"}, true}, // a date narrows to a day of it
        {{"2024-11", "2024-11-0", "2024-11-03"}, false},
        {{"r", "re", "res", "resu", "resum"}, true}, // notes, accents ignored
        {{"ang", "angst"}, true},                    // display names, accents ignored
        {{"b", "bo", "bob1", "bob11"}, true},
        {{"x", "alice", "alicex"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.join(" > ").toStdString());
        HistoryFilter typing(index), fresh(index);
        typing.SetNameResolver(Names());
        fresh.SetNameResolver(Names());
        bool narrowed = false;
        for (const QString& q : c.typed)
            narrowed = typing.SetQuery(q);
        fresh.SetQuery(c.typed.last());
        EXPECT_EQ(MatchLines(index, typing), MatchLines(index, fresh));
        EXPECT_EQ(typing.Shown(), fresh.Shown());
        EXPECT_EQ(narrowed, c.narrowedLast);
    }
    // What the queries match, to show the cases above are not all empty.
    HistoryFilter filter(index);
    filter.SetNameResolver(Names());
    filter.SetQuery("2024-11");
    EXPECT_EQ(MatchLines(index, filter),
              (QStringList{"2024-11-20: ali", "2024-11-03: dave alice", "2024-11-04: carol"}));
    filter.SetQuery("  RESUME ");
    EXPECT_EQ(MatchLines(index, filter), QStringList{"2024-11-03: dave"});
    filter.SetQuery("angst");
    EXPECT_EQ(MatchLines(index, filter), QStringList{"2024-09-11: zoe"});
    filter.SetQuery("");
    EXPECT_FALSE(filter.Active());
    EXPECT_EQ(filter.Shown(), 7);
}

// Records added and removed during a search are matched, and the others keep their matches,
// as a search started afresh finds them.
TEST_F(HistoryFilterTest, RecordsComingAndGoingDuringASearchStayInStep)
{
    HistoryFilter filter(index);
    filter.SetQuery("ali");
    auto add = [&](const HistoryRecord& r) {
        const HistoryIndex::Placement placed = index.Add(r);
        filter.Inserted(placed.day, placed.row);
    };
    auto remove = [&](const QString& name, qint64 time) {
        const int d = index.FindDay(time);
        const auto& records = index.DayAt(d).records;
        for (size_t row = 0; row < records.size(); ++row)
            if (records[row]->Record().name == name) {
                filter.Removed(d, static_cast<int>(row));
                index.Remove(records[row]);
                return;
            }
        FAIL() << name.toStdString();
    };
    add(Rec("alina", Local(2024, 11, 3, 23, 0))); // newest of its day: ahead of the matches there
    add(Rec("bob", Local(2024, 11, 3, 7, 0)));    // no match, behind them
    add(Rec("alice", Local(2024, 12, 24, 9, 0))); // a day of its own
    remove("dave", Local(2024, 11, 3));           // no match, between two
    remove("alice", Local(2024, 9, 11));
    HistoryFilter fresh(index);
    fresh.SetQuery("ali");
    EXPECT_EQ(MatchLines(index, filter), MatchLines(index, fresh));
    EXPECT_EQ(MatchLines(index, filter),
              (QStringList{"2024-11-20: ali", "2024-11-03: alina alice", "2024-12-24: alice"}));
    EXPECT_EQ(filter.Shown(), 4);
}

// The tree through a search: the selected recording stays selected while it is shown, and days
// open and close from the glyph, a double click and the keyboard.
TEST_F(HistoryFilterTest, TreeKeepsItsSelectionAndOpensAndClosesDays)
{
    Open();
    Add(Rec("alice", Local(2024, 9, 12, 9, 0)));
    Add(Rec("bob", Local(2024, 9, 12, 10, 0)));
    Add(Rec("carol", Local(2024, 9, 3, 9, 0)));
    ShowAt();
    HistoryTree* tree = window->Tree();
    tree->setFocus();
    tree->setCurrentIndex(RowOf("alice"));
    window->SetSearchText("ali");
    EXPECT_EQ(tree->currentIndex(), RowOf("alice"));
    EXPECT_TRUE(tree->IsSelected(RowOf("alice")));
    window->SetSearchText("");
    EXPECT_EQ(tree->currentIndex(), RowOf("alice"));
    EXPECT_TRUE(window->Control(IDC_PLAY)->isEnabled());

    auto today = [this] { return Child(window->Root(), 0); };
    auto rows = [this] {
        QStringList out;
        for (int i = 0; i < window->Model()->rowCount(); ++i) {
            const QModelIndex row = window->Model()->index(i, 0);
            const HistoryIndex::Item* r = HistoryTree::RecordOf(row);
            out << (r ? r->Record().name : HistoryTree::KindOf(row) == DayItem ? QString("day") : QString("root"));
        }
        return out.join(' ');
    };
    const QString open = "root day bob alice day carol", closed = "root day day carol";
    struct Step {
        const char* what;
        std::function<void()> act;
        QString rows;
    };
    const Step steps[] = {
        {"glyph click closes", [&] { Click(QPoint(kGlyphX + 4, tree->RowRect(today()).center().y())); }, closed},
        {"glyph click opens", [&] { Click(QPoint(kGlyphX + 4, tree->RowRect(today()).center().y())); }, open},
        {"Left on a recording goes to its day",
         [&] {
             tree->setCurrentIndex(RowOf("bob"));
             QTest::keyClick(tree, Qt::Key_Left);
         },
         open},
        {"Left on the day closes it", [&] { QTest::keyClick(tree, Qt::Key_Left); }, closed},
        {"Right opens it", [&] { QTest::keyClick(tree, Qt::Key_Right); }, open},
        {"double click closes",
         [&] { SendMouse(QEvent::MouseButtonDblClick, tree->RowRect(today()).center(), Qt::LeftButton); }, closed},
        {"a search opens every day", [&] { window->SetSearchText("o"); }, "root day bob day carol"},
        {"Left on the root closes everything",
         [&] {
             tree->setCurrentIndex(window->Root());
             QTest::keyClick(tree, Qt::Key_Left);
         },
         "root"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(rows(), s.rows) << s.what;
    }
    EXPECT_EQ(tree->currentIndex(), window->Root());
    window->SetSearchText("");
    EXPECT_EQ(rows(), open);
}

} // namespace

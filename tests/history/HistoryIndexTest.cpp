// The history index without widgets: days in creation order, records newest first, the counts,
// and the search over names, handles, notes and dates.
#include <QDateTime>

#include "history/HistoryIndex.h"

#include <gtest/gtest.h>

namespace {

qint64 Local(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi)).toSecsSinceEpoch();
}

HistoryRecord Rec(const QString& name, qint64 time, bool isNew = true, const QString& note = QString())
{
    HistoryRecord r;
    r.name = name;
    r.time = QString::number(time);
    r.isNew = isNew;
    r.note = note;
    return r;
}

// Each day as "yyyy-MM-dd: name name ...", the shown ones only.
QStringList Shape(const HistoryIndex& index)
{
    QStringList days;
    for (int d = 0; d < index.DayCount(); ++d) {
        if (!index.DayShown(d))
            continue;
        const HistoryIndex::Day& day = index.DayAt(d);
        QStringList names;
        for (const HistoryIndex::Item* r : day.records)
            if (index.Matches(r))
                names << r->Record().name;
        days << day.date.toString("yyyy-MM-dd") + ": " + names.join(' ');
    }
    return days;
}

class HistoryIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        index.Reset(Local(2026, 12, 12, 15));
        index.SetNameResolver([](const QString& handles) {
            QStringList out;
            for (const QString& h : handles.split(',', Qt::SkipEmptyParts))
                out << (h == "zoe" ? "Zoë Ångström" : h == "bob" ? "Bob Brown" : h);
            return out.join(" | ");
        });
    }
    HistoryIndex index;
};

TEST_F(HistoryIndexTest, DaysInCreationOrderRecordsNewestFirstAndCounts)
{
    // Store order: oldest first, one day out of order, equal times on one day.
    std::vector<HistoryRecord> records = {
        Rec("a", Local(2026, 12, 3, 10)),        Rec("b", Local(2026, 12, 5, 9), false),
        Rec("c", Local(2026, 12, 3, 18)),        Rec("today", Local(2026, 12, 12, 8)),
        Rec("d", Local(2026, 12, 3, 10), false), Rec("late", Local(2026, 12, 3, 23, 59)),
        Rec("early", Local(2026, 12, 4, 0, 0)),  Rec("bad", 0),
    };
    records.back().time = "not a time"; // read as 1970
    index.Load(records);
    EXPECT_EQ(Shape(index),
              (QStringList{"2026-12-12: today", "2026-12-03: late c a d", "2026-12-05: b", "2026-12-04: early",
                           QDateTime::fromSecsSinceEpoch(0).date().toString("yyyy-MM-dd") + ": bad"}));
    EXPECT_EQ(index.DayAt(1).key, QString::number(Local(2026, 12, 3, 10))); // its first record's time
    EXPECT_EQ(index.Counters().total, 8);
    EXPECT_EQ(index.Counters().newCount, 6);
    EXPECT_FALSE(index.Counters().filtered);

    // One at a time: into its place within the day, or a new day at the end.
    const auto mid = index.Add(Rec("mid", Local(2026, 12, 3, 12)));
    EXPECT_EQ(mid.day, 1);
    EXPECT_EQ(mid.row, 2);
    EXPECT_FALSE(mid.newDay);
    const auto fresh = index.Add(Rec("next", Local(2026, 12, 13, 0, 10)));
    EXPECT_TRUE(fresh.newDay);
    EXPECT_EQ(fresh.day, index.DayCount() - 1);
    EXPECT_EQ(index.FindDay(Local(2026, 12, 13, 22)), fresh.day);
    EXPECT_EQ(index.FindDay(Local(2026, 11, 1)), -1);
    EXPECT_EQ(index.Counters().total, 10);

    index.MarkPlayed(mid.record);
    index.MarkPlayed(mid.record); // once only
    EXPECT_EQ(index.Counters().newCount, 7);
    EXPECT_TRUE(index.Remove(fresh.record));
    EXPECT_EQ(index.Counters().total, 9);
    EXPECT_EQ(index.Counters().newCount, 6);
    EXPECT_EQ(index.DayAt(fresh.day).records.size(), 0u); // the day stays, empty

    // A record changed from outside is counted again on request.
    index.DayAt(0).records[0]->isNew = false;
    index.Recount();
    EXPECT_EQ(index.Counters().newCount, 5);
    EXPECT_EQ(index.Counters().total, 9);
}

TEST_F(HistoryIndexTest, SearchByNameHandleNoteAndDate)
{
    index.Load({
        Rec("zoe", Local(2026, 12, 11, 9), true, "Budget review"),
        Rec("bob", Local(2026, 12, 11, 10), false),
        Rec("alice,zoe", Local(2026, 11, 30, 10), true, "résumé\r\nsecond line"),
        Rec("undisclosed_pstn", Local(2026, 12, 12, 8)),
    });
    struct Case {
        const char* query;
        QStringList shape;
        int shown;
    };
    const Case cases[] = {
        {"", {"2026-12-12: undisclosed_pstn", "2026-12-11: bob zoe", "2026-11-30: alice,zoe"}, 4},
        {"   ", {"2026-12-12: undisclosed_pstn", "2026-12-11: bob zoe", "2026-11-30: alice,zoe"}, 4},
        {"ZOE", {"2026-12-11: zoe", "2026-11-30: alice,zoe"}, 2},      // handle, any case
        {"angstrom", {"2026-12-11: zoe", "2026-11-30: alice,zoe"}, 2}, // display name, accents
        {"Zoë Å", {"2026-12-11: zoe", "2026-11-30: alice,zoe"}, 2},    // accents typed too
        {"brown", {"2026-12-11: bob"}, 1},
        {"RESUME", {"2026-11-30: alice,zoe"}, 1}, // note
        {"second line", {"2026-11-30: alice,zoe"}, 1},
        {"budget", {"2026-12-11: zoe"}, 1},
        {"d_p", {"2026-12-12: undisclosed_pstn"}, 1},
        {"2026-12", {"2026-12-12: undisclosed_pstn", "2026-12-11: bob zoe"}, 3}, // a month
        {"2026-12-11", {"2026-12-11: bob zoe"}, 2},                              // a day
        {"2026-11-30", {"2026-11-30: alice,zoe"}, 1},
        {"2025-12", {}, 0},
        {"nobody", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        index.SetQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(Shape(index), c.shape);
        EXPECT_EQ(index.Counters().shown, c.shown);
        EXPECT_EQ(index.Counters().total, 4);
        EXPECT_EQ(index.Counters().filtered, !QString::fromUtf8(c.query).trimmed().isEmpty());
    }
    // The current day has no records: hidden while searching.
    index.SetQuery("bob");
    EXPECT_FALSE(index.DayShown(0));

    // Added and removed while a search is active: counted against it.
    const auto added = index.Add(Rec("bobby", Local(2026, 12, 12, 9)));
    EXPECT_TRUE(index.Matches(added.record));
    EXPECT_EQ(index.Counters().shown, 2);
    const auto other = index.Add(Rec("carol", Local(2026, 12, 12, 10)));
    EXPECT_FALSE(index.Matches(other.record));
    EXPECT_EQ(index.Counters().shown, 2);
    EXPECT_TRUE(index.DayShown(0));
    index.Remove(added.record);
    EXPECT_EQ(index.Counters().shown, 1);
    EXPECT_FALSE(index.DayShown(0));
    // The record that took the removed one's place is searched by its own texts.
    index.SetQuery("carol");
    EXPECT_TRUE(index.Matches(other.record));
    EXPECT_EQ(index.Counters().shown, 1);
    index.SetQuery(QString());
    EXPECT_EQ(index.Counters().shown, 5);
    EXPECT_TRUE(index.DayShown(0));
}

TEST(HistoryIndexFold, LowerCaseWithoutAccents)
{
    EXPECT_EQ(HistoryIndex::Fold(QString::fromUtf8("Zoë ÅNGSTRÖM Çedille")), "zoe angstrom cedille");
    EXPECT_EQ(HistoryIndex::Fold(QString::fromUtf8("Dvořák")), "dvorak");
    EXPECT_EQ(HistoryIndex::Fold("+49 30_123"), "+49 30_123");
}

} // namespace

/*
 * Unit tests for the call table, contact list, call-partner map and command queue. The call-table
 * fixture opens a command queue, gives it to the table, and swaps the table's clock for a lambda
 * that reads the fixture's now, so a test sets time stamps by assigning now. Drain empties the
 * queue after a step, so a test can count the partner requests the table sent since the previous
 * drain.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "skype/CallPartnerMap.h"
#include "skype/CallTable.h"
#include "skype/CommandQueue.h"
#include "skype/ContactList.h"

namespace {

class CallTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opened before anything is added: a closed queue refuses Enqueue, as the CommandQueue
        // test below shows, so the table's partner requests would be lost.
        queue.Open();
        table.SetClock([this] { return now; });
    }
    // Takes commands until TakeFirst returns an empty optional, leaving the queue empty so the
    // next Drain sees only newer requests.
    QStringList Drain()
    {
        QStringList out;
        while (auto c = queue.TakeFirst())
            out << *c;
        return out;
    }
    CommandQueue queue;
    // Declared after queue, so queue is constructed before the table that is given it.
    CallTable table{queue};
    std::int64_t now = 1000;
};

TEST_F(CallTableTest, TwentySlotsThenNoRoom)
{
    for (int i = 0; i < kCallSlots; ++i)
        EXPECT_EQ(table.UpdateStatus(QString::number(100 + i), CallRinging), i);
    // Slots are handed out in order 0, 1, 2 and so on, and each new slot asks once for its
    // partner.
    EXPECT_EQ(Drain().size(), kCallSlots); // one partner request per new slot
    // With every slot taken, neither UpdateStatus nor FindOrAdd stores the id or sends a request,
    // so Find cannot see it afterwards.
    EXPECT_EQ(table.UpdateStatus("200", CallRinging), kNoSlot);
    EXPECT_EQ(table.FindOrAdd("200"), kNoSlot);
    EXPECT_TRUE(Drain().isEmpty());
    EXPECT_EQ(table.Find("200"), kNoSlot);
}

TEST_F(CallTableTest, StatusRulesForHeldAndUnknownCalls)
{
    // Whether an id not yet in the table gets a slot for the given status: routing, early media,
    // ringing, in progress and on hold do; unplaced, the ending states and CallNoStatus do not.
    struct Case {
        int status;
        bool takesSlot;
    } cases[] = {
        {CallUnplaced, false}, {CallRouting, true},    {CallEarlyMedia, true}, {CallFailed, false},
        {CallRinging, true},   {CallInProgress, true}, {CallOnHold, true},     {CallFinished, false},
        {CallMissed, false},   {CallRefused, false},   {CallBusy, false},      {CallCancelled, false},
        {CallNoStatus, false},
    };
    for (const auto& c : cases) {
        // Emptied for each case so the id is always new.
        table.Clear();
        const int slot = table.UpdateStatus("41", c.status);
        EXPECT_EQ(slot != kNoSlot, c.takesSlot) << "status " << c.status;
        EXPECT_EQ(Drain().size(), c.takesSlot ? 1 : 0) << "status " << c.status;
    }
    // A held call takes every status, ending ones included, and keeps its slot.
    table.Clear();
    const int slot = table.UpdateStatus("41", CallInProgress);
    // Once held, even an ending status is stored in the same slot.
    EXPECT_EQ(table.UpdateStatus("41", CallFinished), slot);
    EXPECT_EQ(table.StatusAt(slot), CallFinished);
    EXPECT_EQ(table.UpdateStatus("41", CallNoStatus), slot);
    // The slot survives CallNoStatus, yet CountWithStatus no longer counts it.
    EXPECT_EQ(table.CountWithStatus(), 0);
}

TEST_F(CallTableTest, IdsAreTrimmedAndExact)
{
    // Surrounding spaces and tabs are trimmed, so this stores "41" and the plain id finds the same
    // slot without a second partner request.
    const int slot = table.FindOrAdd(" 41 \t");
    EXPECT_EQ(table.FindOrAdd("41"), slot);
    EXPECT_EQ(table.IdAt(slot), "41");
    EXPECT_EQ(Drain(), QStringList{"get call 41 partner_handle"});
    // An id that is blank after trimming gets no slot; out-of-range slots read as status 0 and an
    // empty id.
    EXPECT_EQ(table.FindOrAdd("   "), kNoSlot);
    EXPECT_EQ(table.Find(""), kNoSlot);
    EXPECT_EQ(table.StatusAt(-1), 0);
    EXPECT_EQ(table.IdAt(20), "");
    // The partner is kept as given, trailing space included; IsPartner ignores case but not
    // whitespace.
    EXPECT_EQ(table.SetPartner("41", "Alice "), slot);
    EXPECT_EQ(table.PartnerOf("41"), "Alice ");
    EXPECT_TRUE(table.IsPartner("alice "));
    EXPECT_FALSE(table.IsPartner("alice"));
}

TEST_F(CallTableTest, EarliestActivePrefersOldestThenHighestSlot)
{
    // x0 to x2 take slots 0 to 2 with no status, so A lands in slot 3, x3 in 4 and B in 5. A and B
    // both start at 100; with equal start times the higher slot, B, wins, and its partner comes
    // back with the id.
    now = 100;
    for (int i = 0; i < 3; ++i)
        table.FindOrAdd("x" + QString::number(i)); // fill 0..2
    table.UpdateStatus("A", CallInProgress);       // slot 3 at 100
    table.SetPartner("A", "alice");
    table.UpdateStatus("x3", CallRinging); // slot 4
    table.UpdateStatus("B", CallOnHold);   // slot 5 at 100
    table.SetPartner("B", "bob");
    now = 200;
    EXPECT_EQ(table.EarliestActive(), std::make_pair(QString("B"), QString("bob")));

    table.Clear();
    // Here A is one tick older than B, so age decides before slot.
    now = 100;
    table.UpdateStatus("A", CallInProgress);
    now = 101;
    table.UpdateStatus("B", CallOnHold);
    now = 200;
    EXPECT_EQ(table.EarliestActive().first, "A");

    table.Clear();
    // A ringing call is not active: EarliestActive gives two empty strings and AnyActive is false.
    table.UpdateStatus("R", CallRinging);
    EXPECT_EQ(table.EarliestActive(), std::make_pair(QString(), QString()));
    EXPECT_FALSE(table.AnyActive());
}

TEST(ContactList, AddStatusFullNameAndRemove)
{
    ContactList contacts;
    contacts.Add("+4930123");
    EXPECT_EQ(contacts.Entries()[0].status, 9);
    EXPECT_TRUE(contacts.SetStatus("+4930123", 2));
    EXPECT_EQ(contacts.Entries()[0].status, 2);

    contacts.Add("bob");
    contacts.SetFullName("bob", "Bob Smith");
    contacts.Add("bob"); // already listed: keeps its name
    EXPECT_EQ(contacts.FullNameOf("bob"), "Bob Smith");
    // Add compares handles exactly and keeps a second entry, while SetStatus ignores case and
    // changes the first match, index 1.
    contacts.Add("Bob"); // a different handle under exact comparison
    ASSERT_EQ(contacts.Entries().size(), 3u);
    EXPECT_TRUE(contacts.SetStatus("BOB", 3)); // case ignored: the earlier entry changes
    EXPECT_EQ(contacts.Entries()[1].status, 3);
    EXPECT_EQ(contacts.Entries()[2].status, 0);

    // -1 marks a handle that was not listed yet; the entry left last has status 0 even for a +
    // handle.
    EXPECT_EQ(contacts.SetFullName("carol", "Carol"), -1);
    EXPECT_EQ(contacts.Entries().back().status, 0);
    EXPECT_EQ(contacts.SetFullName("+49", "Phone"), -1);
    EXPECT_EQ(contacts.Entries().back().status, 0); // the "+" rule belongs to Add only
    // For a listed handle SetFullName returns its index.
    EXPECT_EQ(contacts.SetFullName("bob", "Robert"), 1);

    EXPECT_FALSE(contacts.SetStatus("nobody", 3));
    // Remove compares exactly: BOB matches nothing, bob removes the entry and with it the full
    // name.
    EXPECT_FALSE(contacts.Remove("BOB"));
    EXPECT_TRUE(contacts.Remove("bob"));
    EXPECT_EQ(contacts.FullNameOf("bob"), "");
}

TEST(ContactList, DisplayNamesAndPartnerMapLists)
{
    ContactList contacts;
    contacts.SetFullName("alice", "Alice A.");
    contacts.Add("bob");
    // The list is split at commas with empty parts dropped; each handle shows its full name when
    // one is set, else the handle itself, joined by " | ".
    EXPECT_EQ(contacts.DisplayNames("alice,,bob,"), "Alice A. | bob");
    EXPECT_EQ(contacts.DisplayNames(""), "");

    CallPartnerMap map;
    map.Set("41", "alice");
    // Known ids become their partner, unknown ones stay as they are.
    EXPECT_EQ(map.MapList("41,42"), "alice,42");
    EXPECT_EQ(map.MapList(""), "");
    map.Set("AB", "x");
    map.Set("ab", "y"); // same id ignoring case: replaced
    EXPECT_EQ(map.Lookup("Ab"), "y");
    // Empty parts vanish, and ab finds the entry stored under AB, now mapped to y.
    EXPECT_EQ(map.MapList(",41,,ab,"), "alice,y");
}

TEST(CommandQueue, RefusesWhileClosedAndCommandsThatDoNotFit)
{
    CommandQueue queue;
    // Refused while closed, and an empty command is refused even when open.
    EXPECT_FALSE(queue.Enqueue("ping"));
    queue.Open();
    EXPECT_FALSE(queue.Enqueue(""));
    // The limit counts UTF-8 bytes plus a terminating NUL against 1024. Each é takes two bytes, so
    // 512 of them make 1024 bytes and, with the NUL, 1025: one too many.
    EXPECT_TRUE(queue.Enqueue(QString(1023, 'a')));           // 1023 bytes + NUL fit
    EXPECT_FALSE(queue.Enqueue(QString(1024, 'a')));          // one byte too many: refused, not cut
    EXPECT_FALSE(queue.Enqueue(QString(512, QChar(0x00E9)))); // 1024 UTF-8 bytes + NUL
    EXPECT_EQ(queue.Size(), 1u);
    queue.Close();
    // Close keeps the waiting command; TakeFirst gives nothing until the queue is open again.
    EXPECT_FALSE(queue.TakeFirst().has_value()); // kept, but not taken while closed
    queue.Open();
    EXPECT_EQ(queue.TakeFirst()->size(), 1023);
}

TEST(CommandQueue, ContactQueriesWaitBehindAndRepeatedRequestsAreQueuedOnce)
{
    using Lane = CommandQueue::Lane;
    CommandQueue queue;
    queue.Open();
    // Contacts-lane commands wait behind every default-lane command, whatever order they arrived
    // in.
    queue.Enqueue("get user a fullname", Lane::Contacts);
    queue.Enqueue("get user b fullname", Lane::Contacts);
    queue.Enqueue("get call 42 type");
    EXPECT_TRUE(queue.EnqueueOnce("alter call 41 mic"));
    // A request already waiting is not queued again, yet EnqueueOnce still reports true; Size is
    // 5, not 6.
    EXPECT_TRUE(queue.EnqueueOnce("alter call 41 mic")); // already waiting: the client will be asked
    queue.Enqueue("get call 42 partner_handle");
    EXPECT_EQ(queue.Size(), 5u);

    QStringList order;
    order << *queue.TakeFirst() << *queue.TakeFirst();
    // Once taken, the same request may wait again.
    EXPECT_TRUE(queue.EnqueueOnce("alter call 41 mic"));
    while (auto c = queue.TakeFirst())
        order << *c;
    EXPECT_EQ(order, (QStringList{"get call 42 type", "alter call 41 mic", "get call 42 partner_handle",
                                  "alter call 41 mic", "get user a fullname", "get user b fullname"}));
    queue.Enqueue("x", Lane::Contacts);
    // Clear empties both lanes.
    queue.Clear();
    EXPECT_EQ(queue.Size(), 0u);
}

} // namespace

// The link against skypesim, the client stand-in, over the private session bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTcpServer>
#include <QTcpSocket>

#include "LinkFixture.h"
#include "support/SkypeSimProcess.h"

namespace {

const QStringList kAttachCommands{"get currentuserhandle", "get connstatus", "get userstatus", "search friends"};

class SimLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testenv::SkypeSimProcess::Executable().isEmpty());
        KeepAlive(150);
        CSkypeLink::ResetSendRetryBudget();
    }
    // The keep-alive period of the next link.
    static void KeepAlive(int ms)
    {
        auto t = FastTimings();
        t.keepAliveMs = ms;
        CSkypeLink::SetTimings(t);
    }
    void TearDown() override
    {
        CSkypeLink::Release();
        CSkypeLink::SetTimings(SkypeLinkTimings{});
    }
    CSkypeLink* Start()
    {
        // The client announces its API once as it comes up. A link that starts listening before
        // the bus has passed that on hears it too and attaches a second time; a call the client
        // answers goes out after the announcement, so once it is answered the link can start.
        const QString window = sim.ClientWindow();
        const qsizetype slash = window.indexOf(u'/');
        if (slash > 0) {
            const QDBusMessage call = QDBusMessage::createMethodCall(
                window.left(slash), window.mid(slash), "org.freedesktop.DBus.Introspectable", "Introspect");
            const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        }
        return link = CSkypeLink::Attach(events.Handle());
    }
    int Count(const QString& prefix)
    {
        int n = 0;
        for (const auto& l : sim.Lines())
            n += l.startsWith(prefix);
        return n;
    }
    bool WaitReceived(int n, int ms = 5000)
    {
        return testenv::WaitUntil([&] { return sim.Received().size() >= n; }, ms);
    }

    testenv::SkypeSimProcess sim;
    EventRecorder events;
    CSkypeLink* link = nullptr;
};

TEST_F(SimLinkTest, AttachSendsItsFourCommandsAndTakesTheAnswers)
{
    KeepAlive(500); // time enough for the client's answer to each ping on a busy machine
    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester"}));
    Start();
    ASSERT_TRUE(WaitReceived(4));
    EXPECT_EQ(sim.Received().mid(0, 4), kAttachCommands);
    ASSERT_TRUE(testenv::WaitUntil([&] { return events.Count(WM_SKYPE_ATTACHED) == 1; }));
    EXPECT_EQ(link->CurrentUserHandle(), "kestrel.tester");
    EXPECT_EQ(link->ClientWindow(), sim.ClientWindow());
    // The friends and their full names arrive, then one contacts event.
    ASSERT_TRUE(testenv::WaitUntil([&] { return events.Count(WM_SKYPE_CONTACTS) == 1; }));
    EXPECT_EQ(link->Contacts().FullNameOf("alice"), "Alice Smith");
    EXPECT_EQ(link->Contacts().Entries().size(), 3u);
    EXPECT_EQ(events.Count(WM_SKYPE_CONNECTED), 1);
    EXPECT_GE(events.Count(WM_SKYPE_USERSTATUS), 2);
    // The keep-alive pings, and the answer keeps the link alive: the next tick pings again
    // instead of looking for the client.
    const int first = sim.WaitForLine("RECV ping");
    ASSERT_GE(first, 0);
    const int second = sim.WaitForLine("RECV ping", 5000, first + 1);
    ASSERT_GE(second, 0);
    EXPECT_FALSE(sim.Lines().mid(first, second - first).join('\n').contains("DISCOVER"));
    EXPECT_EQ(link->MissedPings(), 0);
    EXPECT_TRUE(link->IsConnected());
}

TEST_F(SimLinkTest, PendingAuthorisationThenSuccessInitialisesOnce)
{
    // No keep-alive: one late answer to a ping would start rediscoveries that the client holds
    // pending longer than a tick, until the link gives up and the late success attaches anew.
    KeepAlive(60 * 60 * 1000);
    ASSERT_TRUE(sim.Start({"--attach", "pending", "--pending-ms", "200"}));
    Start();
    ASSERT_GE(sim.WaitForLine("ATTACH") , 0);
    testenv::Pump(50);
    EXPECT_FALSE(link->IsConnected());
    ASSERT_TRUE(WaitReceived(4));
    testenv::Pump(100);
    EXPECT_EQ(sim.Received().filter("get currentuserhandle").size(), 1);
    EXPECT_EQ(events.Count(WM_SKYPE_CONNECTED), 1);
}

TEST_F(SimLinkTest, RefusalIsReportedAndNothingIsSent)
{
    ASSERT_TRUE(sim.Start({"--attach", "refuse"}));
    Start();
    ASSERT_TRUE(testenv::WaitUntil([&] { return events.Count(WM_SKYPE_REFUSED) == 1; }));
    testenv::Pump(100);
    EXPECT_TRUE(sim.Received().isEmpty());
    EXPECT_FALSE(link->IsConnected());
}

// The keep-alive is ticked by hand here, each tick once the client has taken the one before, so
// that no answer can arrive later than the next tick on a busy machine.
TEST_F(SimLinkTest, LostClientIsRediscoveredThreeTimesThenClosed)
{
    KeepAlive(60 * 60 * 1000);
    ASSERT_TRUE(sim.Start());
    Start();
    ASSERT_TRUE(WaitReceived(4));
    int from = sim.LineCount();
    sim.Write("unresponsive");
    ASSERT_GE(sim.WaitForLine("DO unresponsive", 5000, from), 0);
    // First tick pings (unanswered), the next three broadcast, the fourth closes.
    link->KeepAliveTick();
    ASSERT_GE(sim.WaitForLine("IGNORED ping", 5000, from), 0);
    for (int i = 0; i < 3; ++i) {
        from = sim.LineCount();
        link->KeepAliveTick();
        ASSERT_GE(sim.WaitForLine("IGNORED discover", 5000, from), 0);
        EXPECT_TRUE(link->IsConnected());
    }
    link->KeepAliveTick();
    EXPECT_FALSE(link->IsConnected());
    EXPECT_EQ(Count("DISCOVER"), 1 + 3);
    EXPECT_FALSE(link->KeepAliveRunning());
    testenv::Pump(200);
    EXPECT_EQ(Count("DISCOVER"), 4); // silent until the client says it is available

    // The client's "API available" brings a fresh attach with its four commands.
    const int before = sim.Received().filter("get currentuserhandle").size();
    sim.Write("responsive");
    sim.Write("available");
    ASSERT_TRUE(testenv::WaitUntil([&] { return sim.Received().filter("get currentuserhandle").size() == before + 1; }));
    EXPECT_TRUE(link->IsConnected());
    EXPECT_EQ(events.Count(WM_SKYPE_CONNECTED), 2);
}

TEST_F(SimLinkTest, AnswerToARediscoverReattachesWithoutInitialisation)
{
    KeepAlive(60 * 60 * 1000);
    ASSERT_TRUE(sim.Start());
    Start();
    ASSERT_TRUE(WaitReceived(4));
    int from = sim.LineCount();
    sim.Write("unresponsive");
    ASSERT_GE(sim.WaitForLine("DO unresponsive", 5000, from), 0);
    link->KeepAliveTick(); // ping, unanswered
    ASSERT_GE(sim.WaitForLine("IGNORED ping", 5000, from), 0);
    link->KeepAliveTick(); // rediscover, unanswered
    ASSERT_TRUE(link->IsRediscovering());
    ASSERT_GE(sim.WaitForLine("IGNORED discover", 5000, from), 0);
    from = sim.LineCount();
    sim.Write("responsive");
    ASSERT_GE(sim.WaitForLine("DO responsive", 5000, from), 0);
    link->KeepAliveTick(); // this broadcast is answered
    ASSERT_TRUE(testenv::WaitUntil([&] { return !link->IsRediscovering(); }, 5000));
    testenv::Pump(100);
    EXPECT_TRUE(link->IsConnected());
    EXPECT_EQ(sim.Received().filter("get currentuserhandle").size(), 1);
    EXPECT_EQ(events.Count(WM_SKYPE_CONNECTED), 1);
}

TEST_F(SimLinkTest, OpenChatSucceedsAndTimesOut)
{
    ASSERT_TRUE(sim.Start());
    Start();
    ASSERT_TRUE(WaitReceived(4));
    EXPECT_TRUE(link->OpenChat("alice"));
    ASSERT_GE(sim.WaitForMatch(QRegularExpression("^RECV open chat #")), 0);
    EXPECT_TRUE(link->ChatName().contains("alice"));

    sim.Write("chatreport off");
    ASSERT_GE(sim.WaitForLine("DO chatreport off"), 0);
    const int opens = sim.Received().filter("open chat").size();
    EXPECT_FALSE(link->OpenChat("bob"));
    testenv::Pump(100);
    EXPECT_EQ(sim.Received().filter("chat create bob").size(), 1);
    EXPECT_EQ(sim.Received().filter("open chat").size(), opens);
}

TEST_F(SimLinkTest, CommandsArriveInTheOrderQueued)
{
    ASSERT_TRUE(sim.Start());
    Start();
    ASSERT_TRUE(WaitReceived(4));
    testenv::Pump(200);
    const int base = sim.Received().size();
    QStringList expected;
    for (int i = 0; i < 30; ++i) {
        expected << "get user u" + QString::number(i) + " fullname";
        ASSERT_TRUE(link->Queue().Enqueue(expected.last()));
    }
    // Keep-alive pings may come in between; wait for the thirty commands themselves.
    auto commands = [&] {
        QStringList got = sim.Received().mid(base);
        got.removeAll("ping");
        return got;
    };
    ASSERT_TRUE(testenv::WaitUntil([&] { return commands().size() >= 30; }));
    EXPECT_EQ(commands().mid(0, 30), expected);
}

// Listens on both real audio ports, as Kestrel's stream servers do.
TEST_F(SimLinkTest, CallInProgressAsksForAudioAndTheClientConnects)
{
    QTcpServer own, remote;
    ASSERT_TRUE(own.listen(QHostAddress::LocalHost, kOwnAudioPort)) << own.errorString().toStdString();
    ASSERT_TRUE(remote.listen(QHostAddress::LocalHost, kRemoteAudioPort)) << remote.errorString().toStdString();
    ASSERT_TRUE(sim.Start());
    Start();
    ASSERT_TRUE(WaitReceived(4));
    sim.Write("incoming 41 alice");
    sim.Write("answer 41");
    ASSERT_GE(sim.WaitForLine("RECV alter call 41 set_output"), 0);
    const QStringList received = sim.Received();
    EXPECT_TRUE(received.contains("alter call 41 set_capture_mic port=\"38377\""));
    EXPECT_TRUE(received.contains("alter call 41 set_output soundcard=\"default\", port=\"38376\""));
    EXPECT_LT(received.indexOf("alter call 41 set_capture_mic port=\"38377\""),
              received.indexOf("alter call 41 set_output soundcard=\"default\", port=\"38376\""));

    ASSERT_TRUE(testenv::WaitUntil([&] { return own.hasPendingConnections() && remote.hasPendingConnections(); }));
    QTcpSocket* mic = own.nextPendingConnection();
    QTcpSocket* out = remote.nextPendingConnection();
    ASSERT_TRUE(testenv::WaitUntil([&] { return mic->bytesAvailable() >= 3200 && out->bytesAvailable() >= 3200; }));

    // The table holds the call in progress with its partner.
    ASSERT_TRUE(testenv::WaitUntil([&] { return link->CallTable().PartnerOf("41") == "alice"; }));
    EXPECT_TRUE(link->CallTable().AnyActive());
    EXPECT_GE(events.Count(WM_SKYPE_CALL), 2);
    EXPECT_EQ(link->PartnerMap().Lookup("41"), "alice");
    EXPECT_TRUE(link->IsIncoming());

    sim.Write("finish 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return link->CallTable().StatusAt(0) == CallFinished; }));
    EXPECT_FALSE(link->CallTable().AnyActive());
}

} // namespace

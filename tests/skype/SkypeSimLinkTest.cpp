// The link against skypesim, the client stand-in, over the private session bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

#include "audio/AudioCapture.h"

#include "LinkFixture.h"
#include "support/SkypeSimProcess.h"

namespace {

const QStringList kAttachCommands{"get currentuserhandle", "get connstatus", "get userstatus", "search friends"};
// How long a test waits for a call's commands while the queue is under load. What shows that the
// call was not held up is what is still queued when they arrive, not the clock: a loaded machine
// may take seconds for a few sends.
constexpr int kCallCommandWaitMs = 20000;

class SimLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testenv::SkypeSimProcess::Executable().isEmpty());
        KeepAlive(150);
        SkypeLink::ResetSendRetryBudget();
    }
    // The keep-alive period of the next link.
    static void KeepAlive(int ms)
    {
        auto t = FastTimings();
        t.keepAliveMs = ms;
        SkypeLink::SetTimings(t);
    }
    void TearDown() override
    {
        owned.reset();
        SkypeLink::SetTimings(SkypeLinkTimings{});
    }
    SkypeLink* Start()
    {
        if (!owned) {
            owned = std::make_unique<SkypeLink>();
            events.Watch(*owned);
        }
        link = owned.get();
        link->Start();
        return link;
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
    std::unique_ptr<SkypeLink> owned;
    SkypeLink* link = nullptr;
};

TEST_F(SimLinkTest, AttachSendsItsFourCommandsAndTakesTheAnswers)
{
    KeepAlive(500); // time enough for the client's answer to each ping on a busy machine
    ASSERT_TRUE(sim.Start({"--user", "kestrel.tester"}));
    Start();
    ASSERT_TRUE(WaitReceived(4));
    EXPECT_EQ(sim.Received().mid(0, 4), kAttachCommands);
    ASSERT_TRUE(testenv::WaitUntil([&] { return events.Count(LinkEvent::Attached) == 1; }));
    EXPECT_EQ(link->CurrentUserHandle(), "kestrel.tester");
    EXPECT_EQ(link->ClientWindow(), sim.ClientWindow());
    // The friends and their full names arrive.
    ASSERT_TRUE(testenv::WaitUntil([&] {
        return link->Contacts().Entries().size() == 3u && link->Contacts().FullNameOf("alice") == "Alice Smith";
    }));
    EXPECT_EQ(Initialisations(sim.Received()), 1);
    EXPECT_GE(events.Count(LinkEvent::UserStatus), 2);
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
    ASSERT_GE(sim.WaitForLine("ATTACH"), 0);
    testenv::Pump(50);
    EXPECT_FALSE(link->IsConnected());
    ASSERT_TRUE(WaitReceived(4));
    testenv::Pump(100);
    EXPECT_EQ(sim.Received().filter("get currentuserhandle").size(), 1);
    EXPECT_EQ(Initialisations(sim.Received()), 1);
}

TEST_F(SimLinkTest, RefusalIsReportedAndNothingIsSent)
{
    ASSERT_TRUE(sim.Start({"--attach", "refuse"}));
    Start();
    ASSERT_TRUE(testenv::WaitUntil([&] { return events.Count(LinkEvent::Refused) == 1; }));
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
    ASSERT_TRUE(
        testenv::WaitUntil([&] { return sim.Received().filter("get currentuserhandle").size() == before + 1; }));
    EXPECT_TRUE(link->IsConnected());
    ASSERT_TRUE(testenv::WaitUntil([&] { return Initialisations(sim.Received()) == 2; }));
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
    EXPECT_EQ(Initialisations(sim.Received()), 1);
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
    ASSERT_TRUE(own.listen(QHostAddress::LocalHost, kOwnSidePort)) << own.errorString().toStdString();
    ASSERT_TRUE(remote.listen(QHostAddress::LocalHost, kRemoteSidePort)) << remote.errorString().toStdString();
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
    ASSERT_TRUE(testenv::WaitUntil([&] { return link->callTable().PartnerOf("41") == "alice"; }));
    EXPECT_TRUE(link->callTable().AnyActive());
    EXPECT_GE(events.Count(LinkEvent::Call), 2);
    EXPECT_EQ(link->PartnerMap().Lookup("41"), "alice");
    EXPECT_TRUE(link->IsIncoming());

    sim.Write("finish 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return link->callTable().StatusAt(0) == CallFinished; }));
    EXPECT_FALSE(link->callTable().AnyActive());
}

// The client process dies in the middle of a call: its bus name leaves, the call ends as if
// FINISHED, and the client that comes back is initialised afresh.
TEST_F(SimLinkTest, ClientKilledMidCallEndsTheCallAndIsInitialisedAgain)
{
    auto t = FastTimings(); // the keep-alive stays out of it: the bus tells
    SkypeLink::SetTimings(t);
    ASSERT_TRUE(sim.Start());
    Start();
    ASSERT_TRUE(WaitReceived(4));
    sim.Write("incoming 41 alice");
    sim.Write("answer 41");
    ASSERT_TRUE(testenv::WaitUntil([&] { return link->callTable().AnyActive(); }));
    const int slot = link->callTable().Find("41");
    events.events.clear();

    sim.Kill();
    ASSERT_TRUE(testenv::WaitUntil([&] { return !link->IsConnected(); }, 15000));
    EXPECT_EQ(link->callTable().StatusAt(slot), CallFinished);
    // One status change ends the call (the answers to the call's queries may still have come in
    // after the list was cleared: their type and partner events are not counted).
    const LinkEvent ended = CallEvent(slot, CallChange::Status);
    auto endings = [&] { return std::count(events.events.begin(), events.events.end(), ended); };
    ASSERT_TRUE(testenv::WaitUntil([&] { return endings() >= 1; }, 15000));
    testenv::Pump(100);
    EXPECT_EQ(endings(), 1);
    EXPECT_EQ(events.events.back(), ended);

    // A new client process: it announces itself, is asked to attach and gets the attach commands.
    testenv::SkypeSimProcess again;
    ASSERT_TRUE(again.Start({"--user", "kestrel.returned"}));
    ASSERT_TRUE(testenv::WaitUntil([&] { return again.Received().size() >= 4; }, 15000));
    EXPECT_EQ(again.Received().mid(0, 4), kAttachCommands);
    ASSERT_TRUE(testenv::WaitUntil([&] { return link->CurrentUserHandle() == "kestrel.returned"; }, 15000));
    EXPECT_EQ(link->ClientWindow(), again.ClientWindow());
    EXPECT_EQ(Initialisations(again.Received()), 1);
}

// A local program connects to an audio port and closes, over and over, during a call: every
// close asks for the call's audio again, yet the next call's commands reach the client at once.
TEST_F(SimLinkTest, ConnectCloseStormDoesNotHoldUpTheNextCall)
{
    AudioCapture capture; // the real ports, with the link's re-request on every closed connection
    capture.StartServers();
    ASSERT_TRUE(capture.OwnServerStarted());
    ASSERT_TRUE(sim.Start());
    Start();
    ASSERT_TRUE(WaitReceived(4));
    sim.Write("incoming 41 alice");
    sim.Write("answer 41");
    ASSERT_GE(sim.WaitForLine("AUDIO connected own"), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> storms{0};
    std::thread storm([&] {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kOwnSidePort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        while (!stop) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0)
                continue;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
                ++storms;
            ::close(fd);
        }
    });
    // Let the storm build up whatever it builds up; watch the queue meanwhile.
    std::size_t mostQueued = 0;
    testenv::WaitUntil(
        [&] {
            mostQueued = std::max(mostQueued, link->Queue().Size());
            return false;
        },
        1500);
    const int stormsBefore = storms;

    const int from = sim.LineCount();
    QElapsedTimer clock;
    clock.start();
    sim.Write("incoming 42 bob");
    sim.Write("answer 42");
    const int first = sim.WaitForMatch(QRegularExpression("^RECV .*call 42 "), kCallCommandWaitMs, from);
    const qint64 firstMs = clock.elapsed();
    const int audio = sim.WaitForLine("RECV alter call 42 set_output", kCallCommandWaitMs, from);
    const qint64 audioMs = clock.elapsed();
    stop = true;
    storm.join();
    std::cout << "[ storm   ] " << storms << " connections; call 42: first command after " << firstMs
              << " ms, both audio requests after " << audioMs << " ms; at most " << mostQueued << " commands queued\n";
    EXPECT_GT(stormsBefore, 100);
    EXPECT_GE(first, 0);
    EXPECT_GE(audio, 0);
    // The re-requests never piled up: one pair at most waits, beside call 41's last queries and
    // its partner's name (re-queued on every close, they ran into the thousands).
    EXPECT_LT(mostQueued, 20u);
}

// A friends list of 20,000 handles queues as many full-name queries; a call that starts right
// after still has its audio requested at once.
TEST_F(SimLinkTest, LongFriendsListDoesNotHoldUpACall)
{
    // 20,000 queries keep the client busy: on a loaded machine one of its answers may take longer
    // than the tests' short send time-out, and the sends' retry budget is not what this is about.
    auto t = FastTimings();
    t.copyDataTimeoutMs = 30000;
    t.keepAliveMs = 60000;
    SkypeLink::SetTimings(t);
    ASSERT_TRUE(sim.Start());
    Start();
    ASSERT_TRUE(WaitReceived(4));
    QStringList handles;
    for (int i = 0; i < 20000; ++i)
        handles << "f" + QString::number(i);
    sim.Write("notify USERS " + handles.join(", "));
    ASSERT_TRUE(testenv::WaitUntil([&] { return link->Contacts().Entries().size() >= 20000; }, 20000));
    ASSERT_GT(link->Queue().Size(), 1000u);

    const int from = sim.LineCount();
    QElapsedTimer clock;
    clock.start();
    sim.Write("incoming 43 carol");
    sim.Write("answer 43");
    const int audio = sim.WaitForLine("RECV alter call 43 set_output", kCallCommandWaitMs, from);
    std::cout << "[ friends ] call 43: both audio requests after " << clock.elapsed() << " ms with "
              << link->Queue().Size() << " commands still queued\n";
    ASSERT_GE(audio, 0);
    // The call went ahead of the name queries: nearly all of them still wait.
    EXPECT_GT(link->Queue().Size(), 10000u);
    // The call's own commands kept their order, and no name query was dropped: they wait behind.
    QStringList call;
    testenv::WaitUntil([&] {
        call = sim.Received().filter("call 43 ");
        return call.size() >= 7;
    });
    EXPECT_EQ(
        call.mid(0, 7).join(" | ").toStdString(),
        QStringList({"get call 43 type", "get call 43 partner_handle", "alter call 43 set_capture_mic port=\"38377\"",
                     "alter call 43 set_output soundcard=\"default\", port=\"38376\"", "get call 43 type",
                     "get call 43 target_identity", "get call 43 partner_handle"})
            .join(" | ")
            .toStdString());
    // No name query was dropped: every one no longer queued reaches the client (the one being
    // sent and those still in the client's output lag behind the queue's count).
    const int queued = int(link->Queue().Size());
    int names = 0;
    testenv::WaitUntil([&] {
        names = int(sim.Received().filter(QRegularExpression("^get user f\\d+ fullname$")).size());
        return names + queued >= 20000;
    });
    EXPECT_GE(names + queued, 20000);
}

} // namespace

// The link's D-Bus side against a hand-made client on the private session bus: what a client
// sees of the contract, and that nobody can speak for the attached client.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "LinkFixture.h"
#include "skype/DBusTransport.h"

namespace {

// A minimal client: its own bus connection with an exported window that records texts.
class FakeClient : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.Skype.API.Window")
public:
    // Each fake client opens its own named session-bus connection, so it gets a unique base
    // service distinct from the link's connection and from other fakes; this lets the sender
    // checks in the tests tell clients apart.
    explicit FakeClient(const QString& name) : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
    {
        // Only slots marked Q_SCRIPTABLE are exported, so CopyData is callable over the bus and
        // OnDiscover is not.
        bus.registerObject("/client", this, QDBusConnection::ExportScriptableSlots);
        // Empty service and path match a Discover signal from any sender and object.
        bus.connect(QString(), QString(), "com.Skype.API.Window", "Discover", this, SLOT(OnDiscover(QString)));
    }
    // The window is "<unique name>/client", the form SplitWindow divides into service and object
    // path.
    QString Window() const { return bus.baseService() + "/client"; }
    uint CallCopyData(const QString& target, const QString& asWindow, const QString& text)
    {
        QString service, path;
        DBusTransport::SplitWindow(target, service, path);
        auto m = QDBusMessage::createMethodCall(service, path, "com.Skype.API.Window", "CopyData");
        // The text is sent as UTF-8 with a trailing NUL, and CopyData below cuts received data at
        // the first NUL the same way.
        QByteArray data = text.toUtf8();
        data.append('\0');
        m << asWindow << data;
        // BlockWithGui keeps handling events while waiting, so the link in this same thread can
        // answer. A failed or timed-out call yields 0xDEAD, which a test can tell apart from the
        // link's 0 refusal.
        QDBusReply<uint> reply = bus.call(m, QDBus::BlockWithGui, 2000);
        return reply.isValid() ? reply.value() : 0xDEAD;
    }
    void CallAttach(const QString& target, const QString& asWindow, uint status)
    {
        QString service, path;
        DBusTransport::SplitWindow(target, service, path);
        auto m = QDBusMessage::createMethodCall(service, path, "com.Skype.API.Window", "Attach");
        m << asWindow << status;
        bus.call(m, QDBus::BlockWithGui, 2000);
    }

    QDBusConnection bus;
    QStringList discovered;
    QStringList received;
    // This value is what the fake returns to the link for each text it receives.
    uint answer = 1;

public Q_SLOTS:
    Q_SCRIPTABLE uint CopyData(const QString& window, const QByteArray& data)
    {
        received << QString::fromUtf8(data.left(data.indexOf('\0')));
        return answer;
    }
    void OnDiscover(const QString& window) { discovered << window; }
};

class DBusLinkTest : public ::testing::Test {
protected:
    // Timings are static and shared by all links; TearDown restores the defaults after destroying
    // the link.
    void SetUp() override { SkypeLink::SetTimings(FastTimings()); }
    void TearDown() override
    {
        owned.reset();
        SkypeLink::SetTimings(SkypeLinkTimings{});
    }
    // The test's link, started.
    SkypeLink* Attach()
    {
        owned = std::make_unique<SkypeLink>();
        events.Watch(*owned);
        owned->Start();
        return owned.get();
    }
    EventRecorder events;
    std::unique_ptr<SkypeLink> owned;
};

TEST_F(DBusLinkTest, DiscoverAttachAndTextsBothWays)
{
    FakeClient client("client-a");
    SkypeLink* link = Attach();
    const QString api = link->ApiWindow();
    EXPECT_TRUE(api.startsWith(QDBusConnection::sessionBus().baseService() + "/ISkypeWnd_"));
    // Everything from the first '/' on is the prefix plus 36 characters, 47 in all.
    EXPECT_EQ(api.size() - api.indexOf('/'), QString("/ISkypeWnd_").size() + 36);
    // The started link announces its API window with a Discover signal, which the client records.
    ASSERT_TRUE(testenv::WaitUntil([&] { return client.discovered.contains(api); }));

    client.CallAttach(api, client.Window(), AttachSucceeded);
    // Attaching makes the link send four texts to the client, the first being the user-handle
    // query.
    ASSERT_TRUE(testenv::WaitUntil([&] { return client.received.size() == 4; }));
    EXPECT_EQ(client.received.first(), "get currentuserhandle");
    EXPECT_EQ(client.CallCopyData(api, client.Window(), "CURRENTUSERHANDLE alice"), 1u);
    EXPECT_EQ(link->CurrentUserHandle(), "alice");
}

TEST_F(DBusLinkTest, NobodySpeaksForTheClient)
{
    FakeClient client("client-b");
    FakeClient intruder("intruder");
    SkypeLink* link = Attach();
    const QString api = link->ApiWindow();
    ASSERT_TRUE(testenv::WaitUntil([&] { return client.discovered.contains(api); }));

    // An attach claiming another connection's window is ignored.
    intruder.CallAttach(api, client.Window(), AttachSucceeded);
    // The test pumps events for a while so that a wrongly accepted attach would have had time to
    // show.
    testenv::Pump(30);
    EXPECT_FALSE(link->IsConnected());

    client.CallAttach(api, client.Window(), AttachSucceeded);
    // No wait is needed because the attach is handled during the blocking call.
    ASSERT_TRUE(link->IsConnected());
    // Texts from anyone but the attached client answer 0 and change nothing.
    EXPECT_EQ(intruder.CallCopyData(api, client.Window(), "CURRENTUSERHANDLE evil"), 0u);
    EXPECT_EQ(intruder.CallCopyData(api, intruder.Window(), "CURRENTUSERHANDLE evil"), 0u);
    EXPECT_EQ(intruder.CallCopyData(api, "garbage", "CURRENTUSERHANDLE evil"), 0u);
    EXPECT_EQ(link->CurrentUserHandle(), "");
    // The client itself is heard.
    EXPECT_EQ(client.CallCopyData(api, client.Window(), "CURRENTUSERHANDLE me"), 1u);
    EXPECT_EQ(link->CurrentUserHandle(), "me");
}

TEST_F(DBusLinkTest, ApiAvailableBroadcastRestartsDiscovery)
{
    FakeClient client("client-c");
    SkypeLink* link = Attach();
    const QString api = link->ApiWindow();
    ASSERT_TRUE(testenv::WaitUntil([&] { return client.discovered.size() == 1; }));
    // The client announces the API as available for its own window, and the link answers with a
    // fresh Discover.
    auto signal = QDBusMessage::createSignal("/client", "com.Skype.API.Window", "AttachBroadcast");
    signal << client.Window() << uint(AttachApiAvailable);
    client.bus.send(signal);
    ASSERT_TRUE(testenv::WaitUntil([&] { return client.discovered.size() == 2; }));
    // A broadcast claiming someone else's window is ignored.
    auto forged = QDBusMessage::createSignal("/client", "com.Skype.API.Window", "AttachBroadcast");
    // The forged signal names another connection's window, so it does not match the signal's
    // actual sender.
    forged << QString(":1.9999/client") << uint(AttachApiAvailable);
    client.bus.send(forged);
    testenv::Pump(50);
    EXPECT_EQ(client.discovered.size(), 2);
    link->Stop();
    // After Stop the window is gone from the bus.
    EXPECT_EQ(client.CallCopyData(api, client.Window(), "PONG"), 0xDEADu);
}

} // namespace

#include "DBusTransportTest.moc"

#pragma once
// Fixtures for the link's tests: an event recorder standing in for the main window, and a
// fresh link per test over the in-process transport with shortened timings.
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

#include "support/LocalTransport.h"
#include "skype/SkypeLink.h"
#include "support/LinkTimings.h"
#include "support/TestEnv.h"

// One signal of the link, as the main window gets it.
struct LinkEvent {
    enum Kind { Call, UserStatus, Attached, Refused, WindowState };
    Kind kind;
    int value = 0;  // Call: the slot; UserStatus: the status
    int detail = 0; // Call: the CallChange; WindowState: the ClientWindowState
    bool operator==(const LinkEvent&) const = default;
};

inline LinkEvent CallEvent(int slot, CallChange change) { return {LinkEvent::Call, slot, static_cast<int>(change)}; }
inline LinkEvent StatusEvent(int status) { return {LinkEvent::UserStatus, status}; }
inline LinkEvent AttachedEvent() { return {LinkEvent::Attached}; }
inline LinkEvent RefusedEvent() { return {LinkEvent::Refused}; }
inline LinkEvent WindowEvent(ClientWindowState state) { return {LinkEvent::WindowState, 0, static_cast<int>(state)}; }

inline std::ostream& operator<<(std::ostream& os, const LinkEvent& e)
{
    static const char* const kNames[] = {"call", "user status", "attached", "refused", "window state"};
    return os << "{" << kNames[e.kind] << ", " << e.value << ", " << e.detail << "}";
}

// Stands in for the main window: keeps every signal of the links it watches, in order, as it
// is emitted, and checks that each comes on its own (the user-interface) thread.
class EventRecorder : public QObject {
public:
    void Watch(SkypeLink& link)
    {
        auto keep = [this](LinkEvent e) {
            EXPECT_EQ(QThread::currentThread(), thread()) << e;
            events.push_back(e);
        };
        connect(
            &link, &SkypeLink::callChanged, this,
            [keep](int slot, CallChange change) { keep(CallEvent(slot, change)); }, Qt::DirectConnection);
        connect(
            &link, &SkypeLink::userStatusChanged, this, [keep](int status) { keep(StatusEvent(status)); },
            Qt::DirectConnection);
        connect(
            &link, &SkypeLink::attached, this, [keep] { keep(AttachedEvent()); }, Qt::DirectConnection);
        connect(
            &link, &SkypeLink::refused, this, [keep] { keep(RefusedEvent()); }, Qt::DirectConnection);
        connect(
            &link, &SkypeLink::clientWindowStateChanged, this,
            [keep](ClientWindowState state) { keep(WindowEvent(state)); }, Qt::DirectConnection);
    }
    int Count(LinkEvent::Kind kind) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.kind == kind;
        return n;
    }
    std::vector<LinkEvent> events;
};

// How many times the link ran its attach initialisation, by the commands a client received:
// each one asks for the friends once.
inline qsizetype Initialisations(const QStringList& received)
{
    return received.count(QStringLiteral("search friends"));
}

inline SkypeLinkTimings FastTimings()
{
    SkypeLinkTimings t = testenv::FastLinkTimings();
    t.keepAliveMs = 60 * 60 * 1000; // ticks are driven by hand unless a test wants the timer
    t.openChatWaits = 60;
    t.openChatWaitMs = 3;
    t.openChatSettleMs = 20;
    return t;
}

// A link that is attached over the in-process transport; the test plays the client.
class LinkTest : public ::testing::Test {
protected:
    // The timings of the test's link; a fixture that needs others overrides this.
    virtual SkypeLinkTimings Timings() const { return FastTimings(); }
    void SetUp() override
    {
        SkypeLink::SetTimings(Timings());
        SkypeLink::ResetSendRetryBudget();
        SkypeLink::SetTransportFactory([this] {
            auto t = std::make_unique<LocalTransport>();
            transport = t.get();
            return t;
        });
    }
    void TearDown() override
    {
        Release();
        SkypeLink::SetTransportFactory(nullptr);
        SkypeLink::SetTimings(SkypeLinkTimings{});
    }
    // The test's link (made when there is none) started.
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
    void Release()
    {
        owned.reset();
        link = nullptr;
    }
    // Waits until the client has received n texts.
    bool WaitSent(int n, int ms = 3000)
    {
        return testenv::WaitUntil([&] { return transport->Sent().size() >= n; }, ms);
    }

    EventRecorder events;
    LocalTransport* transport = nullptr;
    std::unique_ptr<SkypeLink> owned;
    SkypeLink* link = nullptr;
};

// An attached link over the in-process transport whose attach commands have been sent; Drain()
// gives what the client received since the last call, once the queue has run empty.
class ParserTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        Start();
        transport->DeliverAttach(AttachSucceeded);
        Drain();
        Events();
    }
    QStringList Drain()
    {
        int stable = 0;
        qsizetype last = -1;
        testenv::WaitUntil([&] {
            const qsizetype n = transport->Sent().size();
            stable = (n == last && link->Queue().Size() == 0) ? stable + 1 : 0;
            last = n;
            return stable >= 10;
        });
        const QStringList all = transport->Sent();
        QStringList fresh = all.mid(m_drained);
        m_drained = all.size();
        return fresh;
    }
    std::vector<LinkEvent> Events()
    {
        testenv::Pump(5);
        auto e = events.events;
        events.events.clear();
        return e;
    }
    void Parse(const QString& text) { link->ParseNotification(text); }

private:
    qsizetype m_drained = 0;
};

// libFuzzer target: arbitrary bytes arrive from the client's window as notifications. Each
// input is split at NULs and newlines into several texts, so state carries across lines the way
// it does in a session (calls filling the table, contacts, chat names).
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/LocalTransport.h"
#include "skype/SkypeLink.h"

namespace {
LocalTransport* g_transport = nullptr;
SkypeLink* g_link = nullptr;

void Setup()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    SkypeLinkTimings t;
    t.sendIdleMs = 1;
    t.sendGapMs = 0;
    t.sendRetryMs = 0;
    SkypeLink::SetTimings(t);
    SkypeLink::SetTransportFactory([] {
        auto transport = std::make_unique<LocalTransport>();
        g_transport = transport.get();
        return transport;
    });
    static SkypeLink link;
    g_link = &link;
    link.Start();
    g_transport->DeliverAttach(AttachSucceeded);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = (Setup(), true);
    (void)ready;
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& line : bytes.split('\n')) {
        g_transport->DeliverBytes(line); // raw: invalid UTF-8 and embedded NULs included
    }
    SkypeLink* link = g_link;
    link->RerequestAudio();
    link->Contacts().DisplayNames(link->RequestedIds());
    link->PartnerMap().MapList(link->RequestedIds());
    link->callTable().EarliestActive();
    // Keep the queue from growing without bound across runs.
    link->Queue().Clear();
    if (link->callTable().CountWithStatus() > 15)
        link->ResetCallState();
    return 0;
}

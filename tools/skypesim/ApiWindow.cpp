/*
 * Implements the API window. Create exports the object on the session bus and subscribes to
 * Discover signals. Incoming Discover signals and CopyData calls reach the sink only when the
 * sender's unique name equals the service part of the window handle they name. Attach answers,
 * texts and AttachBroadcast signals are appended to m_outbox and sent by Flush from a zero-delay
 * timer, in the order queued. Each call's reply is watched asynchronously, and failures are logged
 * and reported to the sink.
 */
#include "ApiWindow.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include "SimConstants.h"
#include "SimLog.h"

// m_bus holds the session bus connection; Create checks whether it is actually connected before
// using it.
ApiWindow::ApiWindow(QObject* parent) : QObject(parent), m_bus(QDBusConnection::sessionBus()) { }

ApiWindow::~ApiWindow()
{
    // m_handle is set only at the end of a successful Create, so a window whose Create failed or
    // never ran has nothing to unregister or disconnect.
    if (!m_handle.isEmpty()) {
        m_bus.unregisterObject(QLatin1String(sim::kClientPath));
        m_bus.disconnect(QString(), QString(), QLatin1String(sim::kInterface), QStringLiteral("Discover"), this,
                         SLOT(OnDiscoverSignal(QString, QDBusMessage)));
    }
}

bool ApiWindow::Create(IApiWindowSink* sink, QString& error)
{
    if (!m_bus.isConnected()) {
        error = QStringLiteral("no session bus: %1").arg(m_bus.lastError().message());
        return false;
    }
    // The sink is stored before the object is exported, so any call delivered once registration
    // succeeds can reach it.
    m_sink = sink;
    if (!m_bus.registerObject(QLatin1String(sim::kClientPath), this,
                              QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)) {
        error =
            QStringLiteral("cannot export %1: %2").arg(QLatin1String(sim::kClientPath), m_bus.lastError().message());
        return false;
    }
    // Empty service and path subscribe to Discover from any sender on any object; who sent it is
    // checked later, in OnDiscoverSignal.
    if (!m_bus.connect(QString(), QString(), QLatin1String(sim::kInterface), QStringLiteral("Discover"), this,
                       SLOT(OnDiscoverSignal(QString, QDBusMessage)))) {
        error = QStringLiteral("cannot listen for Discover: %1").arg(m_bus.lastError().message());
        // Undoing the export keeps a failed Create from leaving an object registered without its
        // Discover subscription.
        m_bus.unregisterObject(QLatin1String(sim::kClientPath));
        return false;
    }
    // For a connection with unique name ":1.42" this gives ":1.42/com/Skype/Client", the form
    // SplitHandle takes apart again.
    m_handle = m_bus.baseService() + QLatin1String(sim::kClientPath);
    return true;
}

bool ApiWindow::SplitHandle(const QString& window, QString& service, QString& path)
{
    const qsizetype slash = window.indexOf(QLatin1Char('/'));
    // A handle must start with ':' (a unique connection name), have at least one character between
    // that and the first slash, and have something after the slash. ":1.42/com/Skype/Client"
    // passes with slash 5; ":/x" fails (slash 1) and ":1.42/" fails (slash is last).
    if (slash <= 1 || !window.startsWith(QLatin1Char(':')) || slash == window.size() - 1)
        return false;
    service = window.left(slash);
    // The path keeps its leading slash, so it is a valid object path.
    path = window.mid(slash);
    return true;
}

bool ApiWindow::FromOwner(const QString& window, const QString& sender) const
{
    QString service, path;
    // A handle that does not split counts as not coming from its owner.
    return SplitHandle(window, service, path) && service == sender;
}

void ApiWindow::OnDiscoverSignal(const QString& window, const QDBusMessage& message)
{
    // Rejects a program announcing a window that belongs to another connection.
    if (!FromOwner(window, message.service())) {
        SimLog("IGNORED", QStringLiteral("discover for %1 sent by %2").arg(window, message.service()));
        return;
    }
    if (m_sink)
        m_sink->OnDiscover(window);
}

void ApiWindow::Attach(const QString& window, uint status)
{
    // Only programs receive attach answers; the client ignores one sent to it.
    SimLog("IGNORED", QStringLiteral("attach %1 from %2").arg(status).arg(window));
}

uint ApiWindow::CopyData(const QString& window, const QByteArray& data)
{
    // A direct C++ call has no bus message, so the sender is empty; an empty sender never equals a
    // service starting with ':', so such a call is refused.
    const QString sender = calledFromDBus() ? message().service() : QString();
    if (!FromOwner(window, sender)) {
        SimLog("IGNORED", QStringLiteral("copydata for %1 sent by %2").arg(window, sender));
        // 0 is the answer a caller gets for a refused text.
        return 0;
    }
    return m_sink ? m_sink->OnCopyData(window, data) : 0;
}

void ApiWindow::SendAttach(const QString& window, unsigned status)
{
    Queue({Outgoing::AttachCall, window, QString(), status});
}

void ApiWindow::SendText(const QString& window, const QString& text) { Queue({Outgoing::TextCall, window, text, 0}); }

void ApiWindow::BroadcastAttach(unsigned status) { Queue({Outgoing::AttachSignal, QString(), QString(), status}); }

void ApiWindow::Queue(Outgoing item)
{
    m_outbox.push_back(std::move(item));
    // m_flushQueued keeps a single pending timer however many items are queued before the event
    // loop runs; the zero-delay timer runs Flush only after the current handler has returned.
    if (!m_flushQueued) {
        m_flushQueued = true;
        QTimer::singleShot(0, this, &ApiWindow::Flush);
    }
}

void ApiWindow::Flush()
{
    // Cleared before draining, so anything queued after this Flush schedules a new timer.
    m_flushQueued = false;
    while (!m_outbox.empty()) {
        Outgoing item = std::move(m_outbox.front());
        m_outbox.pop_front();
        if (item.kind == Outgoing::AttachSignal) {
            QDBusMessage signal = QDBusMessage::createSignal(
                QLatin1String(sim::kClientPath), QLatin1String(sim::kInterface), QStringLiteral("AttachBroadcast"));
            // The signal has no destination, so every listener receives this window's handle with
            // the status.
            signal << m_handle << uint(item.status);
            m_bus.send(signal);
            SimLog("BROADCAST", QString::number(item.status));
            continue;
        }
        QString service, path;
        // A malformed handle is logged and dropped; the remaining items are still sent.
        if (!SplitHandle(item.window, service, path)) {
            SimLog("SENDFAIL", QStringLiteral("%1 bad-window %2").arg(item.window, item.text));
            continue;
        }
        QDBusMessage call;
        if (item.kind == Outgoing::AttachCall) {
            call =
                QDBusMessage::createMethodCall(service, path, QLatin1String(sim::kInterface), QStringLiteral("Attach"));
            call << m_handle << uint(item.status);
            SimLog("ATTACH", QStringLiteral("%1 %2").arg(item.window).arg(item.status));
        } else {
            QByteArray bytes = item.text.toUtf8();
            // The terminating NUL is part of the payload: "PING" goes out as 5 bytes.
            bytes.append('\0');
            call = QDBusMessage::createMethodCall(service, path, QLatin1String(sim::kInterface),
                                                  QStringLiteral("CopyData"));
            call << m_handle << bytes;
            SimLog("SENT", item.text);
        }
        // asyncCall returns at once, so Flush never waits for a reply. The watcher is a child of
        // this window and is deleted later once it finishes.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, sim::kCopyDataTimeoutMs), this);
        const bool isText = item.kind == Outgoing::TextCall;
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, window = item.window, text = item.text, isText](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    QString failure;
                    // An Attach call succeeds on any reply without an error; a text also needs a
                    // uint answer other than 0, so a program that answers 0 counts as "not-taken".
                    if (w->isError()) {
                        failure = w->error().name();
                    } else if (isText) {
                        QDBusPendingReply<uint> reply = *w;
                        if (reply.isError() || reply.value() == 0)
                            failure = QStringLiteral("not-taken");
                    }
                    if (failure.isEmpty())
                        return;
                    SimLog("SENDFAIL",
                           QStringLiteral("%1 %2 %3").arg(window, failure, isText ? text : QStringLiteral("(attach)")));
                    if (m_sink)
                        m_sink->OnSendFailed(window, failure);
                });
    }
}

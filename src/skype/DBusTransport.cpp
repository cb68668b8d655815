/*
 * Exports the API window object on a D-Bus connection and relays traffic between it and the sink.
 * Create builds the object path from the class name, registers the object and subscribes to attach
 * broadcasts. SendCopyData calls the client's CopyData method and waits for its number, and
 * WatchClient follows the client's unique bus name so ClientLeft tells the sink once. Incoming
 * calls and broadcasts reach the sink only when the window argument names the sender's own bus
 * name.
 */
#include "skype/DBusTransport.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QVariant>

#include "skype/SkypeLink.h"
#include "skype/SkypeLog.h"

// The reply timeout is read from the shared timings once, here, so timings set later leave this
// transport unchanged.
DBusTransport::DBusTransport(QDBusConnection connection)
    : m_connection(std::move(connection)),
      m_timeoutMs(SkypeLink::Timings().copyDataTimeoutMs)
{
}

DBusTransport::~DBusTransport() { Destroy(); }

bool DBusTransport::SplitWindow(const QString& window, QString& service, QString& path)
{
    // For example, ":1.42/ISkypeWnd_x" gives service ":1.42" and path "/ISkypeWnd_x". A missing
    // slash, a slash at the start, a service without a leading ':' or a bare "/" path all fail.
    const qsizetype slash = window.indexOf(u'/');
    if (slash <= 0)
        return false;
    service = window.left(slash);
    path = window.mid(slash);
    return service.startsWith(u':') && path.size() > 1;
}

bool DBusTransport::Create(ISkypeTransportSink* sink, const QString& className)
{
    if (m_object)
        return false;
    if (!m_connection.isConnected()) {
        qCWarning(lcSkype) << "no session bus:" << m_connection.lastError().message();
        return false;
    }
    // The class name carries the GUID with hyphens; an object path allows no hyphen.
    // The path is "/ISkypeWnd_" + the GUID with underscores.
    const QString prefix = QString::fromLatin1(kApiWindowClassPrefix);
    QString guid = className.startsWith(prefix) ? className.mid(prefix.size()) : className;
    guid.replace(u'-', u'_');
    // The prefix plus "ab-cd" becomes the path "/ISkypeWnd_ab_cd".
    m_path = "/" + prefix + "_" + guid;
    m_object = std::make_unique<ApiWindowObject>(sink);
    m_sink = sink;
    // Only scriptable members are exported, so Attach and CopyData can be called over the bus but
    // OnAttachBroadcast cannot; it only receives the broadcast connected below.
    if (!m_connection.registerObject(m_path, m_object.get(),
                                     QDBusConnection::ExportScriptableSlots |
                                         QDBusConnection::ExportScriptableSignals)) {
        qCWarning(lcSkype) << "cannot export" << m_path << "on the session bus:" << m_connection.lastError().message();
        m_object.reset();
        return false;
    }
    // The client's "API available" broadcast, from whichever client sends it.
    m_connection.connect(QString(), QString(), QString::fromLatin1(kSkypeDBusInterface),
                         QStringLiteral("AttachBroadcast"), m_object.get(),
                         SLOT(OnAttachBroadcast(QString, uint, QDBusMessage)));
    // This is the handle the client sees: the connection's unique name followed by the path, e.g.
    // ":1.7/ISkypeWnd_ab_cd".
    m_window = m_connection.baseService() + m_path;
    return true;
}

void DBusTransport::Destroy()
{
    WatchClient(QString());
    m_sink = nullptr;
    if (!m_object)
        return;
    m_connection.disconnect(QString(), QString(), QString::fromLatin1(kSkypeDBusInterface),
                            QStringLiteral("AttachBroadcast"), m_object.get(),
                            SLOT(OnAttachBroadcast(QString, uint, QDBusMessage)));
    m_connection.unregisterObject(m_path);
    // Detach clears the object's sink pointer, which every incoming handler checks first.
    m_object->Detach();
    m_object.reset();
    m_window.clear();
}

void DBusTransport::BroadcastDiscover()
{
    if (!m_object)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(m_path, QString::fromLatin1(kSkypeDBusInterface), QStringLiteral("Discover"));
    signal << m_window;
    m_connection.send(signal);
}

quint32 DBusTransport::SendCopyData(const QString& clientWindow, const QByteArray& data)
{
    QString service, path;
    if (!SplitWindow(clientWindow, service, path))
        return 0;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(kSkypeDBusInterface),
                                                       QStringLiteral("CopyData"));
    call << m_window << data;
    // This blocks until the client answers or m_timeoutMs passes. An error reply, a reply without
    // arguments or a first argument that is not an unsigned number all give 0.
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    bool ok = false;
    const uint result = reply.arguments().first().toUInt(&ok);
    return ok ? result : 0;
}

void DBusTransport::WatchClient(const QString& clientWindow)
{
    // Asking again for the window already watched keeps the watcher, and an empty window with
    // nothing watched changes nothing; any other request drops the current watch first.
    if (clientWindow == m_watchedWindow && (m_watcher || clientWindow.isEmpty()))
        return;
    m_watcher.reset();
    m_watchedWindow.clear();
    QString service, path;
    if (!m_sink || !SplitWindow(clientWindow, service, path))
        return;
    m_watchedWindow = clientWindow;
    m_watcher =
        std::make_unique<QDBusServiceWatcher>(service, m_connection, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceUnregistered, m_watcher.get(),
                     [this](const QString&) { ClientLeft(); });
    // The client may have left before the watch began.
    QDBusConnectionInterface* bus = m_connection.interface();
    // ClientLeft can therefore run inside WatchClient, before it returns to its caller.
    if (bus && !bus->isServiceRegistered(service).value())
        ClientLeft();
}

void DBusTransport::ClientLeft()
{
    if (!m_watcher)
        return;
    // Reported once: the watcher goes, but not from inside its own signal.
    m_watcher.release()->deleteLater();
    // The watched window is cleared before the sink hears, so a WatchClient(QString()) from the
    // sink finds nothing to drop and returns at once.
    const QString gone = m_watchedWindow;
    m_watchedWindow.clear();
    if (m_sink)
        m_sink->OnClientGone(gone);
}

bool ApiWindowObject::FromOwner(const QString& window, const QString& sender) const
{
    QString service, path;
    // The call is accepted only when the window's service part equals the caller's unique name,
    // e.g. window ":1.42/…" from sender ":1.42".
    return DBusTransport::SplitWindow(window, service, path) && service == sender;
}

void ApiWindowObject::Attach(const QString& window, uint status)
{
    // calledFromDBus is false for a direct C++ call, and such a call is ignored.
    if (!m_sink || !calledFromDBus())
        return;
    if (!FromOwner(window, message().service())) {
        qCWarning(lcSkype) << "an attach message from" << message().service() << "for" << window << "is refused";
        return;
    }
    m_sink->OnAttachMessage(window, status);
}

uint ApiWindowObject::CopyData(const QString& window, const QByteArray& data)
{
    if (!m_sink || !calledFromDBus())
        return 0;
    if (!FromOwner(window, message().service())) {
        qCWarning(lcSkype) << "a notification from" << message().service() << "for" << window << "is refused";
        return 0;
    }
    return m_sink->OnCopyData(window, data);
}

void ApiWindowObject::OnAttachBroadcast(const QString& window, uint status, const QDBusMessage& message)
{
    if (!m_sink)
        return;
    if (!FromOwner(window, message.service())) {
        qCWarning(lcSkype) << "an attach broadcast from" << message.service() << "for" << window << "is refused";
        return;
    }
    m_sink->OnAttachMessage(window, status);
}

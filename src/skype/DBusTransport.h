#pragma once
// The client link over the D-Bus session bus. Kestrel's API window is an object exported at
// /ISkypeWnd_<GUID>; its handle is "<unique name><object path>". Discover goes out as a
// broadcast signal; the client answers with the Attach method; texts travel both ways through
// the CopyData method. A caller whose bus name is not the one inside its window argument is
// ignored, so no other program can speak for the client. The attached client's unique name is
// watched: when it leaves the bus, the client has gone.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>

#include <memory>

#include "skype/SkypeTransport.h"

class ApiWindowObject;

class DBusTransport : public ISkypeTransport {
public:
    explicit DBusTransport(QDBusConnection connection = QDBusConnection::sessionBus());
    ~DBusTransport() override;

    bool Create(ISkypeTransportSink* sink, const QString& className) override;
    void Destroy() override;
    QString ApiWindow() const override { return m_window; }
    void BroadcastDiscover() override;
    quint32 SendCopyData(const QString& clientWindow, const QByteArray& data) override;
    // Watches the unique bus name inside the client window: when it leaves the bus, the sink
    // hears of it.
    void WatchClient(const QString& clientWindow) override;

    // Splits a window handle "<unique name>/<path>"; false when it is not of that form.
    static bool SplitWindow(const QString& window, QString& service, QString& path);

private:
    void ClientLeft();

    QDBusConnection m_connection;
    std::unique_ptr<ApiWindowObject> m_object;
    QString m_path;
    QString m_window;
    int m_timeoutMs;
    ISkypeTransportSink* m_sink = nullptr;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    QString m_watchedWindow;
};

// The exported object. Calls are delivered on the thread that created it.
class ApiWindowObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.Skype.API.Window")
public:
    explicit ApiWindowObject(ISkypeTransportSink* sink) : m_sink(sink) { }
    void Detach() { m_sink = nullptr; }

public Q_SLOTS:
    Q_SCRIPTABLE void Attach(const QString& window, uint status);
    Q_SCRIPTABLE uint CopyData(const QString& window, const QByteArray& data);
    void OnAttachBroadcast(const QString& window, uint status, const QDBusMessage& message);

Q_SIGNALS:
    Q_SCRIPTABLE void Discover(const QString& window);
    Q_SCRIPTABLE void AttachBroadcast(const QString& window, uint status);

private:
    bool FromOwner(const QString& window, const QString& sender) const;
    ISkypeTransportSink* m_sink;
};

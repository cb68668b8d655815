/*
 * The running copy exports this object, whose scriptable Activate slot calls the function given at
 * construction, and then takes the well-known name on the session bus. A second copy calls
 * ActivateRunning, which sends Activate to that name without starting any service, and retries
 * while the name has no owner yet, until its deadline runs out. The destructor gives the name and
 * the object back only when Register succeeded.
 */
#include "app/ActivationService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

#include "recorder/RecorderLog.h"

ActivationService::ActivationService(std::function<void()> activate, QObject* parent)
    : QObject(parent),
      m_activate(std::move(activate))
{
}

ActivationService::~ActivationService()
{
    // Only a successful Register left anything on the bus to give back.
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QString::fromLatin1(kActivationService));
    bus.unregisterObject(QString::fromLatin1(kActivationPath));
}

bool ActivationService::Register()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcRecorder) << "no session bus; a second start cannot bring this window forward";
        return false;
    }
    if (!bus.registerObject(QString::fromLatin1(kActivationPath), this, QDBusConnection::ExportScriptableSlots)) {
        qCWarning(lcRecorder) << "cannot export the activation object" << bus.lastError().message();
        return false;
    }
    if (!bus.registerService(QString::fromLatin1(kActivationService))) {
        qCWarning(lcRecorder) << "cannot own" << kActivationService << bus.lastError().message();
        // Failing to own the name undoes the export, so a failed Register leaves nothing behind
        // and m_registered stays false.
        bus.unregisterObject(QString::fromLatin1(kActivationPath));
        return false;
    }
    m_registered = true;
    return true;
}

void ActivationService::Activate()
{
    if (m_activate)
        m_activate();
}

bool ActivationService::ActivateRunning(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kActivationService), QString::fromLatin1(kActivationPath),
                                       QString::fromLatin1(kActivationInterface), QStringLiteral("Activate"));
    // Nothing is started on the bus's behalf: only a copy that already runs is asked.
    call.setAutoStartService(false);
    // The running copy takes the lock first and its name on the bus a little later: a copy that is
    // still starting is waited for, within the same time.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Never below 1 ms, so an expired deadline still gives the call a positive timeout rather
        // than zero.
        const int left = int(std::max<qint64>(deadline.remainingTime(), 1));
        const QDBusMessage reply = bus.call(call, QDBus::Block, left);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        const bool notThereYet = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                                 reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
        // Any other error ends at once; a name not yet owned is retried only while more than one
        // retry interval remains, so the last sleep never runs past the deadline.
        if (!notThereYet || deadline.remainingTime() <= kActivationRetryMs) {
            qCWarning(lcRecorder) << "the running copy cannot be reached:" << reply.errorMessage();
            return false;
        }
        QThread::msleep(kActivationRetryMs);
    }
}

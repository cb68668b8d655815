/*
 * An in-process transport in which the test plays the client. Each text the link sends is recorded
 * under a mutex, and the Deliver calls hand attach statuses, texts, raw bytes and client-gone
 * events straight to the sink given at Create. A send first waits on a condition variable for as
 * long as sends are held, so a test can keep the link's send thread inside a send. Destroy lifts
 * that hold before it drops the sink.
 */
#include "support/LocalTransport.h"

bool LocalTransport::Create(ISkypeTransportSink* sink, const QString& className)
{
    // When creation is set to fail, the sink stays unset, so Created stays false and every Deliver
    // call does nothing.
    if (m_createFails)
        return false;
    m_sink = sink;
    std::lock_guard lock(m_lock);
    m_className = className;
    return true;
}

void LocalTransport::Destroy()
{
    HoldSends(false); // a send thread held in a send can end
    m_sink = nullptr;
}

QString LocalTransport::ApiWindow() const { return m_sink ? QStringLiteral("local-api") : QString(); }

QString LocalTransport::ClassName() const
{
    std::lock_guard lock(m_lock);
    return m_className;
}

quint32 LocalTransport::SendCopyData(const QString& clientWindow, const QByteArray& data)
{
    {
        std::unique_lock lock(m_lock);
        m_released.wait(lock, [this] { return !m_held; });
    }
    ++m_attempts;
    const quint32 result = m_result;
    // A send to any window other than the local client's, or while the set result is 0, still
    // counts as an attempt but is refused with 0 and not recorded.
    if (clientWindow != QLatin1String(kClientWindow) || result == 0)
        return 0;
    QByteArray text = data;
    // The link's payload ends in a NUL, which is dropped so that Sent holds plain texts.
    if (text.endsWith('\0'))
        text.chop(1);
    std::lock_guard lock(m_lock);
    m_sent << QString::fromUtf8(text);
    return result;
}

void LocalTransport::DeliverAttach(quint32 status, const QString& clientWindow)
{
    if (m_sink)
        m_sink->OnAttachMessage(clientWindow, status);
}

quint32 LocalTransport::DeliverText(const QString& text, const QString& fromWindow)
{
    if (!m_sink)
        return 0;
    QByteArray data = text.toUtf8();
    data.append('\0');
    return m_sink->OnCopyData(fromWindow, data);
}

QStringList LocalTransport::Sent() const
{
    std::lock_guard lock(m_lock);
    return m_sent;
}

void LocalTransport::ClearSent()
{
    std::lock_guard lock(m_lock);
    m_sent.clear();
}

quint32 LocalTransport::DeliverBytes(const QByteArray& data, const QString& fromWindow)
{
    return m_sink ? m_sink->OnCopyData(fromWindow, data) : 0;
}

void LocalTransport::DeliverClientGone()
{
    const QString gone = m_watched;
    if (!m_sink || gone.isEmpty())
        return;
    // The watch is cleared before the sink is told, so a second call does nothing until
    // WatchClient runs again.
    m_watched.clear();
    m_sink->OnClientGone(gone);
}

void LocalTransport::HoldSends(bool hold)
{
    {
        std::lock_guard lock(m_lock);
        m_held = hold;
    }
    m_released.notify_all();
}

#pragma once
// An in-process transport: the test plays the client. What the link sends is recorded; attach
// statuses and texts are delivered straight to the link's sink.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "skype/SkypeTransport.h"

class LocalTransport : public ISkypeTransport {
public:
    static constexpr const char* kClientWindow = "local-client";

    bool Create(ISkypeTransportSink* sink, const QString& className) override;
    void Destroy() override;
    QString ApiWindow() const override;
    void BroadcastDiscover() override { ++m_discovers; }
    quint32 SendCopyData(const QString& clientWindow, const QByteArray& data) override;
    void WatchClient(const QString& clientWindow) override { m_watched = clientWindow; }

    // The client's side (call on the link's thread).
    void DeliverAttach(quint32 status, const QString& clientWindow = kClientWindow);
    quint32 DeliverText(const QString& text, const QString& fromWindow = kClientWindow);
    quint32 DeliverBytes(const QByteArray& data, const QString& fromWindow = kClientWindow);
    // The watched client leaves (nothing happens when no client is watched).
    void DeliverClientGone();
    QString Watched() const { return m_watched; }

    // What the link sent, as texts (without the NUL), in order.
    QStringList Sent() const;
    int SendAttempts() const { return m_attempts; }
    void ClearSent();
    // The answer the client gives to every text (1 = taken, 0 = refused).
    void SetSendResult(quint32 result) { m_result = result; }
    void SetCreateFails(bool fails) { m_createFails = fails; }
    // While held, a send waits (the link's send thread stays in it) until the hold is released.
    void HoldSends(bool hold);
    int Discovers() const { return m_discovers; }
    QString ClassName() const;
    bool Created() const { return m_sink != nullptr; }

private:
    ISkypeTransportSink* m_sink = nullptr;
    mutable std::mutex m_lock;
    QStringList m_sent;
    QString m_className;
    std::atomic<quint32> m_result{1};
    std::atomic<int> m_attempts{0};
    std::atomic<int> m_discovers{0};
    bool m_createFails = false;
    bool m_held = false; // guarded by m_lock
    std::condition_variable m_released;
    QString m_watched;
};

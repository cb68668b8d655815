#pragma once
// The link to the Skype client: discovery and attach, the command queue and its send thread,
// the keep-alive, the parser that turns notifications into state and events, and the stores
// it fills (call table, contact list, call-partner map).
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/AudioConstants.h"
#include "audio/AudioRerequester.h"
#include "platform/Event.h"
#include "skype/CallPartnerMap.h"
#include "skype/CallTable.h"
#include "skype/CommandQueue.h"
#include "skype/ContactList.h"
#include "skype/SkypeConstants.h"
#include "skype/SkypeTransport.h"

// Sees every notification before the parser, and every user status the parser records.
// The chat auto-reply engine is one.
class INotificationHook {
public:
    virtual ~INotificationHook() = default;
    virtual void OnNotification(const QString& text) = 0;
    virtual void SetUserStatus(int status) = 0;
};

class SkypeLink : public QObject, public IAudioRerequester, private ISkypeTransportSink {
    Q_OBJECT
public:
    using TransportFactory = std::function<std::unique_ptr<ISkypeTransport>()>;

    // A link not yet started, on the user-interface thread that builds it.
    SkypeLink();
    // Stops the link.
    ~SkypeLink() override;
    SkypeLink(const SkypeLink&) = delete;
    SkypeLink& operator=(const SkypeLink&) = delete;

    // The hook that sees every notification (the chat auto-reply engine in Kestrel), owned by
    // the link from now on; given before Start. Without one the link has none.
    void SetHook(std::unique_ptr<INotificationHook> hook);
    // Starts the link: API window, send thread, discover broadcast. False when the transport
    // cannot be made; a started link stays as it is. Connect to the signals before.
    bool Start();
    // Ends the send thread and destroys the API window. The object stays until destroyed.
    void Stop();

    // Test and platform hooks; set before the link is created.
    static void SetTransportFactory(TransportFactory factory);
    static void SetTimings(const SkypeLinkTimings& timings);
    static SkypeLinkTimings Timings();
    // The ports the audio requests name: where the audio servers listen (the fixed ports unless
    // one was taken). Safe from any thread.
    void SetAudioPorts(std::uint16_t own, std::uint16_t remote) override;
    // The send retry budget is process-wide; tests that count retries start it afresh.
    static void ResetSendRetryBudget();

    // Parser (user-interface thread).
    void ParseNotification(const QString& text);
    bool RequestCallAudio(const QString& callId);
    // Safe from any thread: the call table and the requested ids have their own locks, so the
    // receive thread that saw a connection close queues the commands itself, at once.
    void RerequestAudio() override;
    void ResetCallState();
    bool PlaceCall(const QString& handle);
    bool OpenChat(const QString& handle);
    QString CurrentUserHandle() const;
    bool IsIncoming() const { return m_incoming; }
    int UserStatus() const { return m_userStatus; }

    CommandQueue& Queue() { return m_queue; }
    CallTable& callTable() { return m_callTable; }
    ContactList& Contacts() { return m_contacts; }
    CallPartnerMap& PartnerMap() { return m_partnerMap; }
    INotificationHook* Hook() { return m_hook.get(); }

    // State, for the main window and tests.
    bool IsConnected() const { return m_connected; }
    bool IsWindowCreated() const { return m_windowCreated; }
    bool IsRediscovering() const { return m_rediscovering; }
    bool IsAlive() const { return m_alive; }
    int MissedPings() const { return m_missedPings; }
    bool IsSearchingFriends() const { return m_searchingFriends; }
    bool KeepAliveRunning() const { return m_keepAlive.isActive(); }
    QString ChatName() const { return m_chatName; }
    QString RequestedIds() const;
    QString ClientWindow() const;
    QString ApiWindow() const;
    // Runs one keep-alive tick now (tests drive the keep-alive through this or a short period).
    void KeepAliveTick();

signals:
    // What the link learns about the client, for the main window. Each is emitted on the
    // user-interface thread, by the parser or the transport's reports, after the state it tells
    // of has been recorded.
    // The call in slot of the call table (kNoSlot: a call the table has no room for) changed.
    void callChanged(int slot, CallChange change);
    // The user's online status (OnlineStatus) as the client reported it.
    void userStatusChanged(int status);
    // The client told the current user's handle: the link is attached and CurrentUserHandle() set.
    void attached();
    // The client refused to let Kestrel attach.
    void refused();
    // The client has gone (left the bus or stopped answering): after its calls' ends, the link
    // waits for a client again.
    void detached();
    // The client's main window was minimised or hidden, or shown normally.
    void clientWindowStateChanged(ClientWindowState state);

private:
    void OnAttachMessage(const QString& clientWindow, quint32 status) override;
    quint32 OnCopyData(const QString& senderWindow, const QByteArray& data) override;
    void OnClientGone(const QString& clientWindow) override;
    // The client is gone for good: its calls end as if it had reported them FINISHED, the link
    // closes, and the next attach initialises afresh.
    void LoseClient();

    void AttachInitialisation();
    void CloseLink();
    void SendThread();
    quint32 SendOne(const QString& command);
    void Pause(int ms);
    void QueueFullNameRequest(const QString& handle);
    bool RequestCallAudio(const QString& callId, bool again);

    // Parser pieces.
    void ParseUsers(const QString& rest);
    void ParseUser(const QString& rest);
    void ParseStatus(const QString& rest, bool connStatus);
    void ParseCall(const QString& rest);
    void ParseChat(const QString& rest);
    void ParseChatMessage(const QString& rest);
    void ParseWindowState(const QString& rest);

    CommandQueue m_queue;
    CallTable m_callTable;
    ContactList m_contacts;
    CallPartnerMap m_partnerMap;
    std::unique_ptr<INotificationHook> m_hook;
    std::unique_ptr<ISkypeTransport> m_transport;
    std::thread m_sendThread;

    mutable std::mutex m_sharedLock; // requested ids and client window, used off-thread too
    QString m_requestedIds;
    QString m_clientWindow;
    QString m_currentUser;

    std::atomic<std::uint16_t> m_ownAudioPort{kOwnSidePort};
    std::atomic<std::uint16_t> m_remoteAudioPort{kRemoteSidePort};
    std::atomic<int> m_userStatus{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_windowCreated{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_rediscovering{false};
    std::atomic<bool> m_alive{false};
    bool m_searchingFriends = false;
    bool m_incoming = true;
    bool m_openChatBusy = false;
    QString m_chatName;
    Event m_chatOpened{false};
    Event m_attached{false};
    Event m_stopEvent{true};
    int m_missedPings = 0;
    QTimer m_keepAlive;
    SkypeLinkTimings m_timings;
};

/*
 * Drives the link to the client. Start creates the transport and the send thread and broadcasts
 * Discover; attach answers and notifications then arrive through the transport callbacks. The
 * parser turns each notification into call-table and contact-list updates, signals and follow-up
 * commands, while the send thread drains the command queue through SendOne. m_sharedLock guards
 * the client window and the requested call ids, which both threads read. The send thread sends
 * nothing until the first successful attach sets m_attached, and the queue is open only while
 * connected.
 */
#include "skype/SkypeLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include "skype/DBusTransport.h"
#include "skype/SkypeLog.h"
#include "skype/SkypeText.h"
#include "platform/ThreadName.h"

using namespace SkypeText;

namespace {

// These are process-wide: the factory, the timings and the retry count below apply to every link,
// and each link copies the timings when it is constructed.
SkypeLink::TransportFactory g_transportFactory;
SkypeLinkTimings g_timings;
// Retries of failed sends over the whole run.
std::atomic<int> g_sendRetries{0};

// For port 5000 this gives set_capture_mic port="5000" with a leading blank, appended after "alter
// call " and the id.
QString MicClause(unsigned short port) { return QStringLiteral(" set_capture_mic port=\"%1\"").arg(port); }
QString OutputClause(unsigned short port)
{
    return QStringLiteral(" set_output soundcard=\"default\", port=\"%1\"").arg(port);
}

// Expects an upper-case word; any unlisted word is OnlineUnknown. SKYPEOUT is recognised only for
// a contact, so a user or connection status of SKYPEOUT also gives Unknown.
int OnlineStatusOf(const QString& upperWord, bool forContact)
{
    static const std::pair<const char*, int> table[] = {
        {"UNKNOWN", OnlineUnknown}, {"LOGGEDOUT", OnlineLoggedOut}, {"OFFLINE", OnlineOffline},
        {"ONLINE", OnlineOnline},   {"SKYPEME", OnlineSkypeMe},     {"AWAY", OnlineAway},
        {"NA", OnlineNotAvailable}, {"DND", OnlineDoNotDisturb},    {"INVISIBLE", OnlineInvisible},
    };
    for (const auto& [word, code] : table)
        if (upperWord == QLatin1String(word))
            return code;
    if (forContact && upperWord == QLatin1String("SKYPEOUT"))
        return OnlineSkypeOut;
    return OnlineUnknown;
}

// All three hold words fold into CallOnHold, and an unlisted word gives CallNoStatus.
int CallStatusOf(const QString& upperWord)
{
    static const std::pair<const char*, int> table[] = {
        {"UNPLACED", CallUnplaced},   {"ROUTING", CallRouting},       {"EARLYMEDIA", CallEarlyMedia},
        {"RINGING", CallRinging},     {"INPROGRESS", CallInProgress}, {"ONHOLD", CallOnHold},
        {"LOCALHOLD", CallOnHold},    {"REMOTEHOLD", CallOnHold},     {"FINISHED", CallFinished},
        {"MISSED", CallMissed},       {"REFUSED", CallRefused},       {"BUSY", CallBusy},
        {"CANCELLED", CallCancelled}, {"FAILED", CallFailed},
    };
    for (const auto& [word, code] : table)
        if (upperWord == QLatin1String(word))
            return code;
    return CallNoStatus;
}

// Watches for the application's quit request while OpenChat pumps messages.
class QuitWatcher : public QObject {
public:
    bool seen = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Quit)
            seen = true;
        // Returning false lets the quit event go on to its receiver; the filter only notes that it
        // came.
        return false;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

SkypeLink::SkypeLink() : m_callTable(m_queue), m_timings(g_timings)
{
    // The repeating timer is started on attach, and each timeout runs KeepAliveTick on this
    // object's thread.
    m_keepAlive.setParent(this);
    m_keepAlive.setSingleShot(false);
    connect(&m_keepAlive, &QTimer::timeout, this, &SkypeLink::KeepAliveTick);
}

SkypeLink::~SkypeLink()
{
    Stop();
    m_keepAlive.stop();
}

void SkypeLink::SetHook(std::unique_ptr<INotificationHook> hook) { m_hook = std::move(hook); }

void SkypeLink::SetTransportFactory(TransportFactory factory) { g_transportFactory = std::move(factory); }

void SkypeLink::SetAudioPorts(std::uint16_t own, std::uint16_t remote)
{
    m_ownAudioPort = own;
    m_remoteAudioPort = remote;
}
// Affects each SkypeLink and DBusTransport constructed afterwards; existing ones keep the timings
// they copied.
void SkypeLink::SetTimings(const SkypeLinkTimings& timings) { g_timings = timings; }
SkypeLinkTimings SkypeLink::Timings() { return g_timings; }
// Resets the run-wide retry count that SendThread draws from.
void SkypeLink::ResetSendRetryBudget() { g_sendRetries = 0; }

bool SkypeLink::Start()
{
    if (m_windowCreated)
        return true;
    m_transport = g_transportFactory ? g_transportFactory() : std::make_unique<DBusTransport>();
    // A fresh class name per run keeps two running copies from sharing one.
    const QString className =
        QString::fromLatin1(kApiWindowClassPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Without a transport the link stays unstarted, so a later Start tries again.
    if (!m_transport || !m_transport->Create(this, className)) {
        qCWarning(lcSkype) << "the link cannot reach the session bus; the client will not be found";
        m_transport.reset();
        return false;
    }
    m_windowCreated = true;
    // m_stop is cleared before the thread starts, so a Start after Stop gets a running loop.
    m_stop = false;
    m_sendThread = std::thread([this] { SendThread(); });
    m_rediscovering = false;
    // The send thread is already waiting on m_attached, so nothing is sent until a client answers
    // this broadcast with a successful attach.
    m_transport->BroadcastDiscover();
    return true;
}

void SkypeLink::Stop()
{
    // The order matters: m_stopEvent ends any Pause, Clear and Wake end WaitForCommand with
    // nothing to take, and setting m_attached frees a thread that never saw an attach. Only then
    // can join return.
    m_stop = true;
    m_stopEvent.Set();
    m_queue.Clear();
    m_queue.Wake();
    if (m_windowCreated) {
        m_transport->Destroy();
        m_windowCreated = false;
        m_attached.Set(); // a send thread still waiting for its first attach wakes up and ends
    }
    if (m_sendThread.joinable())
        m_sendThread.join();
}

// ---------------------------------------------------------------------------------------------
// Transport side (user-interface thread)

void SkypeLink::OnAttachMessage(const QString& clientWindow, quint32 status)
{
    // AttachSucceeded while m_rediscovering is set is the client answering a keep-alive broadcast:
    // the window is updated, but the queue and the first queries are not set up again.
    switch (status) {
    case AttachSucceeded: {
        std::lock_guard lock(m_sharedLock);
        m_clientWindow = clientWindow;
    }
        if (!m_rediscovering) {
            qCInfo(lcSkype) << "attached to the client" << clientWindow;
            AttachInitialisation();
        }
        m_rediscovering = false;
        m_alive = true;
        // Restarting the timer puts the next tick a full keepAliveMs away.
        m_keepAlive.start(m_timings.keepAliveMs);
        if (m_windowCreated)
            m_transport->WatchClient(clientWindow); // may report at once that it has left
        break;
    case AttachRefused:
        qCWarning(lcSkype) << "the client refused to let Kestrel attach";
        CloseLink();
        emit refused();
        break;
    case AttachApiAvailable:
        // When the client announces its API and no link is up, Discover is broadcast again so the
        // client can attach.
        if (!m_connected) {
            m_rediscovering = false;
            if (m_windowCreated)
                m_transport->BroadcastDiscover();
        }
        break;
    default: // pending authorisation, not available: wait for the next message
        break;
    }
}

quint32 SkypeLink::OnCopyData(const QString& senderWindow, const QByteArray& data)
{
    {
        std::lock_guard lock(m_sharedLock);
        // Before any attach, and from any window other than the attached client's, a notification
        // is refused with 0.
        if (m_clientWindow.isEmpty())
            return 0;
        if (senderWindow != m_clientWindow) {
            qCWarning(lcSkype) << "a notification from" << senderWindow << "is refused: the client is"
                               << m_clientWindow;
            return 0;
        }
    }
    // The text ends at the first NUL when the data carries one, so "pong\0" becomes "pong".
    const qsizetype nul = data.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? data : data.left(nul));
    // A pong, in any letter case, only marks the client alive for KeepAliveTick; it goes to
    // neither the hook nor the parser.
    if (Lower(text) == QLatin1String("pong")) {
        m_alive = true;
    } else if (!text.isEmpty()) {
        // The hook sees each raw notification before the parser acts on it.
        if (m_hook)
            m_hook->OnNotification(text);
        ParseNotification(text);
    }
    return 1;
}

void SkypeLink::AttachInitialisation()
{
    m_missedPings = 0;
    m_attached.Set();
    // The queue opens before the first queries are added, because Enqueue drops commands while the
    // queue is closed.
    m_queue.Open();
    m_connected = true;
    m_queue.Enqueue("get currentuserhandle");
    m_queue.Enqueue("get connstatus");
    m_queue.Enqueue("get userstatus");
    // ParseUsers takes the answer to this search only while the flag is set.
    m_searchingFriends = true;
    m_queue.Enqueue("search friends");
}

void SkypeLink::CloseLink()
{
    // Once closed, the queue refuses Enqueue and TakeFirst until AttachInitialisation reopens it;
    // commands already queued stay.
    m_attached.Reset();
    m_queue.Close();
    m_connected = false;
}

// Traced with kMaxMissedPings 3: a tick with m_alive set sends a ping and clears the flag. If no
// pong comes, the next three ticks each broadcast Discover, and the fifth gives up through
// LoseClient, four periods after the ping. A pong or an attach answer sets m_alive, and the next
// tick starts over.
void SkypeLink::KeepAliveTick()
{
    if (m_alive) {
        m_alive = false;
        m_queue.Enqueue("ping");
        m_missedPings = 0;
    } else if (m_missedPings < kMaxMissedPings) {
        m_rediscovering = true;
        if (m_windowCreated)
            m_transport->BroadcastDiscover();
        ++m_missedPings;
    } else {
        qCWarning(lcSkype) << "the client stopped answering pings; given up";
        LoseClient();
    }
}

void SkypeLink::OnClientGone(const QString& clientWindow)
{
    // Only the currently attached client counts; a report about any other window is ignored.
    if (clientWindow != ClientWindow())
        return;
    qCInfo(lcSkype) << "the client" << clientWindow << "has left the session bus";
    LoseClient();
    // Whichever client comes next (a new process has a new bus name) is asked to attach.
    if (m_windowCreated)
        m_transport->BroadcastDiscover();
}

void SkypeLink::LoseClient()
{
    m_missedPings = 0;
    m_keepAlive.stop();
    CloseLink();
    m_rediscovering = false;
    // The queue is cleared after it is closed, so nothing meant for the old client reaches a new
    // one.
    m_queue.Clear(); // meant for the client that has gone
    if (m_windowCreated)
        m_transport->WatchClient(QString());
    {
        std::lock_guard lock(m_sharedLock);
        m_clientWindow.clear();
    }
    // Nobody will report the end of the calls it was running: they end here, one event each,
    // as if the client had said FINISHED.
    for (const QString& id : m_callTable.OpenCallIds()) {
        const int slot = m_callTable.UpdateStatus(id, CallFinished);
        emit callChanged(slot, CallChange::Status);
    }
    // detached follows the last of the call events above.
    emit detached();
}

// ---------------------------------------------------------------------------------------------
// Send thread

void SkypeLink::Pause(int ms)
{
    m_stopEvent.Wait(ms); // wakes early when the link stops
}

void SkypeLink::SendThread()
{
    NameThisThread("send");
    // Blocks until the first successful attach or until Stop.
    m_attached.Wait();
    while (!m_stop) {
        std::optional<QString> command = m_queue.TakeFirst();
        if (!command) {
            // Idle until the next command is queued: it goes out at once, not a period later.
            m_queue.WaitForCommand(m_timings.sendIdleMs);
            continue;
        }
        // Drains the queue with a sendGapMs pause after each command; an empty queue returns
        // control to the outer wait.
        while (command) {
            if (m_stop) {
                Pause(m_timings.sendIdleMs);
                return;
            }
            quint32 result = SendOne(*command);
            // The retry budget is shared across the whole run: with kSendRetryBudget at 5 there
            // are five retries in total, after which each failing command is dropped after its
            // first try.
            while (result == 0 && !m_stop && g_sendRetries < kSendRetryBudget) {
                if (++g_sendRetries == kSendRetryBudget)
                    qCWarning(lcSkype) << "the retries for failed sends are used up; a command that fails"
                                       << "from now on is dropped at once";
                Pause(m_timings.sendRetryMs);
                result = SendOne(*command);
            }
            // Only the command's first word: a chat reply carries the user's text.
            if (result == 0 && !m_stop)
                qCWarning(lcSkype) << "a command could not be sent and is dropped:" << command->section(u' ', 0, 0);
            Pause(m_timings.sendGapMs);
            command = m_queue.TakeFirst();
        }
    }
}

// Returns the transport's answer, and 0 when not connected, when there is no client window or when
// the client did not take the command; any other value counts as sent.
quint32 SkypeLink::SendOne(const QString& command)
{
    if (!m_connected)
        return 0;
    QByteArray data = command.toUtf8();
    if (data.isEmpty())
        return 0;
    data.append('\0'); // fits the send buffer: the queue takes no command that does not
    QString client;
    {
        std::lock_guard lock(m_sharedLock);
        // The window is copied under the lock so the blocking send runs without holding the lock.
        client = m_clientWindow;
    }
    if (client.isEmpty())
        return 0;
    return m_transport->SendCopyData(client, data);
}

// ---------------------------------------------------------------------------------------------
// Chat window

bool SkypeLink::OpenChat(const QString& handle)
{
    // A call made while another OpenChat is pumping events is refused.
    if (m_openChatBusy)
        return false;
    m_openChatBusy = true;
    m_queue.Enqueue("chat create " + handle);
    // Any earlier report is forgotten, so only a report that comes from here on ends the wait.
    m_chatOpened.Reset();

    QuitWatcher quit;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(&quit);
    bool reported = false;
    // With the default timings this waits up to 3000 times for 3 ms each, with event processing
    // between the waits.
    for (int i = 0; i < m_timings.openChatWaits; ++i) {
        if (m_chatOpened.Wait(m_timings.openChatWaitMs)) {
            reported = true;
            break;
        }
        QCoreApplication::processEvents();
        if (m_chatOpened.IsSet()) {
            reported = true;
            break;
        }
        if (quit.seen || m_stop)
            break;
    }
    // false is returned only when no report came and neither a quit nor Stop cut the wait short.
    if (!reported && !quit.seen && !m_stop) {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(&quit);
        m_openChatBusy = false;
        return false;
    }
    m_chatOpened.Reset();
    // m_chatName holds the name that ParseChat took from the last dialog report.
    m_queue.Enqueue("open chat " + m_chatName);
    QElapsedTimer settle;
    settle.start();
    // Events are pumped for openChatSettleMs with 5 ms sleeps between rounds, so notifications are
    // handled before the method returns.
    while (settle.elapsed() < m_timings.openChatSettleMs) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(&quit);
    m_openChatBusy = false;
    // The filter was removed above, so the quit sent again here is not counted a second time.
    if (quit.seen)
        QCoreApplication::quit(); // hand the quit request back to the main loop
    return true;
}

// ---------------------------------------------------------------------------------------------
// Parser (user-interface thread)

QString SkypeLink::CurrentUserHandle() const { return m_currentUser; }

QString SkypeLink::RequestedIds() const
{
    std::lock_guard lock(m_sharedLock);
    return m_requestedIds;
}

QString SkypeLink::ClientWindow() const
{
    std::lock_guard lock(m_sharedLock);
    return m_clientWindow;
}

QString SkypeLink::ApiWindow() const { return m_transport ? m_transport->ApiWindow() : QString(); }

bool SkypeLink::RequestCallAudio(const QString& callId) { return RequestCallAudio(callId, false); }

// For call 12 this queues "alter call 12" plus the mic clause with m_ownAudioPort, then the same
// with the output clause and m_remoteAudioPort.
bool SkypeLink::RequestCallAudio(const QString& callId, bool again)
{
    // A request made again (a connection closed) is queued only when the same request is not
    // already waiting: a storm of closed connections costs the client two commands per call.
    const QString mic = "alter call " + callId + MicClause(m_ownAudioPort);
    const QString output = "alter call " + callId + OutputClause(m_remoteAudioPort);
    if (again) {
        m_queue.EnqueueOnce(mic);
        m_queue.EnqueueOnce(output);
    } else {
        m_queue.Enqueue(mic);
        m_queue.Enqueue(output);
    }
    std::lock_guard lock(m_sharedLock);
    // Remembered once per exact id: a search inside the text would take call 4 for part of 41.
    const QStringList ids = m_requestedIds.split(u' ', Qt::SkipEmptyParts);
    // m_requestedIds is a blank-separated list with a trailing blank, e.g. "4 41 " after requests
    // for 4 and 41.
    if (!ids.contains(callId))
        m_requestedIds += callId + u' ';
    return true;
}

void SkypeLink::RerequestAudio()
{
    // The remembered ids are asked for again, each in the once form, only while some call is in
    // progress.
    if (!m_callTable.AnyWithStatus(CallInProgress))
        return;
    const QString ids = Trim(RequestedIds());
    if (ids.isEmpty())
        return;
    for (const QString& id : ids.split(u' ', Qt::SkipEmptyParts))
        RequestCallAudio(id, true);
}

void SkypeLink::ResetCallState()
{
    {
        std::lock_guard lock(m_sharedLock);
        m_requestedIds.clear();
    }
    m_callTable.Clear();
    m_incoming = false;
}

bool SkypeLink::PlaceCall(const QString& handle) { return m_queue.Enqueue("call " + handle); }

void SkypeLink::QueueFullNameRequest(const QString& handle)
{
    const QString trimmed = Trim(handle);
    if (!trimmed.isEmpty())
        m_queue.Enqueue("get user " + trimmed + " fullname", CommandQueue::Lane::Contacts);
}

// The first word, lower-cased, picks the handler, and the trimmed rest is passed on; for example,
// "CALL 12 STATUS RINGING" reaches ParseCall as "12 STATUS RINGING".
void SkypeLink::ParseNotification(const QString& notification)
{
    const QString text = Trim(notification);
    if (text.isEmpty())
        return;
    QString first, rest;
    if (!SplitAtBlank(text, first, rest))
        return;
    first = Lower(first);
    rest = Trim(rest);

    if (first == QLatin1String("users"))
        ParseUsers(rest);
    else if (first == QLatin1String("user"))
        ParseUser(rest);
    else if (first == QLatin1String("connstatus"))
        ParseStatus(rest, true);
    else if (first == QLatin1String("call"))
        ParseCall(rest);
    else if (first == QLatin1String("userstatus"))
        ParseStatus(rest, false);
    else if (first == QLatin1String("currentuserhandle")) {
        // The attached signal waits for the user's handle, so listeners can read
        // CurrentUserHandle.
        m_currentUser = rest;
        emit attached();
    } else if (first == QLatin1String("error")) {
        // answers to rejected commands: nothing is retried
    } else if (first == QLatin1String("skypeversion")) {
        // the client's version: nothing depends on it
    } else if (first == QLatin1String("chat"))
        ParseChat(rest);
    else if (first == QLatin1String("message") || first == QLatin1String("chatmessage"))
        ParseChatMessage(rest);
    else if (first == QLatin1String("windowstate"))
        ParseWindowState(rest);
}

void SkypeLink::ParseUsers(const QString& list)
{
    if (!m_searchingFriends)
        return;
    QString rest = list;
    auto take = [this](const QString& handle) {
        if (handle.isEmpty())
            return; // a doubled separator names nobody
        m_contacts.Add(handle);
        QueueFullNameRequest(handle);
    };
    // Pieces are split only at a comma followed by a blank; for example, "a, , b" gives a, then an
    // empty piece that is skipped, then b.
    for (qsizetype at = rest.indexOf(QLatin1String(", ")); at >= 0; at = rest.indexOf(QLatin1String(", "))) {
        take(rest.left(at));
        rest = Trim(rest.mid(at + 2));
    }
    take(rest);
}

void SkypeLink::ParseUser(const QString& rest)
{
    QString handle, tail;
    if (!SplitAtBlank(rest, handle, tail))
        return;
    tail = Trim(tail);
    QString property, value;
    if (SplitAtBlank(tail, property, value)) {
        property = Upper(property);
        value = Trim(value);
        // Full names of the current user and of call partners are not stored.
        if (property == QLatin1String("FULLNAME")) {
            if (handle != m_currentUser && !m_callTable.IsPartner(handle))
                m_contacts.SetFullName(handle, value);
        } else if (property == QLatin1String("ONLINESTATUS")) {
            m_contacts.SetStatus(handle, OnlineStatusOf(Upper(value), true));
        } else if (property == QLatin1String("BUDDYSTATUS")) {
            // BUDDYSTATUS 1 removes the contact, and 2 or 3 adds it and asks for its full name;
            // any other number changes nothing.
            const long long n = ToInt(value);
            if (n == 1) {
                m_contacts.Remove(handle);
            } else if (n == 2 || n == 3) {
                m_contacts.Add(handle);
                QueueFullNameRequest(handle);
            }
        }
    } else {
        // A property with no value: a missing full name is stood in for by the handle.
        if (Upper(tail) == QLatin1String("FULLNAME") && !m_callTable.IsPartner(handle))
            m_contacts.SetFullName(handle, handle);
    }
}

void SkypeLink::ParseStatus(const QString& rest, bool connStatus)
{
    const QString word = Upper(rest);
    const int code = OnlineStatusOf(word, false);
    // Only a connection status of LOGGEDOUT clears m_connected, after which SendOne sends nothing;
    // both kinds of status still emit userStatusChanged with the mapped code.
    if (connStatus && word == QLatin1String("LOGGEDOUT"))
        m_connected = false;
    m_userStatus = code;
    emit userStatusChanged(code);
    if (m_hook)
        m_hook->SetUserStatus(code);
}

void SkypeLink::ParseCall(const QString& rest)
{
    QString id, tail;
    if (!SplitAtBlank(rest, id, tail))
        return;
    QString property, value;
    if (!SplitAtBlank(tail, property, value))
        return;
    property = Upper(property);

    if (property == QLatin1String("STATUS")) {
        const int code = CallStatusOf(Upper(value));
        // Routing and ringing ask for the call's direction. A call going into progress also
        // requests audio on the link's ports and asks for its direction, target identity and
        // partner, all queued before the table changes.
        if (code == CallRouting || code == CallRinging) {
            m_queue.Enqueue("get call " + id + " type");
        } else if (code == CallInProgress) {
            RequestCallAudio(id);
            m_queue.Enqueue("get call " + id + " type");
            m_queue.Enqueue("get call " + id + " target_identity");
            m_queue.Enqueue("get call " + id + " partner_handle");
        }
        // callChanged is emitted with whatever slot UpdateStatus returns, for every status word,
        // including unknown ones that map to CallNoStatus.
        const int slot = m_callTable.UpdateStatus(id, code);
        emit callChanged(slot, CallChange::Status);
    } else if (property == QLatin1String("PARTNER_HANDLE")) {
        // The partner goes to three places: m_partnerMap, the call's slot, and the contact list
        // along with a name request.
        m_partnerMap.Set(id, value);
        const int slot = m_callTable.SetPartner(id, value);
        m_contacts.Add(value);
        QueueFullNameRequest(value);
        emit callChanged(slot, CallChange::Partner);
    } else if (property == QLatin1String("DTMF")) {
        // A key the user pressed: the call gets its slot; nothing else depends on the key.
        if (Trim(value).size() == 1)
            m_callTable.FindOrAdd(id);
    } else if (property == QLatin1String("DURATION")) {
        // A call that was already running at attach time gets into the table this way.
        if (m_callTable.CountWithStatus() == 0) {
            // When CountWithStatus is zero, a call reported only by its duration is queried for
            // its partner, direction, status and conference size.
            m_queue.Enqueue("get call " + id + " partner_handle");
            m_queue.Enqueue("get call " + id + " type");
            m_queue.Enqueue("get call " + id + " status");
            m_queue.Enqueue("get call " + id + " conf_participants_count");
        }
    } else if (property == QLatin1String("CONF_PARTICIPANTS_COUNT")) {
        // For a conference of two or more while the table counts calls, only participants 0 and 1
        // are asked for.
        if (m_callTable.CountWithStatus() != 0 && ToInt(value) >= 2) {
            m_queue.Enqueue("get call " + id + " conf_participant 0");
            m_queue.Enqueue("get call " + id + " conf_participant 1");
        }
    } else if (property == QLatin1String("TYPE")) {
        if (value.isEmpty())
            return;
        // Case is ignored: incoming_p2p and incoming_pstn mean incoming, and any other non-empty
        // type means outgoing. m_incoming keeps the last answer whether or not the call has a
        // slot.
        m_incoming =
            EqualsNoCase(value, QStringLiteral("incoming_p2p")) || EqualsNoCase(value, QStringLiteral("incoming_pstn"));
        // A recording that began before this answer takes its direction from it.
        const int slot = m_callTable.SetIncoming(id, m_incoming);
        if (slot != kNoSlot)
            emit callChanged(slot, CallChange::Type);
    }
}

void SkypeLink::ParseChat(const QString& rest)
{
    QString name, tail;
    if (!SplitAtBlank(rest, name, tail))
        return;
    // The tail must match exactly, upper case included; any other chat property is ignored.
    if (tail == QLatin1String("STATUS DIALOG") || tail == QLatin1String("STATUS LEGACY_DIALOG")) {
        m_chatName = name;
        m_chatOpened.Set();
    }
}

void SkypeLink::ParseChatMessage(const QString& rest)
{
    QString id, tail;
    if (!SplitAtBlank(rest, id, tail))
        return;
    id = Trim(id);
    tail = Trim(tail);
    QString property, after;
    if (!SplitAtBlank(tail, property, after))
        return;
    // Each received chat message leads to a query for its chat's name; other message properties
    // are ignored.
    if (property == QLatin1String("STATUS") && after == QLatin1String("RECEIVED"))
        m_queue.Enqueue("get chatmessage " + id + " chatname");
}

void SkypeLink::ParseWindowState(const QString& rest)
{
    const QString state = Upper(rest);
    // MINIMIZED and HIDDEN both report Hidden, and NORMAL reports Normal; any other state emits
    // nothing.
    if (state == QLatin1String("MINIMIZED") || state == QLatin1String("HIDDEN"))
        emit clientWindowStateChanged(ClientWindowState::Hidden);
    else if (state == QLatin1String("NORMAL"))
        emit clientWindowStateChanged(ClientWindowState::Normal);
}

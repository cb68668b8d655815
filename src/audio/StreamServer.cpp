/*
 * Receives the stream server's data over Linux sockets. A listening socket and its clients share
 * one table guarded by a mutex. Each Poll waits on all of them plus an eventfd, serves one ready
 * slot in round-robin order and turns it into an accept, a read or a close. Assemble cuts reads
 * into whole blocks and keeps each connection's incomplete tail. CloseAll uses the gate and the
 * eventfd to take the table from a Poll blocked in poll(), and ReceiveThread loops over Poll until
 * a result tells it to stop.
 */
#include "audio/StreamServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "audio/AudioLog.h"
#include "platform/SocketOwner.h"
#include "platform/ThreadName.h"

namespace {

// Errors of accept() that only mean this one connection went away before it was taken.
bool AcceptMayGoOn(int error)
{
    // Accept turns each of these (apart from EAGAIN and EINTR, which mean nothing to do) into
    // ECONNABORTED, and the receive loop goes on from that; any other accept error ends the loop.
    switch (error) {
    case EAGAIN:
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EPERM:
        return true;
    default:
        return false;
    }
}

// True when the connection's other end belongs to a process of this process's user.
bool FromSameUser(int fd, const sockaddr_in& peer)
{
    // LoopbackPeerUid needs the addresses of both ends, so a connection that is not IPv4 on both
    // sides is refused.
    sockaddr_in local{};
    socklen_t len = sizeof(local);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET ||
        peer.sin_family != AF_INET)
        return false;
    // owner is compared only when LoopbackPeerUid reports success, and it must equal the effective
    // user id.
    uid_t owner = 0;
    return LoopbackPeerUid(peer, local, owner) && owner == geteuid();
}

// Ends a connection at once with a reset; nothing it sent is read.
void Refuse(int fd)
{
    // A linger of zero seconds makes close send a reset and drop any unread data instead of
    // shutting down in the normal way.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    close(fd);
}

// Reads and clears the socket's pending error; when getsockopt itself fails, its errno is returned
// instead.
int SocketError(int fd)
{
    int error = 0;
    socklen_t len = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        return errno;
    return error;
}

} // namespace

// These are the results after which the receive thread keeps polling: success, an accept that was
// aborted or refused, and errors that end only one connection, which Receive has already removed.
bool StreamServer::ReceivingGoesOn(int error)
{
    switch (error) {
    case 0:
    case ECONNABORTED:
    case EPIPE:
    case ECONNRESET:
    case ECONNREFUSED:
        return true;
    default:
        return false;
    }
}

StreamServer::StreamServer()
{
    // The eventfd is non-blocking, so Poll's read of the counter never waits; a failure is kept in
    // m_wakeError, and every Poll then returns it.
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        m_wakeError = errno;
    // Reserves room for kMaxSockets entries, so the table does not reallocate while it grows to
    // that size.
    m_sockets.reserve(kMaxSockets);
}

StreamServer::~StreamServer()
{
    {
        // The sockets are closed under the mutex; the eventfd is closed last.
        std::lock_guard lock(m_mutex);
        RemoveAllLocked();
    }
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

int StreamServer::Listen(std::uint32_t address, std::uint16_t port)
{
    std::lock_guard lock(m_mutex);
    // A second Listen on a server that still has sockets is refused with EISCONN.
    if (!m_sockets.empty())
        return EISCONN;

    // The socket is non-blocking, so accept4 in Accept returns EAGAIN instead of waiting when a
    // ready connection has already gone.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    // Lets a restarted Kestrel listen again at once; Linux still refuses a second listener.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    Entry listening;
    listening.fd = fd;
    // The socket takes slot 0 before bind, so a failing bind or listen closes it through
    // RemoveAllLocked.
    m_sockets.push_back(listening);
    m_count = 1;

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0 || listen(fd, kListenBacklog) != 0) {
        const int error = errno;
        RemoveAllLocked();
        return error;
    }
    // With port 0 the kernel picks the port; getsockname reads back the one that was bound.
    socklen_t len = sizeof(sa);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        m_localPort = ntohs(sa.sin_port);
    // Round-robin starts again from the wake-up slot.
    m_next = 0;
    return 0;
}

void StreamServer::Wake()
{
    // Adds 1 to the eventfd counter, which makes it readable; a failed write is ignored, since any
    // nonzero counter already wakes Poll.
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(m_wakeFd, &one, sizeof(one));
    }
}

int StreamServer::Poll(std::uint8_t* buffer, PollResult& result)
{
    result = PollResult{};
    if (m_wakeFd < 0)
        return m_wakeError ? m_wakeError : EBADF;

    // Blocks while CloseAll holds the gate closed, so a looping receive thread cannot take the
    // mutex back before CloseAll does.
    m_gate.Wait();
    std::unique_lock lock(m_mutex);
    if (m_sockets.empty())
        return ENOTCONN;

    // Slot 0 is the wake-up; slot i + 1 is socket i.
    pollfd fds[kMaxSockets + 1];
    const std::size_t slotCount = m_sockets.size() + 1;
    fds[0] = {m_wakeFd, POLLIN, 0};
    for (std::size_t i = 0; i < m_sockets.size(); ++i)
        fds[i + 1] = {m_sockets[i].fd, POLLIN, 0};
    for (;;) {
        // poll waits with no timeout while the mutex is held; only an event or the wake-up ends
        // the wait, and EINTR retries it.
        const int ready = ::poll(fds, slotCount, -1);
        if (ready > 0)
            break;
        if (ready < 0 && errno != EINTR)
            return errno;
    }

    // The first ready slot after the one served last, wrapping round.
    std::size_t slot = 0;
    // For example, with the wake-up, the listener and two clients (4 slots), m_next 2 and slots 1
    // and 3 ready, step 1 finds slot 3; the next Poll starts after 3 and wraps to 0, then 1.
    for (std::size_t step = 1; step <= slotCount; ++step) {
        const std::size_t s = (m_next + step) % slotCount;
        if (fds[s].revents != 0) {
            slot = s;
            break;
        }
    }
    m_next = slot;

    // Reading the eventfd resets its counter to 0; Poll returns 0 with no events and releases the
    // mutex, so CloseAll can take it.
    if (slot == 0) {
        std::uint64_t value;
        [[maybe_unused]] ssize_t n = read(m_wakeFd, &value, sizeof(value));
        return 0;
    }

    const std::size_t i = slot - 1;
    // An invalid descriptor is dropped from the table; ENOTSOCK then stops the receive thread
    // without a warning.
    if (fds[slot].revents & POLLNVAL) {
        Remove(i);
        return ENOTSOCK;
    }
    if (i == 0) {
        // An error on the listening socket is returned as its pending socket error and reported as
        // an accept event.
        if (fds[slot].revents & POLLERR) {
            result.events = kNetEventAccept;
            return SocketError(m_sockets[0].fd);
        }
        return Accept(result);
    }
    return Receive(i, buffer, result);
}

int StreamServer::Accept(PollResult& result)
{
    result.events = kNetEventAccept;
    sockaddr_in peer{};
    socklen_t len = sizeof(peer);
    const int fd = accept4(m_sockets[0].fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EINTR)
            return 0;
        return AcceptMayGoOn(error) ? ECONNABORTED : error;
    }
    if (static_cast<int>(m_sockets.size()) > kMaxClients) {
        // The table is full: refuse with a reset rather than an orderly close.
        qCWarning(lcAudio) << "port" << m_localPort.load() << "has" << kMaxClients << "connections; another is refused";
        Refuse(fd);
        return ECONNREFUSED;
    }
    // Only the user's own programs may stream into the user's recordings.
    if (!FromSameUser(fd, peer)) {
        qCWarning(lcAudio) << "port" << m_localPort.load() << "refuses a connection from another user's program";
        Refuse(fd);
        return ECONNREFUSED;
    }
    Entry client;
    client.fd = fd;
    // The peer address is kept in network byte order, as PollResult reports it.
    client.peer = peer.sin_addr.s_addr;
    m_sockets.push_back(client);
    m_count = static_cast<int>(m_sockets.size());
    result.socket = fd;
    result.peer = client.peer;
    return 0;
}

int StreamServer::Receive(std::size_t i, std::uint8_t* buffer, PollResult& result)
{
    Entry& entry = m_sockets[i];
    result.socket = entry.fd;
    result.peer = entry.peer;
    // At most kMaxReceiveBytes are read per Poll, so a connection with more waiting yields to the
    // other ready slots in turn.
    const ssize_t n = recv(entry.fd, buffer, kMaxReceiveBytes, 0);
    if (n > 0) {
        result.events = kNetEventRead;
        result.bytes = static_cast<int>(n);
        Assemble(entry, buffer, result.bytes, result);
        return 0;
    }
    if (n == 0) {
        // The peer closed the connection; the bytes of an incomplete block go with it.
        result.events = kNetEventClose;
        Remove(i);
        return 0;
    }
    const int error = errno;
    // There was nothing to read after all: this is reported as a read event of 0 bytes with no
    // blocks.
    if (error == EAGAIN || error == EINTR) {
        result.events = kNetEventRead;
        return 0;
    }
    // Any other receive error closes the connection and is returned; ReceiveThread goes on after
    // ECONNRESET and similar errors and stops on the rest.
    result.events = kNetEventClose;
    Remove(i);
    return error;
}

void StreamServer::Assemble(Entry& entry, const std::uint8_t* data, int n, PollResult& result)
{
    // For example, with a block of 320 bytes and nothing pending, a read of 700 bytes reports 640
    // bytes of blocks straight from the caller's buffer and keeps 60.
    if (entry.pendingBytes == 0) {
        // In step with the stream: the whole blocks are in the caller's buffer already.
        const int whole = n - n % kBlockBytes;
        result.blocks = data;
        result.blockBytes = whole;
        std::memcpy(entry.pending, data + whole, static_cast<std::size_t>(n - whole));
        entry.pendingBytes = n - whole;
        return;
    }
    // need is what completes the pending block; a shorter read is only added to the pending bytes
    // and reports no blocks.
    const int need = kBlockBytes - entry.pendingBytes;
    if (n < need) {
        std::memcpy(entry.pending + entry.pendingBytes, data, static_cast<std::size_t>(n));
        entry.pendingBytes += n;
        return;
    }
    // For example, with 100 bytes pending and a read of 700 bytes: need 220, rest 480, whole 320.
    // m_assembly then holds 640 bytes of blocks, and 160 bytes stay pending. The copy is needed
    // because the pending bytes must come first.
    std::memcpy(m_assembly, entry.pending, static_cast<std::size_t>(entry.pendingBytes));
    std::memcpy(m_assembly + entry.pendingBytes, data, static_cast<std::size_t>(need));
    const int rest = n - need;
    const int whole = rest - rest % kBlockBytes;
    std::memcpy(m_assembly + kBlockBytes, data + need, static_cast<std::size_t>(whole));
    std::memcpy(entry.pending, data + need + whole, static_cast<std::size_t>(rest - whole));
    entry.pendingBytes = rest - whole;
    result.blocks = m_assembly;
    result.blockBytes = kBlockBytes + whole;
}

// Erasing shifts every later entry down one index; removing slot 0 also clears the reported port.
void StreamServer::Remove(std::size_t i)
{
    const int fd = m_sockets[i].fd;
    shutdown(fd, SHUT_RDWR);
    close(fd);
    m_sockets.erase(m_sockets.begin() + static_cast<std::ptrdiff_t>(i));
    m_count = static_cast<int>(m_sockets.size());
    if (i == 0)
        m_localPort = 0;
}

void StreamServer::RemoveAllLocked()
{
    // Removes entries from the back, so the listening socket in slot 0 goes last.
    while (!m_sockets.empty())
        Remove(m_sockets.size() - 1);
}

int StreamServer::CloseAll()
{
    // m_count is atomic, so it is checked without the mutex; the table is checked again once the
    // mutex is held, because the receive thread may have emptied it in between.
    if (m_count == 0)
        return ENOTCONN;
    m_gate.Reset();
    Wake();
    std::lock_guard lock(m_mutex);
    m_gate.Set();
    if (m_sockets.empty())
        return ENOTCONN;
    RemoveAllLocked();
    return 0;
}

void StreamServer::ReceiveThread(IStreamReceiver& receiver)
{
    NameThisThread("receive");
    // Poll reads into this buffer and may point a result's blocks into it, so the blocks are used
    // before the next Poll.
    std::uint8_t buffer[kReceiveBufferBytes];
    for (;;) {
        PollResult r;
        const int result = Poll(buffer, r);
        // Events are handed to the receiver before the result is judged, so a close that comes
        // with an error still reaches it.
        if (r.events & kNetEventClose)
            receiver.OnConnectionClosed();
        if (r.events & kNetEventRead)
            receiver.OnRead(buffer, r.bytes, r.blocks, r.blockBytes);
        if (ReceivingGoesOn(result))
            continue;
        // No socket left (closed on purpose) ends the thread quietly.
        if (result != ENOTCONN && result != ENOTSOCK)
            qCWarning(lcAudio) << "port" << m_localPort.load()
                               << "stops receiving:" << qPrintable(qt_error_string(result));
        // When the loop stops on an error, the thread closes the sockets that are left itself; an
        // empty table needs nothing.
        if (HasSockets())
            CloseAll();
        break;
    }
    // This is reached on every way out of the loop.
    receiver.OnReceiveThreadEnd();
}

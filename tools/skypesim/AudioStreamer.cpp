/*
 * Streams 16-bit PCM from a PcmSource over TCP to a reader on a loopback port, on a worker thread.
 * Start launches Run, which connects and then loops: check whether the reader closed, fill one
 * block, encode it little-endian, send it with non-blocking sends, and, unless fast, wait until
 * the next block is due. Stop sets m_stop under m_lock, wakes the wait and joins the thread. The
 * worker notices the stop in SendAll's retry wait, in the check after each block, or through the
 * wait predicate.
 */
#include "AudioStreamer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "SimConstants.h"
#include "SimLog.h"

AudioStreamer::AudioStreamer(QString side, QString callId, std::uint16_t port, PcmSource source, bool fast)
    : m_side(std::move(side)),
      m_callId(std::move(callId)),
      m_port(port),
      m_source(std::move(source)),
      m_fast(fast)
{
}

// Joining here keeps Run from running on after the members it uses are gone.
AudioStreamer::~AudioStreamer() { Stop(); }

QString AudioStreamer::Tag() const { return QStringLiteral("%1 %2 %3").arg(m_side).arg(m_port).arg(m_callId); }

void AudioStreamer::Start()
{
    // Start while a thread already exists does nothing.
    if (m_thread.joinable())
        return;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
}

void AudioStreamer::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        // Setting m_stop under m_lock means wait_until's predicate cannot miss it between its
        // check and its sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool AudioStreamer::StopRequested()
{
    std::lock_guard lock(m_lock);
    return m_stop;
}

bool AudioStreamer::SendAll(const char* data, std::size_t size)
{
    // The socket does not block: a reader that stops reading cannot hold up Stop(). A block
    // that has begun is finished when the reader allows it within a short grace time, so the
    // reader sees whole blocks up to the end.
    using Clock = std::chrono::steady_clock;
    // A deadline of max means wait for the reader without limit; the grace deadline is fixed only
    // once, the first time a stop is seen.
    Clock::time_point giveUp = Clock::time_point::max();
    while (size > 0) {
        // MSG_NOSIGNAL makes a vanished reader fail with an error instead of raising SIGPIPE.
        const ssize_t n = ::send(m_socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            m_bytesSent += std::uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Only EAGAIN, EWOULDBLOCK or a zero return reach the wait below; any other error ends the
        // send.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (giveUp == Clock::time_point::max() && StopRequested())
            giveUp = Clock::now() + std::chrono::milliseconds(sim::kStopGraceMs);
        if (Clock::now() >= giveUp)
            return false;
        // poll waits at most kSendPollMs for room; its result is not needed because the next send
        // attempt decides.
        pollfd p{m_socket, POLLOUT, 0};
        ::poll(&p, 1, sim::kSendPollMs);
    }
    return true;
}

bool AudioStreamer::PeerClosed()
{
    // The reader never sends anything; readable means it closed (or sent data we discard).
    pollfd p{m_socket, POLLIN, 0};
    // A zero timeout makes this a check that never waits.
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR))
        return true;
    char scratch[256];
    const ssize_t n = ::recv(m_socket, scratch, sizeof scratch, MSG_DONTWAIT);
    // A zero-byte read is an orderly close and a hard error also counts as closed; data the reader
    // did send is read and discarded.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void AudioStreamer::Run()
{
    using Clock = std::chrono::steady_clock;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_socket = fd;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Checked before connecting, so a Stop that came before the thread started skips the
    // connection and logs nothing.
    const bool stopped = StopRequested();
    if (fd < 0 || stopped || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved before Tag and SimLog run, since they may change it.
        const int error = errno;
        if (!stopped)
            SimLog("AUDIO", QStringLiteral("failed %1 %2").arg(Tag(), QString::fromLocal8Bit(std::strerror(error))));
    } else {
        m_connected = true;
        SimLog("AUDIO", QStringLiteral("connected %1").arg(Tag()));
        char block[sim::kBlockBytes];
        int16_t samples[sim::kBlockSamples];
        auto due = Clock::now();
        const char* end = "stopped";
        for (;;) {
            if (PeerClosed()) {
                end = "closed";
                break;
            }
            m_source.Fill(samples, sim::kBlockSamples);
            // Each sample goes out low byte first whatever the host order: -2 is 0xFFFE and
            // becomes FE FF.
            for (int i = 0; i < sim::kBlockSamples; ++i) {
                const auto u = static_cast<std::uint16_t>(samples[i]);
                block[2 * i] = char(u & 0xff);
                block[2 * i + 1] = char(u >> 8);
            }
            if (!SendAll(block, sizeof block)) {
                // A send that fails while a stop is pending reports "stopped"; otherwise the
                // reader is taken to have gone.
                end = StopRequested() ? "stopped" : "closed";
                break;
            }
            // The lock is held from the m_stop check through the wait, so a notify from Stop
            // cannot fall between them.
            std::unique_lock lock(m_lock);
            if (m_stop)
                break;
            if (!m_fast) {
                // A fixed schedule: each block is due 10 ms after the previous one was due, so
                // sleeping late never adds up. Far behind (a reader that stalled), start anew.
                due += std::chrono::milliseconds(sim::kBlockMs);
                const auto now = Clock::now();
                // Wakes that come late do not shift the schedule: waking 3 ms past due still
                // leaves the next block due 10 ms after the previous due time. When more than
                // kMaxLagMs behind, the schedule restarts from now instead of sending a burst to
                // catch up.
                if (now - due > std::chrono::milliseconds(sim::kMaxLagMs))
                    due = now;
                // wait_until returns the predicate's value, so true means Stop was requested.
                if (m_wake.wait_until(lock, due, [this] { return m_stop; }))
                    break;
            }
        }
        m_connected = false;
        SimLog("AUDIO", QStringLiteral("%1 %2 bytes=%3").arg(QLatin1String(end), Tag()).arg(m_bytesSent.load()));
    }
    // m_running turns false only after the socket is closed, as the last step of Run.
    m_socket = -1;
    if (fd >= 0)
        ::close(fd);
    m_running = false;
}

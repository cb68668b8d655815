/*
 * Runs the two sides of a call's capture, each a SideReceiver holding a stream server and its
 * receive thread. StartServer opens a side's port, falling back to a free port, starts the thread
 * and tells the link the ports in use. The receive thread calls back into OnRead, which counts
 * blocks, queues them through QueueBlocks only while the atomic state and side allow it, and
 * reports levels. OnConnectionClosed runs the rerequest hook. Shutdown closes and joins both sides
 * before the mixer is destroyed, so no thread pushes into it afterwards.
 */
#include "audio/AudioCapture.h"

#include <arpa/inet.h>

#include "audio/AudioLog.h"
#include "platform/MessageBox.h"

AudioCapture::SideReceiver::SideReceiver(AudioCapture& capture, RecordSide side, std::uint16_t listenPort)
    : owner(capture),
      which(side),
      port(listenPort)
{
}

AudioCapture::AudioCapture(const CaptureConfig& config, IAudioRerequester* link)
    : m_own(*this, RecordSide::Own, config.ownPort),
      m_remote(*this, RecordSide::Remote, config.remotePort),
      m_link(link),
      m_mixer(std::make_unique<AudioMixer>(config.mixer)),
      m_rerequestAudio([link] {
          // The default hook captures the link pointer, not this, so it needs nothing of the
          // capture when it runs.
          if (link)
              link->RerequestAudio();
      })
{
    in_addr address{};
    // Anything inet_pton rejects as a dotted IPv4 address falls back to loopback; s_addr is
    // already in network byte order, as m_address is kept.
    if (inet_pton(AF_INET, config.address.toLatin1().constData(), &address) == 1)
        m_address = address.s_addr;
    else
        m_address = htonl(INADDR_LOOPBACK);
}

AudioCapture::~AudioCapture() { Shutdown(); }

void AudioCapture::SetRerequestAudioHook(std::function<void()> hook)
{
    std::lock_guard lock(m_hookLock);
    m_rerequestAudio = std::move(hook);
}

void AudioCapture::StartServers()
{
    StartOwnServer();
    StartRemoteServer();
}

bool AudioCapture::StartOwnServer() { return StartServer(m_own); }
bool AudioCapture::StartRemoteServer() { return StartServer(m_remote); }

bool AudioCapture::StartServer(SideReceiver& side)
{
    // After Shutdown the mixer is gone, so no side is started again.
    if (m_shutDown)
        return false;
    StreamServer& server = side.server;
    if (side.started) {
        // A restart: the old receive thread is woken by the close and ends; wait for it.
        if (server.HasSockets())
            server.CloseAll();
        if (side.thread.joinable())
            side.thread.join();
        side.started = false;
    }
    // A server that still holds sockets without being marked started is not opened a second time.
    if (server.HasSockets())
        return false;
    // A thread that ended by itself must still be joined, since assigning to a joinable
    // std::thread terminates the program.
    if (side.thread.joinable())
        side.thread.join();

    // The fixed port first; another program may hold it (it lies in the range the system hands
    // out for outgoing connections), and then any free port will do: the link names the port
    // listened on in its audio requests.
    int error = server.Listen(m_address, side.port);
    // Port 0 already means any free port, so there is no second try.
    if (error != 0 && side.port != 0) {
        const int fixedError = error;
        error = server.Listen(m_address, 0);
        if (error == 0)
            qCWarning(lcAudio) << "port" << side.port << "cannot be opened (" << qPrintable(qt_error_string(fixedError))
                               << "); listening on port" << server.LocalPort() << "instead";
    }
    if (error != 0) {
        qCWarning(lcAudio) << "no port can be opened for the" << (side.which == RecordSide::Own ? "own" : "remote")
                           << "side (" << qPrintable(qt_error_string(error)) << "); its audio is not received";
        ShowMessageBox(nullptr, QString::fromUtf8(kPortFailedText).arg(side.port),
                       QString::fromUtf8(kPortFailedCaption), MessageButtons::Ok, MessageIcon::Information);
        if (server.HasSockets())
            server.CloseAll();
        return false;
    }
    // Set before the thread exists so that a thread ending at once clears it in OnReceiveThreadEnd
    // and is not overwritten here.
    side.threadRunning = true;
    try {
        // The side is a member of the capture and every path that ends a thread joins it, so the
        // reference outlives the thread.
        side.thread = std::thread([&side] { side.server.ReceiveThread(side); });
    } catch (const std::system_error& e) {
        qCWarning(lcAudio) << "cannot start a receive thread:" << e.what();
        side.threadRunning = false;
        server.CloseAll();
        return false;
    }
    side.started = true;
    AnnouncePorts();
    return true;
}

void AudioCapture::AnnouncePorts()
{
    const std::uint16_t own = m_own.server.LocalPort();
    const std::uint16_t remote = m_remote.server.LocalPort();
    // A side not listening reads 0 and is announced on its fixed port: own on 41000, remote closed
    // gives SetAudioPorts(41000, 38376).
    if (m_link)
        m_link->SetAudioPorts(own ? own : kOwnSidePort, remote ? remote : kRemoteSidePort);
}

void AudioCapture::StopServer(SideReceiver& side)
{
    if (side.server.HasSockets())
        side.server.CloseAll();
    if (side.thread.joinable())
        side.thread.join();
    side.started = false;
}

AudioResult AudioCapture::StartRecording(const QString& pathWithoutExtension, std::uint32_t outRate, std::uint32_t kbps,
                                         ChannelMode mode)
{
    const RecordingState state = m_state;
    if (state == RecordingState::Recording || state == RecordingState::Paused || state == RecordingState::Resumed)
        return AudioError::Busy;
    if (!m_mixer)
        return AudioError::ShutDown;
    QString path;
    if (!pathWithoutExtension.isNull()) {
        path = pathWithoutExtension + QString::fromLatin1(kMp3Extension);
        // The +1 is the terminator: a 516-unit path plus ".mp3" is 520 units, 521 with the
        // terminator, and is refused.
        if (path.size() + 1 > kMaxRecordingPath)
            return AudioError::PathTooLong;
    }
    return m_mixer->Start(path, mode, outRate, kbps);
}

void AudioCapture::StopRecording(std::int64_t endAt)
{
    if (m_mixer)
        m_mixer->Stop(endAt);
    // Set only after the mixer's Stop returns.
    m_state = RecordingState::Stopped;
}

void AudioCapture::SetSide(RecordSide side)
{
    m_side = side;
    if (m_mixer)
        m_mixer->SetSide(side);
}

void AudioCapture::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Close both servers first: each receive thread ends by itself; wait for both before the
    // mixer they push to goes away.
    if (m_own.server.HasSockets())
        m_own.server.CloseAll();
    if (m_remote.server.HasSockets())
        m_remote.server.CloseAll();
    // Both servers were closed above, so both threads are already ending before either join waits.
    StopServer(m_remote);
    StopServer(m_own);
    if (m_link)
        m_link->SetAudioPorts(kOwnSidePort, kRemoteSidePort);
    m_mixer.reset();
}

bool AudioCapture::Queueing(RecordSide from) const
{
    const RecordingState state = m_state;
    if (state != RecordingState::Recording && state != RecordingState::Resumed)
        return false;
    // A recorded side none of the values stands for takes the remote side only.
    const RecordSide recorded = m_side;
    // Example: Remote recorded takes blocks from Remote (not Own) and refuses blocks from Own.
    return recorded == RecordSide::Both ||
           (from == RecordSide::Own ? recorded == RecordSide::Own : recorded != RecordSide::Own);
}

void AudioCapture::QueueBlocks(RecordSide from, const std::uint8_t* blocks, int bytes)
{
    if (bytes <= 0 || !Queueing(from) || !m_mixer)
        return;
    // Only whole blocks are queued: 700 bytes give blocks at 0 and 320, and the last 60 bytes are
    // dropped.
    for (int at = 0; at + kBlockBytes <= bytes; at += kBlockBytes) {
        Buffer block(const_cast<std::uint8_t*>(blocks + at), kBlockBytes);
        m_mixer->PushBlock(from, block);
    }
}

void AudioCapture::SideReceiver::OnRead(const std::uint8_t* data, int n, const std::uint8_t* blocks, int blockBytes)
{
    // Counted before QueueBlocks tests the state, so the count includes blocks that are not
    // queued.
    if (blockBytes > 0)
        blocksReceived.fetch_add(static_cast<std::uint64_t>(blockBytes / kBlockBytes), std::memory_order_relaxed);
    owner.QueueBlocks(which, blocks, blockBytes);
    const int level = meter.OnRead(data, n);
    // A negative result means no level is due on this read.
    if (level >= 0)
        owner.m_levels.Report(which, level);
}

void AudioCapture::SideReceiver::OnConnectionClosed()
{
    std::function<void()> hook;
    {
        std::lock_guard lock(owner.m_hookLock);
        // The hook is copied under the lock and run outside it, so a concurrent
        // SetRerequestAudioHook neither waits on a running hook nor changes it mid-call.
        hook = owner.m_rerequestAudio;
    }
    if (hook)
        hook();
}

void AudioCapture::SideReceiver::OnReceiveThreadEnd() { threadRunning = false; }

void AudioCapture::SetRecordingState(RecordingState state)
{
    // Only Paused holds the clock; Recording, Resumed and Stopped release it.
    if (m_mixer)
        m_mixer->HoldClock(state == RecordingState::Paused);
    m_state = state;
}

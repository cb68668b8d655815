#include "audio/AudioMixer.h"

#include "audio/AudioLog.h"
#include "platform/ThreadName.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {
// The silence written for a side that has nothing for a stretch of the time line.
const std::int16_t kSilence[kBlockSamples] = {};

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

AudioMixer::AudioMixer(MixerTimings timings, std::size_t poolBuffers)
    : m_timings(timings),
      m_own(poolBuffers),
      m_remote(poolBuffers)
{
}

AudioMixer::~AudioMixer() { Reset(); }

AudioResult AudioMixer::Start(const QString& path, ChannelMode mode, std::uint32_t outRate, std::uint32_t kbps)
{
    if (path.isNull())
        return AudioError::NoOutputPath;
    if (m_running || m_stopping)
        return AudioError::Busy;
    // An aborted recording is still open: finish it first.
    Reset();

    // The writer records anything but stereo and joint stereo as mono; the mixer follows it so
    // that a mono file never receives interleaved pairs.
    m_stereo = mode == ChannelMode::Stereo || mode == ChannelMode::JointStereo;
    if (const AudioResult opened = m_mp3.Open(mode, path, outRate, kbps); !opened)
        return opened;
    m_sink = &m_mp3;

    // Blocks that slipped in after the previous recording's thread had ended belong to no one.
    Drop(m_own);
    Drop(m_remote);
    m_followClock = false;
    m_endAt = -1;
    m_holdAt = -1;
    StartTimeLine();
    m_abort = false;
    m_threadDone = false;
    m_threadEnded = false;
    m_running = true;
    try {
        m_thread = std::thread(&AudioMixer::ThreadMain, this);
    } catch (const std::system_error&) {
        m_running = false;
        m_threadEnded = true;
        Reset();
        return AudioError::NoThread;
    }
    return {};
}

bool AudioMixer::PushBlock(RecordSide from, const Buffer& block)
{
    switch (from) {
    case RecordSide::Own:
        return Push(m_own, m_remote, block);
    case RecordSide::Remote:
        return Push(m_remote, m_own, block);
    default:
        return false; // a block comes from one side
    }
}

bool AudioMixer::Push(SideQueue& side, const SideQueue& other, const Buffer& block)
{
    if (block.size != kBlockBytes || !block.data)
        return false;
    if (!m_running)
        return true;
    const std::int64_t now = NowMs();
    const std::int64_t clock = ClockSlots(now);
    std::lock_guard lock(side.lock);
    Buffer* b = side.pool.Take();
    if (b && b->size == kBlockBytes) {
        std::memcpy(b->data, block.data, kBlockBytes);
        const std::uint64_t index = side.pushed;
        // After a quiet stretch the block may follow a gap; the mixer settles it later.
        if (now - side.lastPushMs >= m_timings.gapMs)
            side.resumes.push_back(Resume{index, now, side.lastLag});
        side.queue.push_back(b);
        side.count = side.queue.size();
        side.pushed = index + 1;
        side.lastPushMs = now;
        side.otherAtLastPush = other.pushed.load();
        side.lastLag = clock - static_cast<std::int64_t>(index + 1) - side.silence;
    } else if (b) {
        side.pool.Release(b);
    }
    return true;
}

Buffer* AudioMixer::TakeFirst(SideQueue& side)
{
    std::lock_guard lock(side.lock);
    if (side.queue.empty())
        return nullptr;
    Buffer* b = side.queue.front();
    side.queue.pop_front();
    side.count = side.queue.size();
    if (!side.resumes.empty() && side.resumes.front().index == side.taken)
        side.resumes.pop_front();
    ++side.taken;
    return b;
}

// Settles the side's first block against the slot the time line is at: a block after a gap gets
// the silence its client never delivered put before it once its backlog had time to come (at
// once when the recording has stopped), and a block whose slot has been written already (its
// side was written off as late) is dropped.
AudioMixer::HeadState AudioMixer::SettleHead(SideQueue& side, bool running)
{
    for (;;) {
        if (side.count == 0)
            return HeadState::Empty;
        std::int64_t slot;
        {
            std::lock_guard lock(side.lock);
            if (side.queue.empty())
                return HeadState::Empty;
            if (!side.resumes.empty() && side.resumes.front().index == side.taken) {
                const Resume resume = side.resumes.front();
                if (running && NowMs() - resume.pushMs < m_timings.settleMs)
                    return HeadState::Settling;
                side.resumes.pop_front();
                // Behind the clock now by more than before the gap, and behind it at all: audio
                // that ran faster than real time before is never made up with silence.
                const std::int64_t missing = std::min(side.lastLag - resume.lagBefore, side.lastLag);
                if (missing * kBlockMs >= kSideGapToleranceMs) {
                    side.silence += missing;
                    side.lastLag -= missing;
                    for (Resume& later : side.resumes)
                        later.lagBefore -= missing;
                }
            }
            slot = static_cast<std::int64_t>(side.taken) + side.silence;
        }
        if (slot == m_slot)
            return HeadState::Ready;
        if (slot > m_slot)
            return HeadState::Ahead;
        // Its slot has been written with silence for it: the sides stay in step.
        if (side.dropped++ == 0)
            qCWarning(lcAudio) << "audio of one side came after the mixer had written it off; it is left out";
        GiveBack(side, TakeFirst(side));
    }
}

void AudioMixer::GiveBack(SideQueue& side, Buffer* buffer)
{
    std::lock_guard lock(side.lock);
    side.pool.Release(buffer);
}

void AudioMixer::Drop(SideQueue& side)
{
    std::lock_guard lock(side.lock);
    for (Buffer* b : side.queue)
        side.pool.Release(b);
    side.queue.clear();
    side.resumes.clear();
    side.count = 0;
}

// A new recording: both sides start at the beginning of the time line, as if each had just
// delivered (a side that never delivers is late one grace after the start).
void AudioMixer::StartTimeLine()
{
    const std::int64_t now = NowMs();
    {
        std::lock_guard lock(m_clockLock);
        m_clockStartMs = now;
        m_heldSinceMs = -1;
        m_stopMs = -1;
    }
    m_slot = 0;
    m_fileBlocks = 0;
    for (SideQueue* side : {&m_own, &m_remote}) {
        std::lock_guard lock(side->lock);
        side->pushed = 0;
        side->taken = 0;
        side->dropped = 0;
        side->silence = 0;
        side->lastLag = 0;
        side->lastPushMs = now;
        side->otherAtLastPush = 0;
    }
}

std::int64_t AudioMixer::ClockSlots(std::int64_t nowMs) const
{
    std::lock_guard lock(m_clockLock);
    if (m_stopMs >= 0)
        nowMs = std::min(nowMs, m_stopMs);
    if (m_heldSinceMs >= 0)
        nowMs = std::min(nowMs, m_heldSinceMs);
    return std::max<std::int64_t>(0, (nowMs - m_clockStartMs) / kBlockMs);
}

void AudioMixer::HoldClock(bool hold)
{
    const std::int64_t now = NowMs();
    std::lock_guard lock(m_clockLock);
    if (hold && m_heldSinceMs < 0) {
        m_heldSinceMs = now;
    } else if (!hold && m_heldSinceMs >= 0) {
        m_clockStartMs += now - m_heldSinceMs;
        m_heldSinceMs = -1;
    }
}

void AudioMixer::MixPair(const std::int16_t* own, const std::int16_t* remote, bool stereo, std::int16_t* out)
{
    if (stereo) {
        for (int k = 0; k < kBlockSamples; ++k) {
            out[2 * k] = own[k];
            out[2 * k + 1] = remote[k];
        }
        return;
    }
    for (int k = 0; k < kBlockSamples; ++k) {
        const std::int32_t sum = std::int32_t(own[k]) + std::int32_t(remote[k]);
        out[k] = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum, -32768, 32767));
    }
}

void AudioMixer::MixLone(const std::int16_t* block, bool stereo, std::int16_t* out)
{
    if (!stereo) {
        std::memcpy(out, block, kBlockBytes);
        return;
    }
    for (int k = 0; k < kBlockSamples; ++k) {
        out[2 * k] = 0;
        out[2 * k + 1] = block[k];
    }
}

// A side with an empty queue is late when it has delivered nothing for the grace, the other side
// has delivered more than the grace's worth of audio since the side's last block, and more than
// that waits for it. The clock alone would write off a side that lags behind input coming faster
// than real time; the other side's lead alone would do the same the moment the other side
// delivers a burst.
bool AudioMixer::IsLate(const SideQueue& side, const SideQueue& other) const
{
    const std::uint64_t graceBlocks = static_cast<std::uint64_t>(m_timings.graceMs / kBlockMs);
    return side.count == 0 && other.count > graceBlocks && other.pushed - side.otherAtLastPush > graceBlocks &&
           NowMs() - side.lastPushMs >= m_timings.graceMs;
}

bool AudioMixer::BothQuietFor(int ms) const
{
    const std::int64_t now = NowMs();
    return now - m_own.lastPushMs >= ms && now - m_remote.lastPushMs >= ms;
}

bool AudioMixer::WriteNextSlot(bool running, bool stereo, Buffer& mixed)
{
    const HeadState own = SettleHead(m_own, running);
    const HeadState remote = SettleHead(m_remote, running);
    if (own == HeadState::Settling || remote == HeadState::Settling)
        return false;
    const bool ownEmpty = own == HeadState::Empty;
    const bool remoteEmpty = remote == HeadState::Empty;
    if (ownEmpty && remoteEmpty) {
        // Neither side delivers. A recording that follows the clock gets silence on both sides
        // for the time, a grace behind it (either side may still bring a backlog).
        const std::int64_t graceSlots = m_timings.graceMs / kBlockMs;
        if (!running || !m_followClock || !BothQuietFor(m_timings.graceMs) ||
            m_slot >= ClockSlots(NowMs()) - graceSlots)
            return false;
    } else if (ownEmpty || remoteEmpty) {
        // The side with nothing gets silence when it is late, or when the recording has ended
        // and nothing more will come; otherwise the other side's audio waits for it.
        if (running && (ownEmpty ? !IsLate(m_own, m_remote) : !IsLate(m_remote, m_own)))
            return false;
    }
    // A side whose next block belongs later has silence in this slot.
    Buffer* ownBlock = own == HeadState::Ready ? TakeFirst(m_own) : nullptr;
    Buffer* remoteBlock = remote == HeadState::Ready ? TakeFirst(m_remote) : nullptr;
    MixPair(ownBlock ? ownBlock->Samples() : kSilence, remoteBlock ? remoteBlock->Samples() : kSilence, stereo,
            m_mixed);
    m_sink->Write(mixed);
    ++m_slot;
    ++m_fileBlocks;
    m_written = true;
    if (ownBlock)
        GiveBack(m_own, ownBlock);
    if (remoteBlock)
        GiveBack(m_remote, remoteBlock);
    return true;
}

void AudioMixer::ThreadMain()
{
    NameThisThread("mixer");
    const bool stereo = m_stereo;
    Buffer mixed(reinterpret_cast<std::uint8_t*>(m_mixed), stereo ? 2 * kBlockBytes : kBlockBytes);
    m_written = false;

    auto writeLone = [&](SideQueue& from) {
        Buffer* b = TakeFirst(from);
        if (!b)
            return;
        MixLone(b->Samples(), stereo, m_mixed);
        m_sink->Write(mixed);
        ++m_fileBlocks;
        m_written = true;
        GiveBack(from, b);
    };
    // Caught up: what is written so far goes to the file before the thread sleeps, so the file
    // on disk trails the call by about one sleep.
    auto idle = [&](RecordSide side) {
        if (m_written) {
            m_sink->Flush();
            m_written = false;
        }
        return Idle(side);
    };

    for (;;) {
        const RecordSide side = m_side;
        const bool running = m_running;
        const bool ownEmpty = m_own.count == 0;
        const bool remoteEmpty = m_remote.count == 0;
        const bool readEmpty = side == RecordSide::Both  ? ownEmpty && remoteEmpty
                               : side == RecordSide::Own ? ownEmpty
                                                         : remoteEmpty;
        if (m_abort)
            break;
        // Stopped with an end: the file is complete there, whatever is still queued.
        const std::int64_t endAt = running ? -1 : m_endAt.load();
        if (endAt >= 0 && m_fileBlocks >= endAt) {
            m_threadDone = true;
            break;
        }
        // Held: the queues grow until the hold is let go or a stop says where the file ends.
        if (running && m_holdAt >= 0 && m_fileBlocks >= m_holdAt) {
            if (!idle(side))
                break;
            continue;
        }
        if (!running && readEmpty) {
            // A recording that follows the clock is as long as the time it ran.
            if (side == RecordSide::Both && m_followClock) {
                std::int64_t end = ClockSlots(NowMs());
                if (endAt >= 0)
                    end = std::min(end, endAt);
                for (; m_slot < end && !m_abort; ++m_slot, ++m_fileBlocks) {
                    MixPair(kSilence, kSilence, stereo, m_mixed);
                    m_sink->Write(mixed);
                }
            }
            m_threadDone = true;
            break;
        }

        if (side == RecordSide::Both) {
            if (!WriteNextSlot(running, stereo, mixed) && !idle(side))
                break;
            continue;
        }

        SideQueue& only = side == RecordSide::Own ? m_own : m_remote;
        if (only.count == 0) {
            if (running && !idle(side))
                break;
            continue;
        }
        writeLone(only);
    }

    {
        std::lock_guard lock(m_wakeLock);
        m_threadEnded = true;
    }
    m_wake.notify_all();
}

// Sleeps for ms unless Stop or Abort comes first; false when the thread must end at once.
bool AudioMixer::SleepFor(int ms)
{
    std::unique_lock lock(m_wakeLock);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_abort || !m_running; });
    return !m_abort;
}

// Caught up with the queues: sleep, then give each queue the side reads one more short chance.
bool AudioMixer::Idle(RecordSide side)
{
    if (!SleepFor(m_timings.idleSleepMs))
        return false;
    const bool readsOwn = side == RecordSide::Both || side == RecordSide::Own;
    const bool readsRemote = side != RecordSide::Own;
    if (readsOwn && m_own.count == 0 && !SleepFor(m_timings.emptyRecheckMs))
        return false;
    if (readsRemote && m_remote.count == 0 && !SleepFor(m_timings.emptyRecheckMs))
        return false;
    return true;
}

bool AudioMixer::IsThreadRunning() const { return !m_threadEnded; }

bool AudioMixer::WaitThreadEnd(int ms)
{
    std::unique_lock lock(m_wakeLock);
    return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_threadEnded.load(); });
}

void AudioMixer::JoinThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::int64_t AudioMixer::Position() const { return m_running ? ClockSlots(NowMs()) : 0; }

void AudioMixer::Stop(std::int64_t endAt)
{
    if (!m_running)
        return;
    {
        std::lock_guard lock(m_clockLock);
        m_stopMs = NowMs();
    }
    m_endAt = endAt;
    {
        std::lock_guard lock(m_wakeLock);
        m_running = false;
    }
    m_wake.notify_all();

    // Wait for the thread to write what is queued. On the user-interface thread the events keep
    // flowing meanwhile, so windows still paint and queued calls are handled.
    QCoreApplication* app = QCoreApplication::instance();
    const bool uiThread = app && QThread::currentThread() == app->thread();
    m_stopping = true;
    while (!WaitThreadEnd(uiThread ? kStopPumpSleepMs : 1000)) {
        if (uiThread)
            QCoreApplication::processEvents();
    }
    JoinThread();
    Reset();
    m_stopping = false;
}

void AudioMixer::Reset()
{
    {
        std::lock_guard lock(m_wakeLock);
        m_running = false;
    }
    m_wake.notify_all();
    // The file is closed only after the thread that writes it has ended.
    JoinThread();
    if (m_sink) {
        m_sink->Close();
        m_sink = nullptr;
    }
    Drop(m_own);
    Drop(m_remote);
    m_abort = false;
}

void AudioMixer::Abort()
{
    {
        std::lock_guard lock(m_wakeLock);
        m_abort = true;
    }
    m_wake.notify_all();
}

#pragma once
// The mixer: takes the 10 ms blocks the two stream servers receive, queues them per side, and
// on a thread of its own pairs them, adds them (mono) or interleaves them (stereo, own side
// left), and writes the result to the MP3 writer it owns. One recording at a time:
//
//   Start (opens the file, starts the thread) -> SetSide -> pushes ... -> Stop (the thread
//   writes what is queued, ends, and the file is closed)
//
// Abort ends the thread at once without writing what is queued; the file is closed by the
// next Reset, Start or the mixer's destruction.
//
// Both sides keep one time line of 10 ms slots. A side's blocks keep their place by count: the
// n-th block of a side goes in the slot after its (n-1)-th, so audio a client delivers late but
// in full (a stall and then the backlog at once) lands where it belongs, and the sides stay in
// step. Silence is put in a side only for time its client really never delivered, measured
// against the clock and the other side together:
//  - A block that comes after its side was quiet for the gap (kSideGapMs) waits a settle period
//    for the backlog; the side's growth in lag behind the clock across the quiet stretch is then
//    missing audio, and that much silence goes before the block. Input faster than real time is
//    never behind the clock, so nothing is put in there.
//  - A side that has delivered nothing for the grace (kSideGraceMs) while the other side has
//    delivered more than the grace's worth of audio since is late: the other side is written with
//    silence for it, so the file keeps growing while only one side talks. A block that comes for a
//    slot already written that way is dropped, so the sides stay in step. Audio counts, not only
//    the clock: input faster than real time may leave a side quiet for a while on a busy machine
//    while the other has sent little, and that side is not late.
// Pausing holds the clock: a paused stretch is no gap. A recording that follows the clock (a
// desktop call) also gets silence on both sides while neither side delivers and up to the stop,
// so its file is as long as the call.
//
// Locks: each queue has its own lock; a push takes a pool buffer inside its queue's lock (the
// pool lock is always the inner one) and the mixer thread never holds both queue locks at once.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "audio/AudioConstants.h"
#include "audio/AudioResult.h"
#include "audio/BufferPool.h"
#include "audio/Mp3File.h"

// The mixer thread's sleeps and the time line's limits; tests shorten them.
struct MixerTimings {
    int idleSleepMs = kMixerIdleSleepMs;       // after catching up with the queues
    int emptyRecheckMs = kMixerEmptyRecheckMs; // one more look at a queue still empty
    int graceMs = kSideGraceMs;                // a silent side's grace (both sides recorded)
    int gapMs = kSideGapMs;                    // quiet that may be a gap in a side's audio
    int settleMs = kSideSettleMs;              // time a side has to deliver its backlog after it
};

class AudioMixer {
public:
    explicit AudioMixer(MixerTimings timings = {}, std::size_t poolBuffers = kPoolInitialBuffers);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Opens path (with its extension) in the channel mode (a value no mode stands for is mono)
    // at the output rate (0: LAME chooses) and bit rate, and starts the mixer thread. Refuses a
    // null path (NoOutputPath), a start while a recording is running or a Stop is still waiting
    // for the previous one (Busy: its events may run handlers), a file or encoder the writer
    // cannot open (its answer), and a thread that cannot be started (NoThread). The caller sets
    // the side before any block may be queued.
    AudioResult Start(const QString& path, ChannelMode mode, std::uint32_t outRate, std::uint32_t kbps);

    // Queue a copy of one 320-byte block of the own or the remote side. False for a buffer of
    // any other size and for a side that is neither; a block that arrives while no recording
    // runs is dropped (true). Called by the receive threads.
    bool PushBlock(RecordSide from, const Buffer& block);

    // Ends the recording: the thread writes what is queued (with silence for a side that has
    // nothing more) and ends, then the file is closed. Keeps the caller's Qt events flowing
    // while it waits. Does nothing when no recording runs. With endAt (a position of the time line,
    // see Position) the file ends there: what was queued for later is dropped, and a recording
    // that follows the clock is filled with silence up to there at most.
    void Stop(std::int64_t endAt = -1);
    // Writes nothing past this position of the time line for now (-1: goes on again, catching up
    // with what was queued meanwhile), so that a Stop that follows can still end the file there.
    void HoldAt(std::int64_t position) { m_holdAt = position; }
    // Where the recording's time line is now: the 10 ms slots the clock has run through since the
    // start, pauses left out; 0 while no recording runs.
    std::int64_t Position() const;
    // No recording: lets a running thread finish (after Abort it is already ending), closes the
    // sink, drops anything still queued.
    void Reset();
    // Ends the mixer thread at once; what is queued is not written.
    void Abort();

    // The sides recorded; a value no side stands for records the remote side only.
    void SetSide(RecordSide side) { m_side = side; }
    // The recording's time line follows the clock even while neither side delivers (both sides
    // recorded). Off at each Start.
    void SetFollowClock(bool follow) { m_followClock = follow; }
    bool FollowsClock() const { return m_followClock; }
    // Holds the time line's clock while the recording is paused (nothing is queued then), and
    // lets it run again when it is resumed.
    void HoldClock(bool hold);
    RecordSide Side() const { return m_side; }

    bool IsRunning() const { return m_running; }
    bool IsStereo() const { return m_stereo; }
    // True while a mixer thread exists and has not ended.
    bool IsThreadRunning() const;
    // Waits up to ms for the mixer thread to end; true when no thread runs.
    bool WaitThreadEnd(int ms);
    std::size_t OwnQueued() const { return m_own.count; }
    std::size_t RemoteQueued() const { return m_remote.count; }
    // Blocks queued since the recording started, written or not.
    std::uint64_t OwnPushed() const { return m_own.pushed; }
    std::uint64_t RemotePushed() const { return m_remote.pushed; }
    const BufferPool& OwnPool() const { return m_own.pool; }
    const BufferPool& RemotePool() const { return m_remote.pool; }
    Mp3File& mp3File() { return m_mp3; }

    // Combining, on 160-sample blocks. A pair: stereo interleaves own (left) and remote (right)
    // into 320 samples; mono adds them in 32 bits and clamps to 16 bits (a side written as
    // silence is a block of zeros). A lone block, in a recording of one side only: stereo puts it
    // on the right with a silent left; mono copies it.
    static void MixPair(const std::int16_t* own, const std::int16_t* remote, bool stereo, std::int16_t* out);
    static void MixLone(const std::int16_t* block, bool stereo, std::int16_t* out);

private:
    // A block that came after its side had been quiet for the gap: whether silence goes before
    // it is settled once the side had time to deliver a backlog.
    struct Resume {
        std::uint64_t index;    // the block's number on its side
        std::int64_t pushMs;    // when it came
        std::int64_t lagBefore; // the side's lag behind the clock, in blocks, before the gap
    };
    struct SideQueue {
        explicit SideQueue(std::size_t poolBuffers) : pool(poolBuffers) { }
        std::mutex lock;
        std::deque<Buffer*> queue;
        std::deque<Resume> resumes;                    // in block order, guarded by lock
        std::atomic<std::size_t> count{0};             // queue length, for the lock-free emptiness test
        std::atomic<std::uint64_t> pushed{0};          // blocks queued this recording
        std::atomic<std::int64_t> lastPushMs{0};       // steady clock of the last push (or the start)
        std::atomic<std::uint64_t> otherAtLastPush{0}; // the other side's pushed at the last push
        std::int64_t silence = 0;                      // slots of silence put before the side's blocks (lock)
        std::int64_t lastLag = 0;                      // slots the side was behind the clock after its last push (lock)
        std::uint64_t taken = 0;                       // blocks taken this recording (mixer thread)
        std::uint64_t dropped = 0;                     // blocks that came for slots already written (mixer thread)
        BufferPool pool;
    };
    // Where a side's first block stands against the slot the time line is at (mixer thread).
    enum class HeadState {
        Empty,    // nothing queued
        Settling, // a block after a gap, its backlog may still be coming
        Ready,    // its first block belongs in the slot
        Ahead,    // its first block belongs in a later slot
    };

    bool Push(SideQueue& side, const SideQueue& other, const Buffer& block);
    Buffer* TakeFirst(SideQueue& side);
    HeadState SettleHead(SideQueue& side, bool running);
    void GiveBack(SideQueue& side, Buffer* buffer);
    void Drop(SideQueue& side);
    void StartTimeLine();
    // Slots of the time line the clock has run through at nowMs (pauses left out).
    std::int64_t ClockSlots(std::int64_t nowMs) const;
    // Both sides: writes the next 10 ms of the time line when it can; false when it must wait.
    bool WriteNextSlot(bool running, bool stereo, Buffer& mixed);
    bool IsLate(const SideQueue& side, const SideQueue& other) const;
    bool BothQuietFor(int ms) const;
    void ThreadMain();
    bool Idle(RecordSide side); // false when the thread must end at once
    bool SleepFor(int ms);
    void JoinThread();

    const MixerTimings m_timings;
    IWriteToFile* m_sink = nullptr;
    Mp3File m_mp3;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stereo{true};
    std::atomic<RecordSide> m_side{RecordSide::Both};
    SideQueue m_own;
    SideQueue m_remote;
    std::thread m_thread;
    std::atomic<bool> m_threadDone{false}; // the thread ended by itself, queues written
    std::atomic<bool> m_threadEnded{true}; // the thread has ended, whichever way
    std::atomic<bool> m_abort{false};
    bool m_stopping = false; // Stop is waiting (user-interface thread only)
    std::mutex m_wakeLock;   // wakes the sleeping thread on Stop and Abort, and Stop on its end
    std::condition_variable m_wake;
    std::atomic<bool> m_followClock{false};
    mutable std::mutex m_clockLock;         // the time line's clock: start, pauses, stop
    std::int64_t m_clockStartMs = 0;        // the recording's start, moved on by each pause
    std::int64_t m_heldSinceMs = -1;        // the pause's start while paused
    std::int64_t m_stopMs = -1;             // when Stop was called
    std::int64_t m_slot = 0;                // slots written this recording (mixer thread)
    std::int64_t m_fileBlocks = 0;          // blocks the file got this recording, either side (mixer thread)
    std::atomic<std::int64_t> m_endAt{-1};  // the file's last position, set by Stop (-1: none)
    std::atomic<std::int64_t> m_holdAt{-1}; // no writing past here while running (-1: none)
    std::int16_t m_mixed[2 * kBlockSamples] = {};
    bool m_written = false; // something reached the writer since its last flush (mixer thread)
};

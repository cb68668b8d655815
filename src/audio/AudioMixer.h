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
// Both sides keep one time line. The n-th own block goes with the n-th remote block, except
// around a gap: a side that has delivered nothing for the grace (kSideGraceMs) is late once
// the other side is also more than the grace ahead of it in audio, and the other side's audio
// beyond the grace is then written with silence for it, so the file keeps growing while only
// one side talks. Two measures together, because input may come faster than real time (a
// benchmark, a client stand-in): there the other side's lead in audio says nothing about time,
// and a side that merely lags is not written off while it keeps delivering. The first block
// that comes after a gap of at least the grace remembers how many blocks the other side had
// delivered at that moment, and is written exactly there: what the other side delivered in the
// meantime gets silence for it, and audio after it is not shifted.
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

// The mixer thread's sleeps; tests shorten them.
struct MixerTimings {
    int idleSleepMs = kMixerIdleSleepMs;       // after catching up with the queues
    int emptyRecheckMs = kMixerEmptyRecheckMs; // one more look at a queue still empty
    int graceMs = kSideGraceMs;                // a silent side's grace (both sides recorded)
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
    // while it waits. Does nothing when no recording runs.
    void Stop();
    // No recording: lets a running thread finish (after Abort it is already ending), closes the
    // sink, drops anything still queued.
    void Reset();
    // Ends the mixer thread at once; what is queued is not written.
    void Abort();

    // The sides recorded; a value no side stands for records the remote side only.
    void SetSide(RecordSide side) { m_side = side; }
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
    // A block that came after its side had been silent for the grace: it belongs where the
    // other side stood when it arrived.
    struct Resume {
        std::uint64_t index;       // the block's number on its side
        std::uint64_t otherPushed; // blocks the other side had queued by then
    };
    struct SideQueue {
        explicit SideQueue(std::size_t poolBuffers) : pool(poolBuffers) { }
        std::mutex lock;
        std::deque<Buffer*> queue;
        std::deque<Resume> resumes;              // in block order, guarded by lock
        std::atomic<std::size_t> count{0};       // queue length, for the lock-free emptiness test
        std::atomic<std::uint64_t> pushed{0};    // blocks queued this recording
        std::atomic<std::int64_t> lastPushMs{0}; // steady clock of the last push (or the start)
        std::uint64_t taken = 0;                 // blocks taken this recording (mixer thread)
        BufferPool pool;
    };
    // The first block of a queue and, when it came after a gap, where it belongs on the other
    // side (mixer thread).
    struct Head {
        bool present = false;
        bool anchored = false;
        std::uint64_t otherIndex = 0;
    };

    bool Push(SideQueue& side, SideQueue& other, const Buffer& block);
    Buffer* TakeFirst(SideQueue& side);
    Head PeekFirst(SideQueue& side);
    void GiveBack(SideQueue& side, Buffer* buffer);
    void Drop(SideQueue& side);
    void StartTimeLine();
    // Both sides: writes the next 10 ms of the time line when it can; false when it must wait.
    bool WriteNextSlot(bool running, bool stereo, Buffer& mixed);
    bool IsLate(const SideQueue& side, const SideQueue& other) const;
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
    std::int16_t m_mixed[2 * kBlockSamples] = {};
    bool m_written = false; // something reached the writer since its last flush (mixer thread)
};

#pragma once
// The two sides of a desktop call of known programs on one time line, so that what the far side
// says lands where it was heard against what the user said.
//
// The own side (the microphone) sets the time line's pace: its samples follow one another, and
// where they come a gap later than that (the stream was reopened) or while it delivers nothing,
// the time line runs on with the clock. The remote side is the sum of the program's playback
// streams, each recorded on its own: a stream's audio goes where the time line is when it comes
// (a voice that starts in the middle of the call, or a stream opened late, lands where it was
// heard); from then on its samples follow one another, unless the stream falls behind by a gap
// (it was paused, or reopened on another output) or runs far ahead.
//
// Both sides are handed on together, the same number of whole blocks each, a delay behind the
// time line (time for the streams' audio to arrive). A side with nothing for a stretch has
// silence there, so the remote side delivers from the call's start even while the program plays
// nothing, and the two never drift apart.
//
// Not thread-safe: its owner calls it on one thread at a time (PulseSource: its mainloop thread,
// or with the mainloop lock held).
#include <cstdint>
#include <map>
#include <vector>

#include "desktop/DesktopConstants.h"

struct TimelineTimings {
    int delayMs = kDesktopTimelineDelayMs;
    int gapMs = kDesktopStreamGapMs;
    int aheadMs = kDesktopStreamAheadMs;
};

class CallTimeline {
public:
    using Micros = std::int64_t; // a steady clock's time

    // The time line starts at now.
    explicit CallTimeline(Micros now, TimelineTimings timings = {});

    // n samples of the own side came at now.
    void AddOwn(const std::int16_t* samples, long n, Micros now);
    // n samples of one playback stream (any key the caller keeps for it) came at now.
    void AddPlayback(std::uint32_t stream, const std::int16_t* samples, long n, Micros now);
    // The stream ended: should it come again, it is placed by the time line afresh.
    void EndPlayback(std::uint32_t stream);

    // Appends the whole blocks of both sides whose time has come (a delay behind the time line)
    // to own and remote, the same number of samples to each; returns that number.
    long Take(Micros now, std::vector<std::int16_t>& own, std::vector<std::int16_t>& remote);
    // Appends everything that came and has not been handed on, in whole blocks (the call ends).
    long Flush(std::vector<std::int16_t>& own, std::vector<std::int16_t>& remote);

    // Where the time line is at now, in samples from its start.
    std::int64_t Position(Micros now) const;
    // Samples of each side handed on so far.
    std::int64_t Handed() const { return m_handed; }

private:
    // Writes (own) or adds (remote) n samples placed at position at; what has been handed on
    // already is left out.
    template <typename T>
    void Put(std::vector<T>& side, std::int64_t at, const std::int16_t* samples, long n);
    long Hand(std::int64_t upTo, std::vector<std::int16_t>& own, std::vector<std::int16_t>& remote);
    std::int64_t Samples(int ms) const;

    TimelineTimings m_timings;
    std::int64_t m_line = 0; // the own side's end on the time line
    Micros m_lineAt;         // when the own side reached it (or the start)
    std::int64_t m_handed = 0;
    std::vector<std::int16_t> m_own;                 // positions from m_handed on
    std::vector<std::int32_t> m_remote;              // the sum of the streams, positions from m_handed on
    std::map<std::uint32_t, std::int64_t> m_streams; // each stream's next position
};

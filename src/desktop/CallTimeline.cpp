/*
 * Lines up the user's own samples and several playback streams on one sample count driven by a
 * microsecond clock. Own samples move the line itself; playback samples are placed against it and
 * summed. Both sides are handed out in whole blocks a set delay behind the clock. The buffers hold
 * only what has not yet been handed out, indexed from m_handed.
 */
#include "desktop/CallTimeline.h"

#include <algorithm>

#include "audio/AudioConstants.h"

CallTimeline::CallTimeline(Micros now, TimelineTimings timings) : m_timings(timings), m_lineAt(now) { }

std::int64_t CallTimeline::Samples(int ms) const { return std::int64_t(ms) * kInputSampleRate / 1000; }

std::int64_t CallTimeline::Position(Micros now) const
{
    // The position is m_line plus the time elapsed since m_lineAt, in samples; a clock that runs
    // backwards adds nothing.
    return m_line + std::max<Micros>(0, now - m_lineAt) * kInputSampleRate / 1000000;
}

void CallTimeline::AddOwn(const std::int16_t* samples, long n, Micros now)
{
    if (n <= 0)
        return;
    // The samples end where the time line is now, unless they follow the last ones closely.
    const std::int64_t byClock = Position(now) - n;
    // For example, with Position 5000, n 320 and a 160-sample gap, byClock is 4680. With m_line at
    // 4000, 4680 > 4160, so the samples go at 4680 and leave a hole; with m_line at 4600 they
    // follow on at 4600.
    const std::int64_t at = byClock > m_line + Samples(m_timings.gapMs) ? byClock : m_line;
    Put(m_own, at, samples, n);
    m_line = at + n;
    m_lineAt = now;
}

void CallTimeline::AddPlayback(std::uint32_t stream, const std::int16_t* samples, long n, Micros now)
{
    if (n <= 0)
        return;
    const std::int64_t byClock = Position(now) - n;
    std::int64_t at = byClock;
    const auto next = m_streams.find(stream);
    // A stream's samples follow straight after its previous ones when that end is at most gapMs
    // behind and at most aheadMs ahead of the clock's place; otherwise they go where the clock
    // puts them.
    if (next != m_streams.end() && byClock <= next->second + Samples(m_timings.gapMs) &&
        next->second <= byClock + Samples(m_timings.aheadMs))
        at = next->second;
    Put(m_remote, at, samples, n);
    m_streams[stream] = at + n;
}

void CallTimeline::EndPlayback(std::uint32_t stream) { m_streams.erase(stream); }

template <typename T>
void CallTimeline::Put(std::vector<T>& side, std::int64_t at, const std::int16_t* samples, long n)
{
    // Samples before m_handed have already been handed out and are dropped. For example, m_handed
    // 1000, at 900 and n 320 give a skip of 100, and 220 samples are written from index 0.
    const std::int64_t skip = std::max<std::int64_t>(0, m_handed - at);
    if (skip >= n)
        return;
    const std::size_t from = static_cast<std::size_t>(at + skip - m_handed);
    const std::size_t count = static_cast<std::size_t>(n - skip);
    if (side.size() < from + count)
        side.resize(from + count, 0);
    for (std::size_t k = 0; k < count; ++k) {
        // A 16-bit side is overwritten; a wider side sums the streams.
        if constexpr (sizeof(T) == sizeof(std::int16_t))
            side[from + k] = samples[std::size_t(skip) + k];
        else
            side[from + k] += samples[std::size_t(skip) + k];
    }
}

long CallTimeline::Take(Micros now, std::vector<std::int16_t>& own, std::vector<std::int16_t>& remote)
{
    const std::int64_t due = Position(now) - Samples(m_timings.delayMs);
    // The due position is rounded down so that only whole blocks are handed out.
    return Hand(due - due % kBlockSamples, own, remote);
}

long CallTimeline::Flush(std::vector<std::int16_t>& own, std::vector<std::int16_t>& remote)
{
    const std::int64_t end = m_handed + std::int64_t(std::max(m_own.size(), m_remote.size()));
    // Hands out everything buffered, rounded up to a whole block, with silence filling the rest.
    return Hand((end + kBlockSamples - 1) / kBlockSamples * kBlockSamples, own, remote);
}

long CallTimeline::Hand(std::int64_t upTo, std::vector<std::int16_t>& own, std::vector<std::int16_t>& remote)
{
    if (upTo <= m_handed)
        return 0;
    const std::size_t n = static_cast<std::size_t>(upTo - m_handed);
    own.reserve(own.size() + n);
    remote.reserve(remote.size() + n);
    for (std::size_t k = 0; k < n; ++k) {
        own.push_back(k < m_own.size() ? m_own[k] : std::int16_t(0));
        const std::int32_t sum = k < m_remote.size() ? m_remote[k] : 0;
        // The summed streams are clipped to the 16-bit range.
        remote.push_back(static_cast<std::int16_t>(std::clamp<std::int32_t>(sum, -32768, 32767)));
    }
    m_own.erase(m_own.begin(), m_own.begin() + static_cast<std::ptrdiff_t>(std::min(n, m_own.size())));
    m_remote.erase(m_remote.begin(), m_remote.begin() + static_cast<std::ptrdiff_t>(std::min(n, m_remote.size())));
    m_handed = upTo;
    return static_cast<long>(n);
}

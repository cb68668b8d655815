// The two sides of a call stay in step in the file, whatever way their audio arrives: each side
// is a click track (a click every second on both) streamed over loopback TCP to the capture's
// servers, with stalls after which the client sends its backlog at once, true gaps in which it
// never delivers, in real time with the machine kept busy, and faster than real time. The file
// is decoded back; every click of one side must meet the other side's click and the file must be
// as long as the call.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <ostream>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/AudioCapture.h"
#include "audio/AudioConstants.h"
#include "audio/TcpClient.h"
#include "support/Mp3Decode.h"
#include "support/TestEnv.h"

using namespace audiotest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kDelay = 576 + 529; // LAME's encoder delay plus the decoder's, at 16000 Hz out
constexpr int kRate = kInputSampleRate;
constexpr int kClickEvery = 100; // blocks: one click a second
constexpr int kClickAt = 50;     // the click's block within its second
constexpr int kClickBlocks = 2;
constexpr long kMaxOffset = 20 * kRate / 1000; // 20 ms
constexpr double kMaxLengthError = 0.1;        // seconds
constexpr int kLeadMs = 20;                    // from the start of the recording to the first block

// A side's stretch of blocks [from, from + blocks) that its client holds back: a stall ends with
// the backlog sent at once; a gap's blocks are never sent.
struct Hold {
    int from = 0;
    int blocks = 0;
    bool backlog = true;
};

struct TimeLineCase {
    const char* name;
    int blocks;
    std::vector<Hold> own, remote;
    bool realtime = true;
};

void PrintTo(const TimeLineCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> ClickBlock(int n)
{
    const bool click = n % kClickEvery >= kClickAt && n % kClickEvery < kClickAt + kClickBlocks;
    const auto pcm = Tone(1000, click ? 8000 : 0, kBlockSamples, long(n) * kBlockSamples);
    std::vector<std::uint8_t> out(pcm.size() * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(pcm[i] & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(pcm[i]) >> 8) & 0xFF);
    }
    return out;
}

const Hold* HeldAt(const std::vector<Hold>& holds, int n)
{
    for (const Hold& h : holds)
        if (n >= h.from && n < h.from + h.blocks)
            return &h;
    return nullptr;
}

// One side's client. In real time block n is due at start + n * 10 ms; a held stretch is sent
// (when it is a stall) together with the block due when it ends. Faster than real time it
// sends as fast as it can and a stall is a pause of the stretch's length.
void Client(std::uint16_t port, const TimeLineCase& c, const std::vector<Hold>& holds, Clock::time_point start,
            std::atomic<bool>& failed)
{
    TcpClient client(port);
    if (!client.Connected()) {
        failed = true;
        return;
    }
    std::vector<std::uint8_t> backlog;
    for (int n = 0; n < c.blocks; ++n) {
        const Hold* held = HeldAt(holds, n);
        if (c.realtime) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(n * kBlockMs));
        } else if (held && n == held->from) {
            std::this_thread::sleep_for(std::chrono::milliseconds(held->blocks * kBlockMs));
        }
        if (held && c.realtime) {
            if (held->backlog) {
                const auto b = ClickBlock(n);
                backlog.insert(backlog.end(), b.begin(), b.end());
            }
            continue;
        }
        if (!backlog.empty()) {
            if (!client.Send(backlog)) {
                failed = true;
                return;
            }
            backlog.clear();
        }
        if (!client.Send(ClickBlock(n))) {
            failed = true;
            return;
        }
    }
}

// Where the clicks start in one channel.
std::vector<long> Clicks(const std::vector<std::int16_t>& s)
{
    std::vector<long> onsets;
    long below = 50 * kBlockSamples;
    for (long i = 0; i < long(s.size()); ++i) {
        if (std::abs(int(s[std::size_t(i)])) > 2000) {
            if (below >= 50 * kBlockSamples)
                onsets.push_back(i);
            below = 0;
        } else {
            ++below;
        }
    }
    return onsets;
}

// Clicks the client delivered: those not in a gap it never sent.
int DeliveredClicks(const TimeLineCase& c, const std::vector<Hold>& holds)
{
    int n = 0;
    for (int block = kClickAt; block < c.blocks; block += kClickEvery) {
        const Hold* held = HeldAt(holds, block);
        n += !held || held->backlog;
    }
    return n;
}

// Keeps one core busy at the lowest priority while it lives: the receive and mixer threads get
// their turns late, as on a loaded machine, but nothing of the test waits for the load itself.
class Load {
public:
    Load()
    {
        m_thread = std::thread([this] {
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
            volatile double x = 1;
            while (!m_stop.load(std::memory_order_relaxed))
                for (int i = 0; i < 10000; ++i)
                    x = x * 1.0000001 + 1e-9;
        });
    }
    ~Load()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class MixerTimeLineTest : public ::testing::TestWithParam<TimeLineCase> { };

TEST_P(MixerTimeLineTest, ClicksOfBothSidesMeetAndTheFileIsAsLongAsTheCall)
{
    const TimeLineCase& c = GetParam();
    // The real grace and gap; a settle period generous for a loaded machine.
    MixerTimings timings{20, 2};
    timings.settleMs = 1000;
    CaptureConfig config{0, 0};
    config.mixer = timings;
    AudioCapture capture(config);
    capture.SetRerequestAudioHook([] {});
    capture.StartServers();
    ASSERT_TRUE(capture.OwnServerStarted() && capture.RemoteServerStarted());
    const QString base = testenv::Root() + "/timeline-" + c.name;
    ASSERT_TRUE(capture.StartRecording(base, 16000, 128, ChannelMode::Stereo));
    capture.SetSide(RecordSide::Both);
    capture.SetRecordingState(RecordingState::Recording);
    {
        Load load;
        std::atomic<bool> failed{false};
        const Clock::time_point first = Clock::now() + std::chrono::milliseconds(kLeadMs);
        std::thread own(Client, capture.OwnPort(), std::cref(c), std::cref(c.own), first, std::ref(failed));
        std::thread remote(Client, capture.RemotePort(), std::cref(c), std::cref(c.remote), first, std::ref(failed));
        own.join();
        remote.join();
        ASSERT_FALSE(failed);
    }
    // Everything sent has been read (the clients have closed) before the recording stops.
    auto sent = [&](const std::vector<Hold>& holds) {
        std::uint64_t n = std::uint64_t(c.blocks);
        for (const Hold& h : holds)
            n -= h.backlog ? 0 : std::uint64_t(h.blocks);
        return n;
    };
    ASSERT_TRUE(testenv::WaitUntil(
        [&] { return capture.OwnBlocksReceived() == sent(c.own) && capture.RemoteBlocksReceived() == sent(c.remote); },
        20000));
    capture.StopRecording();

    const DecodedMp3 d = DecodeMp3(base + ".mp3");
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    ASSERT_EQ(d.channels, 2);
    // The call as the clock saw it runs from the start to its last block; input faster than real
    // time lasts as long as its audio.
    const double callSeconds = (c.blocks * kBlockMs + (c.realtime ? kLeadMs : 0)) / 1000.0;
    const double fileSeconds = double(d.SamplesPerChannel() - kDelay) / kRate;
    EXPECT_NEAR(fileSeconds, callSeconds, kMaxLengthError);

    const std::vector<long> left = Clicks(d.Channel(0)), right = Clicks(d.Channel(1));
    ASSERT_EQ(int(left.size()), DeliveredClicks(c, c.own));
    ASSERT_EQ(int(right.size()), DeliveredClicks(c, c.remote));
    // Every click meets the other side's click of the same second.
    long largest = 0;
    auto meets = [&largest](long at, const std::vector<long>& other) {
        long best = -1;
        for (long o : other)
            if (best < 0 || std::abs(o - at) < std::abs(best - at))
                best = o;
        if (best >= 0 && std::abs(best - at) < kRate / 2)
            largest = std::max(largest, std::abs(best - at));
        return best >= 0 && std::abs(best - at) <= kMaxOffset;
    };
    for (long at : right)
        EXPECT_TRUE(meets(at, left)) << "right click at " << double(at) / kRate << " s";
    for (long at : left)
        EXPECT_TRUE(!DeliveredClicks(c, c.remote) || meets(at, right) ||
                    HeldAt(c.remote, int((at - kDelay) / kBlockSamples)))
            << "left click at " << double(at) / kRate << " s";
    std::cout << "[ timeline ] " << c.name << ": largest offset between the sides " << largest * 1000 / kRate
              << " ms; file " << fileSeconds << " s for a " << callSeconds << " s call\n";
    // The own side's clicks keep their seconds: nothing was cut out of it or put in.
    for (long at : left) {
        const long apart = at - left[0];
        const long off = (apart + kRate / 2) % kRate - kRate / 2;
        EXPECT_LE(std::abs(off), kMaxOffset) << "left click at " << double(at) / kRate << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, MixerTimeLineTest,
    ::testing::Values(TimeLineCase{"OneSide300ms", 600, {}, {{130, 30}, {340, 30}}},
                      TimeLineCase{"OneSide1s", 600, {}, {{120, 100}}},
                      TimeLineCase{"BothSides300ms", 600, {{130, 30}, {420, 30}}, {{140, 30}, {420, 30}}},
                      TimeLineCase{"BothSides1s", 700, {{120, 100}}, {{300, 100}}},
                      // A true one-sided silence: the remote client sends nothing for a second and a half and
                      // then goes on in real time; the silence stays where it was.
                      TimeLineCase{"OneSidedGap", 600, {}, {{120, 150, false}}},
                      TimeLineCase{"FasterThanRealTime300ms", 600, {{200, 30}}, {{130, 30}, {420, 30}}, false},
                      TimeLineCase{"FasterThanRealTime1s", 600, {{300, 100}}, {{120, 100}}, false}),
    [](const ::testing::TestParamInfo<TimeLineCase>& row) { return std::string(row.param.name); });

} // namespace

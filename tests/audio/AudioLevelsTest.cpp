// The level readings' way from the threads that meter the audio to the user-interface thread:
// queued, in the order each thread reported them, and never to a receiver that is gone.
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/AudioLevels.h"
#include "support/TestEnv.h"

namespace {

// Keeps what reaches it, as the main window's meters would.
class Meters : public QObject {
public:
    Meters(AudioLevels& levels, std::atomic<int>& delivered) : m_delivered(delivered)
    {
        connect(
            &levels, &AudioLevels::levelChanged, this,
            [this](RecordSide side, int level) {
                EXPECT_EQ(QThread::currentThread(), thread());
                (side == RecordSide::Own ? own : remote).push_back(level);
                ++m_delivered;
            },
            Qt::QueuedConnection);
    }
    std::vector<int> own, remote;

private:
    std::atomic<int>& m_delivered;
};

std::vector<int> Ramp(int n)
{
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = i % (kMaxLevel + 1);
    return v;
}

TEST(AudioLevels, ReadingsOfEachThreadArriveInOrderOnTheReceiversThread)
{
    constexpr int kReadings = 5000;
    AudioLevels levels;
    std::atomic<int> delivered{0};
    Meters meters(levels, delivered);
    auto report = [&](RecordSide side) {
        for (int level : Ramp(kReadings))
            levels.Report(side, level);
    };
    std::thread own(report, RecordSide::Own);
    std::thread remote(report, RecordSide::Remote);
    own.join();
    remote.join();
    // Nothing runs on the receiver's thread before its event loop does.
    EXPECT_EQ(delivered, 0);
    ASSERT_TRUE(testenv::WaitUntil([&] { return delivered == 2 * kReadings; }));
    EXPECT_EQ(meters.own, Ramp(kReadings));
    EXPECT_EQ(meters.remote, Ramp(kReadings));
}

TEST(AudioLevels, ReadingsQueuedToAReceiverGoneBeforeTheLoopRunsAreDropped)
{
    AudioLevels levels;
    std::atomic<int> delivered{0};
    auto meters = std::make_unique<Meters>(levels, delivered);
    std::thread([&] {
        for (int level : Ramp(200))
            levels.Report(RecordSide::Own, level);
    }).join();
    meters.reset(); // 200 readings wait in the queue for it
    testenv::Pump(20);
    EXPECT_EQ(delivered, 0);
}

TEST(AudioLevels, AReceiverMayGoWhileAThreadKeepsReporting)
{
    AudioLevels levels;
    std::atomic<int> delivered{0};
    auto meters = std::make_unique<Meters>(levels, delivered);
    std::atomic<bool> stop{false};
    std::atomic<int> reported{0};
    // Faster than any meter, but paced: a thread posting without pause floods the queue faster than
    // a loaded machine's main thread empties it, and the test then measures only that.
    std::thread reporter([&] {
        while (!stop) {
            levels.Report(RecordSide::Remote, reported % (kMaxLevel + 1));
            ++reported;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    ASSERT_TRUE(testenv::WaitUntil([&] { return delivered > 100; }));
    meters.reset();
    const int at = delivered;
    testenv::Pump(20);
    stop = true;
    reporter.join();
    EXPECT_EQ(delivered, at);
    EXPECT_GT(reported, at);
}

} // namespace

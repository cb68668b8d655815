// The main window's level meters fed from readings reported on other threads: at most one update
// per interval however fast the readings come, nothing at all while the window is hidden (not
// even a posted event), and the latest readings as soon as it shows again.
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "app/LevelMeterFeed.h"
#include "audio/AudioLevels.h"
#include "support/TestEnv.h"

namespace {

constexpr int kIntervalMs = 40;

struct FeedFixture : ::testing::Test {
    AudioLevels levels;
    QWidget window;
    std::vector<std::pair<int, int>> shown; // what reached the meters, in order
    std::atomic<int> announced{0};          // levelsWaiting emitted, on whatever thread
    std::unique_ptr<LevelMeterFeed> feed;

    void SetUp() override
    {
        QObject::connect(
            &levels, &AudioLevels::levelsWaiting, &levels, [this] { ++announced; }, Qt::DirectConnection);
        feed = std::make_unique<LevelMeterFeed>(
            levels, window, [this](int own, int remote) { shown.emplace_back(own, remote); }, kIntervalMs);
        window.show();
    }

    // Reports readings on another thread for about ms, both sides, the last ones (own, remote).
    void ReportFor(int ms, std::pair<int, int> last)
    {
        std::thread([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
                levels.Report(RecordSide::Own, i % kMaxLevel);
                levels.Report(RecordSide::Remote, (i * 7) % kMaxLevel);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            levels.Report(RecordSide::Own, last.first);
            levels.Report(RecordSide::Remote, last.second);
        }).join();
    }
};

TEST_F(FeedFixture, ReadingsFasterThanTheIntervalUpdateTheMetersAtMostOncePerIntervalEndingOnTheLast)
{
    // Readings come about every 0.2 ms for 600 ms while the event loop runs.
    QElapsedTimer elapsed;
    elapsed.start();
    std::thread reporter([&] { ReportFor(600, {123, 456}); });
    while (elapsed.elapsed() < 600)
        testenv::Pump(5);
    reporter.join();
    ASSERT_TRUE(testenv::WaitUntil([&] { return !shown.empty() && shown.back() == std::make_pair(123, 456); }));
    const qint64 ms = elapsed.elapsed();
    // A loaded machine only makes fewer updates, never more.
    EXPECT_LE(static_cast<qint64>(shown.size()), ms / kIntervalMs + 2) << "over " << ms << " ms";
    EXPECT_GE(shown.size(), 2u);

    // Once the readings stop the feed lets go: the next reading shows without waiting for more.
    testenv::Pump(3 * kIntervalMs);
    const std::size_t before = shown.size();
    levels.Report(RecordSide::Own, 7);
    ASSERT_TRUE(testenv::WaitUntil([&] { return shown.size() > before; }));
    EXPECT_EQ(shown.back(), std::make_pair(7, 456));
}

TEST_F(FeedFixture, HiddenWindowGetsNothingAndShowsTheLatestReadingsWhenShownAgain)
{
    for (bool minimise : {false, true}) {
        SCOPED_TRACE(minimise ? "minimised" : "hidden");
        levels.Report(RecordSide::Own, 1);
        ASSERT_TRUE(testenv::WaitUntil([&] { return !shown.empty() && shown.back().first == 1; }));
        testenv::Pump(3 * kIntervalMs); // the feed lets go of the readings
        if (minimise)
            window.showMinimized();
        else
            window.hide();
        testenv::Pump(20);
        const std::size_t before = shown.size();
        const int announcedBefore = announced;

        ReportFor(300, {321, 500});
        testenv::Pump(3 * kIntervalMs);
        EXPECT_EQ(shown.size(), before);
        // The first reading is announced once; the rest cost the user-interface thread nothing.
        EXPECT_LE(announced - announcedBefore, 1);

        window.showNormal();
        ASSERT_TRUE(testenv::WaitUntil([&] { return shown.size() > before; }));
        EXPECT_EQ(shown.back(), std::make_pair(321, 500));
    }
}

} // namespace

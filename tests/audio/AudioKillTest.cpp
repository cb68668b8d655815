// A recording of both sides in which only the own side talks, cut off by kill -9: the file holds
// the call up to about the moment of the kill and plays.
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/AudioConstants.h"
#include "support/Mp3Decode.h"
#include "audio/TcpClient.h"
#include "support/TestEnv.h"

using namespace audiotest;

TEST(AudioKill, OneSidedRecordingSurvivesAKill)
{
    constexpr int kSeconds = 3;
    const QString base = testenv::Root() + "/killed";
    QProcess child;
    child.start(KESTREL_RECORD_UNTIL_KILLED, {base});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(child.waitForReadyRead(10000));
    const QByteArray line = child.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("ready ")) << line.toStdString();
    const auto port = static_cast<std::uint16_t>(line.mid(6).toUInt());

    {
        // The own side in real time; the remote side never connects.
        TcpClient own(port);
        ASSERT_TRUE(own.Connected());
        auto due = std::chrono::steady_clock::now();
        for (int n = 0; n < kSeconds * 1000 / kBlockMs; ++n) {
            const auto pcm = Tone(440, 10000, kBlockSamples, long(n) * kBlockSamples);
            ASSERT_TRUE(own.Send(pcm.data(), kBlockBytes));
            due += std::chrono::milliseconds(kBlockMs);
            std::this_thread::sleep_until(due);
        }
        child.kill();
        ASSERT_TRUE(child.waitForFinished(5000));
    }

    const DecodedMp3 d = DecodeMp3(base + ".mp3");
    ASSERT_TRUE(d.ok) << d.error.toStdString();
    ASSERT_EQ(d.channels, 2);
    const double seconds = double(d.SamplesPerChannel()) / double(d.rate);
    // At most the grace and one mixer sleep of the call are still on their way at the kill.
    EXPECT_GT(seconds, kSeconds - (kSideGraceMs + kMixerIdleSleepMs + 200) / 1000.0);
    EXPECT_LT(seconds, kSeconds + 0.1);
    const auto left = d.Channel(0), right = d.Channel(1);
    EXPECT_NEAR(Rms(left, d.rate / 4, d.SamplesPerChannel() - d.rate / 4), 10000 / std::sqrt(2.0), 800);
    EXPECT_LT(Rms(right), 100);
}

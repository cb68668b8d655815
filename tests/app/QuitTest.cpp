// Ending the real program while it records: SIGTERM and SIGINT (what a logout, a shutdown or a
// terminal's Ctrl+C send) during a Skype call with skypesim and during a desktop call through a
// private sound server. Each time the recording is finished as a hang-up finishes it: the
// program ends normally, and the history file holds the call's entry, whose length is the
// length of the MP3 decoded back.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <memory>
#include <optional>

#include "history/HistoryConstants.h"
#include "history/HistoryRecord.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "settings/Settings.h"
#include "support/Mp3Decode.h"
#include "support/PulseServer.h"
#include "support/SkypeSimProcess.h"
#include "support/TestEnv.h"
#include "support/HistoryEntries.h"

#include <gtest/gtest.h>

namespace {

// About two seconds of the default 64 kbit/s MP3: the recording has really run by then.
constexpr qint64 kRecordedBytes = 16000;
// The entry's length counts whole seconds of the clock from start to end, the MP3 what reached
// the file: they may differ by a second's rounding and the last blocks on their way. A desktop
// call's file begins only once the sound server's two streams are up, which may take a moment
// more on a loaded machine.
constexpr double kLengthSlackSeconds = 1.5;
constexpr double kDesktopStreamsSlackSeconds = 2.0;
constexpr int kStartMs = 30000;
constexpr int kEndMs = 30000;

enum class CallKind { Skype, Desktop };

struct Route {
    const char* name;
    int signal;
    CallKind call;
};

class QuitWhileRecordingTest : public ::testing::TestWithParam<Route> {
protected:
    void SetUp() override
    {
        kestrel = qEnvironmentVariable("KESTREL_BINARY");
        ASSERT_FALSE(kestrel.isEmpty());
        folder = testenv::Root() + "/quit-" + QString::fromLatin1(GetParam().name);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::remove(HistoryStore::DefaultPath());
        QFile::remove(Folders::AppConfig() + "/registry.reg");
        Settings settings;
        settings.Load();
        settings.recordingFolder = folder;
        settings.recordAutomatically = true;
        settings.desktopCalls = GetParam().call == CallKind::Desktop;
        settings.desktopAutoStart = settings.desktopCalls;
        settings.desktopMinimumSeconds = 0; // the call is short; it is kept all the same
        settings.SetChanged();
        settings.Save();
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        if (voiceProgram) {
            voiceProgram->kill();
            voiceProgram->waitForFinished();
        }
        sim.Stop();
    }

    void StartKestrel()
    {
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(kestrel, {});
        ASSERT_TRUE(program.waitForStarted());
    }

    // The recording's file once it holds about two seconds.
    std::optional<QString> RecordingFile()
    {
        for (const QFileInfo& file : QDir(folder).entryInfoList({"*.mp3"}, QDir::Files))
            if (file.size() >= kRecordedBytes)
                return file.absoluteFilePath();
        return std::nullopt;
    }

    QString kestrel;
    QString folder;
    QProcess program;
    testenv::SkypeSimProcess sim;
    std::unique_ptr<QProcess> voiceProgram;
};

TEST_P(QuitWhileRecordingTest, RecordingIsFinishedIntoTheHistory)
{
    const Route route = GetParam();
    std::optional<testenv::PulseServer> server; // its address reaches Kestrel through the environment
    if (route.call == CallKind::Skype) {
        ASSERT_TRUE(sim.Start({"--user", "kestrel.tester"}));
        StartKestrel();
        ASSERT_GE(sim.WaitForMatch(QRegularExpression("^ATTACH \\S+ 0$"), kStartMs), 0);
        ASSERT_GE(sim.WaitForLine("SENT CURRENTUSERHANDLE", kStartMs), 0);
        sim.Write("incoming 41 alice");
        sim.Write("answer 41");
    } else {
        server.emplace();
        ASSERT_TRUE(server->Start()) << server->Log().toStdString();
        StartKestrel();
        ASSERT_TRUE(testenv::WaitUntil(
            [&] { return QFile::exists(Folders::RuntimeDir() + "/KESTREL_CALLRECORDER.lock"); }, kStartMs));
        // A voice program opens the microphone: the automatic start records its call.
        voiceProgram = server->Capture(testenv::PulseServer::kMic, "Voice Chat");
    }
    std::optional<QString> file;
    ASSERT_TRUE(testenv::WaitUntil(
        [&] { return (file = RecordingFile()).has_value() || program.state() == QProcess::NotRunning; }, kStartMs));
    ASSERT_TRUE(file.has_value()) << "Kestrel ended early, exit code " << program.exitCode();

    const auto pid = static_cast<pid_t>(program.processId());
    ASSERT_GT(pid, 0); // never kill(0, ...): that is the test's whole process group
    ::kill(pid, route.signal);
    ASSERT_TRUE(program.waitForFinished(kEndMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const auto entries = testenv::HistoryEntries();
    ASSERT_EQ(entries.size(), 1u);
    const HistoryRecord& record = entries[0];
    EXPECT_EQ(record.file, *file);
    if (route.call == CallKind::Skype) {
        EXPECT_EQ(record.name, "alice");
        EXPECT_EQ(record.type, RecordIncoming);
    } else {
        EXPECT_EQ(record.name, "Voice Chat");
        EXPECT_EQ(record.type, RecordDesktopCall);
    }
    const audiotest::DecodedMp3 mp3 = audiotest::DecodeMp3(record.file);
    ASSERT_TRUE(mp3.ok) << mp3.error.toStdString();
    const double seconds = double(mp3.SamplesPerChannel()) / double(mp3.rate);
    EXPECT_GE(record.duration, 1);
    const double slack = kLengthSlackSeconds + (route.call == CallKind::Desktop ? kDesktopStreamsSlackSeconds : 0);
    EXPECT_NEAR(double(record.duration), seconds, slack) << "the MP3 holds " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Program, QuitWhileRecordingTest,
                         ::testing::Values(Route{"SigtermSkypeCall", SIGTERM, CallKind::Skype},
                                           Route{"SigintSkypeCall", SIGINT, CallKind::Skype},
                                           Route{"SigtermDesktopCall", SIGTERM, CallKind::Desktop},
                                           Route{"SigintDesktopCall", SIGINT, CallKind::Desktop}),
                         [](const ::testing::TestParamInfo<Route>& param) { return std::string(param.param.name); });

} // namespace

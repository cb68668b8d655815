// skypesim: the Skype client stand-in. See SkypeSim::UsageText() (skypesim --help).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "Scenario.h"
#include "SimConstants.h"
#include "SimLog.h"
#include "SimWindow.h"
#include "SkypeSim.h"

namespace {

// Self-pipe that carries SIGTERM and SIGINT out of signal context. The handler writes to index 1
// and the event loop watches index 0. Both stay -1 until pipe2 succeeds in main.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it only makes one write of one byte. The pipe is non-blocking, so a
// full pipe drops the byte instead of stalling. The result can be ignored because any byte already
// waiting wakes the reader.
void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Fills source for one side of the call. A WAV option wins, and the tone option is then not looked
// at. Otherwise it uses a tone at the given or default frequency, or silence for 0. On failure it
// prints to stderr and returns false, and main exits with status 2.
bool ReadSource(const QCommandLineParser& args, const char* wavOption, const char* toneOption, double defaultHz,
                PcmSource& source)
{
    if (args.isSet(QLatin1String(wavOption))) {
        QString error;
        if (!PcmSource::LoadWav(args.value(QLatin1String(wavOption)), source, error)) {
            std::fprintf(stderr, "skypesim: %s\n", qPrintable(error));
            return false;
        }
        return true;
    }
    double hz = defaultHz;
    if (args.isSet(QLatin1String(toneOption))) {
        bool ok = false;
        hz = args.value(QLatin1String(toneOption)).toDouble(&ok);
        if (!ok || hz < 0 || hz >= sim::kSampleRate / 2) {
            std::fprintf(stderr, "skypesim: --%s needs a frequency below 8000 Hz (0 for silence)\n", toneOption);
            return false;
        }
    }
    source = hz > 0 ? PcmSource::Tone(hz, sim::kToneAmplitude) : PcmSource::Silence();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The application object has to exist before the arguments are read and before any notifier or
    // connection below is made.
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("skypesim"));

    QCommandLineParser args;
    args.addOptions({
        {QStringLiteral("attach"), QString(), QStringLiteral("mode")},
        {QStringLiteral("pending-ms"), QString(), QStringLiteral("ms")},
        {QStringLiteral("user"), QString(), QStringLiteral("handle")},
        {QStringLiteral("contacts"), QString(), QStringLiteral("list")},
        {QStringLiteral("userstatus"), QString(), QStringLiteral("word")},
        {QStringLiteral("connstatus"), QString(), QStringLiteral("word")},
        {QStringLiteral("own-wav"), QString(), QStringLiteral("file")},
        {QStringLiteral("remote-wav"), QString(), QStringLiteral("file")},
        {QStringLiteral("own-tone"), QString(), QStringLiteral("hz")},
        {QStringLiteral("remote-tone"), QString(), QStringLiteral("hz")},
        {QStringLiteral("fast"), QString()},
        {QStringLiteral("scenario"), QString(), QStringLiteral("file")},
        {QStringLiteral("log"), QString(), QStringLiteral("file")},
        {QStringLiteral("window"), QString()},
        {QStringLiteral("help"), QString()},
    });
    // parse() reports errors without exiting, so a bad option ends with status 2 here, and --help
    // is handled by hand below.
    if (!args.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "skypesim: %s (see --help)\n", qPrintable(args.errorText()));
        return 2;
    }
    if (args.isSet(QStringLiteral("help"))) {
        std::fputs(SkypeSim::UsageText().toUtf8().constData(), stdout);
        return 0;
    }

    SimOptions options;
    if (args.isSet(QStringLiteral("attach")))
        options.attachMode = args.value(QStringLiteral("attach")).toLower();
    // When --pending-ms is absent the value is an empty string, and toInt gives 0.
    options.pendingMs = args.value(QStringLiteral("pending-ms")).toInt();
    options.user = args.value(QStringLiteral("user"));
    if (args.isSet(QStringLiteral("contacts"))) {
        options.contacts = args.value(QStringLiteral("contacts"));
        options.contactsSet = true;
    }
    if (args.isSet(QStringLiteral("userstatus")))
        options.userStatus = args.value(QStringLiteral("userstatus"));
    if (args.isSet(QStringLiteral("connstatus")))
        options.connStatus = args.value(QStringLiteral("connstatus"));
    options.fast = args.isSet(QStringLiteral("fast"));
    // Short-circuit: the remote source is only read after the own source succeeded.
    if (!ReadSource(args, "own-wav", "own-tone", sim::kDefaultOwnToneHz, options.ownSource) ||
        !ReadSource(args, "remote-wav", "remote-tone", sim::kDefaultRemoteToneHz, options.remoteSource))
        return 2;
    // The log file is opened before the simulator starts, so READY and every later entry can reach
    // it.
    if (args.isSet(QStringLiteral("log")) && !SimLogger::Instance().OpenFile(args.value(QStringLiteral("log")))) {
        std::fprintf(stderr, "skypesim: cannot open log file %s\n", qPrintable(args.value(QStringLiteral("log"))));
        return 2;
    }

    // Signals become a byte on a pipe, read by the event loop.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("skypesim: pipe");
        return 1;
    }
    // Value-initialised, so sa_flags is zero and SA_RESTART is not set.
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    // Drains every queued byte so that several signals cause a single exit. exec then returns 0
    // and the cleanup at the end of main still runs.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, app.get(), [] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) { }
        QCoreApplication::exit(0);
    });

    SkypeSim sim(options);
    // Queued, so the quit takes effect after SkypeSim's emitting code has returned.
    QObject::connect(
        &sim, &SkypeSim::QuitRequested, app.get(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    QString error;
    if (!sim.Start(error)) {
        std::fprintf(stderr, "skypesim: %s\n", qPrintable(error));
        return 1;
    }

    std::unique_ptr<SimWindow> window;
    if (args.isSet(QStringLiteral("window"))) {
        // Window state changes go back into the simulator as "windowstate <state>" commands,
        // through the same Execute path as script lines.
        window = std::make_unique<SimWindow>(
            [&sim](const QString& state) { sim.Execute(QStringLiteral("windowstate ") + state); });
        // A failed Create is not fatal: the simulator runs without a window, and no window control
        // is installed.
        if (!window->Create())
            window.reset();
        else
            sim.SetWindowControl([&window](const QString& how) { return window && window->Control(how); });
    }

    // Two runners: the scenario's lines and the lines of standard input.
    qsizetype scenarioMark = 0, inputMark = 0;
    auto execute = [&sim](const QString& line) { sim.Execute(line); };
    // Each runner passes its own mark by reference to CheckCondition, so the scenario and stdin
    // track their waits separately.
    Scenario scenario(QStringLiteral("scenario"), execute, [&](const QString& what, bool starting) {
        return sim.CheckCondition(what, starting, scenarioMark);
    });
    Scenario input(QStringLiteral("stdin"), execute,
                   [&](const QString& what, bool starting) { return sim.CheckCondition(what, starting, inputMark); });

    // Logged only after Start succeeded, and before the scenario file is loaded.
    SimLog("READY", sim.ClientWindow());

    const bool haveScenario = args.isSet(QStringLiteral("scenario"));
    // A scenario file that fails to load ends the run with status 2, even though Start has already
    // run.
    if (haveScenario && !scenario.Load(args.value(QStringLiteral("scenario")), error)) {
        std::fprintf(stderr, "skypesim: %s\n", qPrintable(error));
        return 2;
    }

    // Standard input, read without blocking the event loop; lines run as they arrive.
    QByteArray pending;
    std::unique_ptr<QSocketNotifier> stdinNotifier;
    // If the flags cannot be read, stdin is never watched or read.
    const int stdinFlags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (stdinFlags >= 0) {
        ::fcntl(STDIN_FILENO, F_SETFL, stdinFlags | O_NONBLOCK);
        stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        // Reads until read stops returning data, then cuts pending at each newline. A partial last
        // line stays in pending for the next notification: "a\nb" yields line "a" and keeps "b".
        QObject::connect(stdinNotifier.get(), &QSocketNotifier::activated, app.get(), [&] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (n > 0) {
                    pending.append(buffer, n);
                    continue;
                }
                QStringList lines;
                qsizetype newline;
                while ((newline = pending.indexOf('\n')) >= 0) {
                    lines << QString::fromUtf8(pending.left(newline));
                    pending.remove(0, newline + 1);
                }
                // A read result of 0 means end of input.
                if (n == 0) {
                    // End of input: a last unterminated line still counts.
                    if (!pending.isEmpty())
                        lines << QString::fromUtf8(pending);
                    pending.clear();
                    // Disabled at end of input, because the notifier would otherwise keep firing
                    // on a descriptor that stays readable.
                    stdinNotifier->setEnabled(false);
                    input.Append(lines);
                    // Without a scenario, stdin drives the whole run, so its end queues a quit
                    // after its last lines.
                    if (!haveScenario)
                        input.Append(QStringLiteral("quit"));
                    return;
                }
                if (!lines.isEmpty())
                    input.Append(lines);
                return; // EAGAIN or an error: wait for the next notification
            }
        });
    }

    const int status = app->exec();
    // Restores the original blocking mode, since the descriptor may be shared with other
    // processes.
    if (stdinFlags >= 0)
        ::fcntl(STDIN_FILENO, F_SETFL, stdinFlags); // the descriptor may be shared (a terminal)
    // The window is destroyed before audio stops and the log closes, so the final QUIT entry is
    // still written.
    window.reset();
    sim.StopAllAudio();
    SimLog("QUIT");
    SimLogger::Instance().Close();
    return status;
}

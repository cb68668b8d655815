// Starts the real kestrel program offscreen over generated histories and prints, per size, the
// time from process start to its first command to the client (skypesim plays the client and
// reports every command it takes), the time to the main window shown, the time until the
// history is read and in its window (ready), and resident memory.
//
//   bench_startup [entries...]      default: 0 1000 10000 50000 200000
//
// It runs itself on a private session bus, in a network namespace of its own where the system
// allows one, so the fixed audio ports never collide with anything else on the machine.
// Prints one line per size:
//   entries=10000 file_mb=2.2 first_command_ms=120 shown_ms=117 ready_ms=160 cpu_to_shown_ms=90 rss_mb=54.0 ...
// A build that reads the history before its window shows says nothing of it: ready_ms is then -1
// and shown_ms is the figure to read.
// The first command waits for the link's send thread, which looks at its queue every 500 ms
// when idle: it comes 0 to 500 ms after the window whatever the history holds.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <unistd.h>

namespace {

constexpr int kTimeoutMs = 300000;
constexpr int kSettleMs = 500; // after the marks, before memory is read
// How long after the window a build that never says its history is ready is given to say it.
constexpr int kReadyGraceMs = 20000;
const char* const kInsideFlag = "KESTREL_BENCH_INSIDE";

// A history file as Kestrel writes it: oldest first, spread over ten years up to today, a few
// partners, a note on every tenth entry.
QByteArray GeneratedHistory(int entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<morvex><list>";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 span = 10LL * 365 * 86400;
    const qint64 step = entries > 0 ? qMax<qint64>(60, span / entries) : 60;
    const qint64 first = now - step * entries;
    for (int i = 0; i < entries; ++i) {
        const qint64 t = first + step * i;
        const QByteArray tag = "rec" + QDateTime::fromSecsSinceEpoch(t).toUTC().toString("yyyyMMddhhmmss").toLatin1() +
                               QByteArray::number(i);
        const QByteArray who = "partner" + QByteArray::number(i % 97);
        xml += "<" + tag + "><name>" + who + "</name><time>" + QByteArray::number(t) +
               "</time><file>/home/ann/Documents/Morvex/" + who + "_" + QByteArray::number(t) + ".mp3</file><type>" +
               QByteArray::number(1 + i % 2) + "</type><duration>" + QByteArray::number(30 + i % 3600) +
               "</duration><new>" + (i % 3 ? "false" : "true") + "</new><note>" +
               (i % 10 ? QByteArray() : "call about the budget " + QByteArray::number(i)) + "</note></" + tag + ">";
    }
    return xml + "</list></morvex>\n";
}

double KbFromStatus(pid_t pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toDouble();
    return -1;
}

// User and system CPU time the process has used so far, in milliseconds: on a busy machine a
// steadier figure than the wall-clock times.
long long CpuMs(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name (which ends at the last ')'): state is field 3, utime 14, stime 15.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    return (f[11].toLongLong() + f[12].toLongLong()) * 1000 / ticks;
}

bool RunOnce(int entries)
{
    QTemporaryDir home(QDir::tempPath() + "/kestrel-startup-XXXXXX");
    const QString data = home.path() + "/.local/share/Morvex";
    QDir().mkpath(data);
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(home.path() + "/Documents");
    const QByteArray xml = GeneratedHistory(entries);
    {
        QFile file(data + "/record.xml");
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(xml);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTREL_STARTUP_TRACE", "1");

    QProcess sim;
    sim.setProcessEnvironment(env);
    sim.start(QString::fromLatin1(KESTREL_SKYPESIM), {});
    if (!sim.waitForStarted(10000))
        return false;
    QByteArray simOut;
    QElapsedTimer wait;
    wait.start();
    while (!simOut.contains("READY ") && wait.elapsed() < 10000) {
        sim.waitForReadyRead(100);
        simOut += sim.readAllStandardOutput();
    }

    QProcess kestrel;
    kestrel.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    kestrel.start(QString::fromLatin1(KESTREL_PROGRAM), {});
    if (!kestrel.waitForStarted(10000))
        return false;
    const pid_t pid = static_cast<pid_t>(kestrel.processId());
    qint64 firstCommand = -1, shown = -1, ready = -1;
    long long shownCpu = -1;
    QByteArray kestrelErr;
    simOut.clear();
    // A build that reads its history before the window shows never says it is ready.
    const auto waiting = [&] {
        if (firstCommand < 0 || shown < 0)
            return true;
        return ready < 0 && clock.elapsed() - shown < kReadyGraceMs;
    };
    while (waiting() && clock.elapsed() < kTimeoutMs && kestrel.state() == QProcess::Running) {
        // Each wait reads only its own process's pipes: both are polled in turn.
        sim.waitForReadyRead(1);
        kestrel.waitForReadyRead(1);
        simOut += sim.readAllStandardOutput();
        if (firstCommand < 0 && (simOut.contains("\nRECV ") || simOut.startsWith("RECV ")))
            firstCommand = clock.elapsed();
        kestrelErr += kestrel.readAllStandardError();
        if (shown < 0 && kestrelErr.contains("KESTREL_SHOWN")) {
            shown = clock.elapsed();
            shownCpu = CpuMs(pid);
        }
        if (ready < 0 && kestrelErr.contains("KESTREL_HISTORY_READY"))
            ready = clock.elapsed();
    }
    if (firstCommand < 0 || shown < 0)
        std::fprintf(stderr, "no %s within the time; client said:\n%s\nkestrel said:\n%s\n",
                     firstCommand < 0 ? "command" : "window", simOut.constData(), kestrelErr.constData());
    QThread::msleep(kSettleMs);
    const double rss = KbFromStatus(pid, "VmRSS:") / 1024.0;
    const double peak = KbFromStatus(pid, "VmHWM:") / 1024.0;
    QElapsedTimer ending;
    ending.start();
    kestrel.terminate();
    const bool ended = kestrel.waitForFinished(60000);
    const qint64 endMs = ending.elapsed();
    if (!ended)
        kestrel.kill();
    sim.terminate();
    if (!sim.waitForFinished(5000))
        sim.kill();
    std::printf("entries=%d file_mb=%.1f first_command_ms=%lld shown_ms=%lld ready_ms=%lld cpu_to_shown_ms=%lld "
                "rss_mb=%.1f peak_rss_mb=%.1f sigterm_exit_ms=%lld\n",
                entries, xml.size() / 1048576.0, static_cast<long long>(firstCommand), static_cast<long long>(shown),
                static_cast<long long>(ready), shownCpu, rss, peak, static_cast<long long>(ended ? endMs : -1));
    std::fflush(stdout);
    return firstCommand >= 0 && shown >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet(kInsideFlag)) {
        // Once more, on a private bus and, where allowed, with a loopback of its own.
        setenv(kInsideFlag, "1", 1);
        std::vector<char*> args;
        const bool netns = geteuid() == 0 && std::system("unshare --net true 2>/dev/null") == 0;
        static char unshare[] = "unshare", net[] = "--net", sh[] = "sh", c[] = "-c";
        static char script[] = "ip link set lo up; exec dbus-run-session -- \"$0\" \"$@\"";
        static char dbus[] = "dbus-run-session", dashes[] = "--";
        if (netns) {
            args = {unshare, net, sh, c, script};
        } else {
            std::fprintf(stderr, "no network namespace: the audio ports are shared with the machine\n");
            args = {dbus, dashes};
        }
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::perror("exec");
        return 1;
    }
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {0, 1000, 10000, 50000, 200000};
    bool ok = true;
    for (int n : sizes)
        ok = RunOnce(n) && ok;
    return ok ? 0 : 1;
}

/*
 * Runs a private sound server for the tests in a numbered directory under the test root. It is
 * either pulseaudio or the pipewire, wireplumber and pipewire-pulse trio, chosen by an environment
 * variable, and this process's PULSE_SERVER points at its socket. Start launches the processes
 * with HOME and the XDG paths moved into that directory, waits until pactl answers, and sets the
 * speaker sink and microphone source as defaults. Stop ends them in reverse order and keeps their
 * output in the log. StartOrSkip turns a failed start into a skipped test, or into a failure once
 * that kind has run before in this process.
 */
#include "support/PulseServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <iostream>

#include "support/TestEnv.h"

namespace testenv {

namespace {
int g_servers = 0;
// Per kind of server: whether one has run in this process, and whether its absence was told.
bool g_ran[2] = {false, false};
bool g_told[2] = {false, false};
// Set when a start of that kind failed. While g_ran is still false, later StartOrSkip calls skip
// without launching anything.
bool g_failed[2] = {false, false};

QString ToolsDir()
{
    // The tools folder lies under the source directory named in the environment, or under the one
    // fixed at build time when that variable is unset or empty.
    const QByteArray source = qgetenv("KESTREL_SOURCE_DIR");
    return (source.isEmpty() ? QStringLiteral(KESTREL_SOURCE_DIR_DEFAULT) : QString::fromLocal8Bit(source)) +
           QStringLiteral("/tools");
}

// Copies a folder's files into another, subfolders included.
void CopyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir dir(from);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir())
            CopyTree(entry.filePath(), target);
        else {
            // The target is removed first because QFile::copy does not overwrite an existing file.
            QFile::remove(target);
            QFile::copy(entry.filePath(), target);
        }
    }
}
} // namespace

SoundServer ChosenSoundServer()
{
    // Any value other than exactly "pipewire", unset included, picks PulseAudio.
    return qgetenv("KESTREL_TEST_SOUND_SERVER") == "pipewire" ? SoundServer::PipeWire : SoundServer::PulseAudio;
}

const char* SoundServerName(SoundServer server) { return server == SoundServer::PipeWire ? "pipewire" : "pulseaudio"; }

PulseServer::PulseServer(SoundServer kind) : m_kind(kind)
{
    m_dir = Root() + QStringLiteral("/pulse%1").arg(++g_servers);
    QDir().mkpath(m_dir);
    QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // pipewire-pulse, like pulseaudio, makes its socket in PULSE_RUNTIME_PATH.
    m_socket = m_dir + QStringLiteral("/native");
    // pactl talks to the server through m_answering, which differs from m_socket only while
    // pipewire-pulse is starting.
    m_answering = m_socket;
    // Set in this process's own environment so that clients the tests start reach this server. The
    // destructor unsets PULSE_SERVER but leaves PULSE_RUNTIME_PATH.
    qputenv("PULSE_SERVER", ("unix:" + m_socket).toUtf8());
    qputenv("PULSE_RUNTIME_PATH", m_dir.toUtf8());
}

PulseServer::~PulseServer()
{
    Stop();
    qunsetenv("PULSE_SERVER");
}

bool PulseServer::IsRunning() const
{
    // Running means at least one process and none of them ended, so one dead process of the
    // PipeWire trio makes the whole server not running.
    if (m_processes.empty())
        return false;
    for (const auto& process : m_processes)
        if (process->state() == QProcess::NotRunning)
            return false;
    return true;
}

std::unique_ptr<QProcess> PulseServer::Launch(const QString& program, const QStringList& args,
                                              const QString& pulseRuntime)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home, config, state and data all point into the server's directory, so the servers read
    // their settings from there and write nothing outside it.
    env.insert(QStringLiteral("HOME"), m_dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir);
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir + QStringLiteral("/state"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir + QStringLiteral("/data"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), pulseRuntime.isEmpty() ? m_dir : pulseRuntime);
    // Server and bus addresses inherited from the environment are removed, so the child finds no
    // other server or session bus through them.
    for (const char* name : {"PULSE_SERVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, args);
    return process;
}

bool PulseServer::WaitAnswering(const char* what)
{
    // Polls pactl info until it succeeds. A process that dies ends the wait early, and the final
    // IsRunning check turns that into a failure.
    const bool up = WaitUntil([this] { return Pactl({"info"}) || !IsRunning(); }, 15000) && IsRunning();
    if (!up) {
        m_why = IsRunning() ? QStringLiteral("%1 did not answer within 15 s").arg(QLatin1String(what))
                            : QStringLiteral("%1 ended at start").arg(QLatin1String(what));
        // A program that could not be run at all, for example one not installed, gives the most
        // specific reason and replaces the message above.
        for (auto& process : m_processes)
            if (process->state() == QProcess::NotRunning && !process->errorString().isEmpty() &&
                process->error() == QProcess::FailedToStart)
                m_why = QStringLiteral("%1 cannot be run (%2)").arg(process->program(), process->errorString());
    }
    return up;
}

bool PulseServer::Start()
{
    if (IsRunning())
        return true;
    // Processes left from an earlier failed or dead run are killed before the new start.
    Kill();
    m_why.clear();
    const bool up = m_kind == SoundServer::PipeWire ? StartPipeWire() : StartPulseAudio();
    if (!up) {
        // Output is collected before Kill clears the process list, so Log can explain the failure.
        for (auto& process : m_processes)
            m_log += QString::fromLocal8Bit(process->readAll());
        Kill();
        return false;
    }
    // g_ran lets StartOrSkip tell a server that never worked here from one that worked and then
    // broke.
    g_ran[int(m_kind)] = true;
    return true;
}

bool PulseServer::StartPulseAudio()
{
    // Root needs --system=no to run a server of its own user; -n leaves out the default
    // configuration, so no sound card is looked for.
    m_processes.push_back(
        Launch(QStringLiteral("pulseaudio"),
               {"--daemonize=no", "-n", "--system=no", "--exit-idle-time=-1", "--use-pid-file=no",
                "--disallow-module-loading=no", "--log-target=stderr", "-L",
                "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket, "-L",
                QStringLiteral("module-null-sink sink_name=%1").arg(kSpeakers), "-L",
                QStringLiteral("module-null-sink sink_name=%1").arg(kMicSink), "-L",
                QStringLiteral("module-remap-source master=%1.monitor source_name=%2").arg(kMicSink, kMic)}));
    // The defaults are set only after the server answers; the results of these pactl calls are not
    // checked.
    if (!WaitAnswering("pulseaudio"))
        return false;
    Pactl({"set-default-sink", kSpeakers});
    Pactl({"set-default-source", kMic});
    return true;
}

bool PulseServer::StartPipeWire()
{
    // WirePlumber reads its drop-ins from XDG_CONFIG_HOME; the two sinks are in pipewire.conf.
    const QString tools = ToolsDir() + QStringLiteral("/pipewire");
    CopyTree(tools + QStringLiteral("/wireplumber"), m_dir + QStringLiteral("/wireplumber"));
    // A server killed before leaves its sockets behind: the new one is up once it makes its own.
    for (const char* stale : {"/pipewire-0", "/pipewire-0.lock", "/starting/native", "/starting/native.lock"})
        QFile::remove(m_dir + QLatin1String(stale));
    m_processes.push_back(Launch(QStringLiteral("pipewire"), {"-c", tools + QStringLiteral("/pipewire.conf")}));
    // The pipewire-0 socket appearing means the graph is up. On failure WaitAnswering runs only to
    // fill in m_why.
    if (!WaitUntil([this] { return QFile::exists(m_dir + "/pipewire-0") || !IsRunning(); }, 15000) || !IsRunning()) {
        WaitAnswering("pipewire");
        return false;
    }
    m_processes.push_back(Launch(QStringLiteral("wireplumber"), {}));
    // pipewire-pulse answers before its microphone is loaded and WirePlumber has chosen the
    // defaults. Its socket is made elsewhere and moved where the clients look once all is
    // there, so they meet a whole server, as they meet pulseaudio.
    const QString starting = m_dir + QStringLiteral("/starting");
    QDir().mkpath(starting);
    // With the old client socket gone, clients find nothing until the rename below.
    QFile::remove(m_socket);
    // Meanwhile pactl, in WaitAnswering and in the calls below, talks to the hidden socket.
    m_answering = starting + QStringLiteral("/native");
    m_processes.push_back(
        Launch(QStringLiteral("pipewire-pulse"), {"-c", tools + QStringLiteral("/pipewire-pulse.conf")}, starting));
    if (!WaitAnswering("pipewire-pulse")) {
        // Each failure path points m_answering back at the public socket.
        m_answering = m_socket;
        return false;
    }
    // The microphone is a module of pipewire-pulse (gone with it), so a test can unplug it.
    Pactl({"load-module", "module-remap-source", QStringLiteral("master=%1.monitor").arg(kMicSink),
           QStringLiteral("source_name=%1").arg(kMic)});
    // WirePlumber makes a configured default the default once it runs; streams are linked by
    // it too, so the server is ready when the default is there.
    Pactl({"set-default-sink", kSpeakers});
    Pactl({"set-default-source", kMic});
    // DefaultSink asks through m_answering, which is still the hidden socket here.
    if (!WaitUntil([this] { return DefaultSink() == QLatin1String(kSpeakers) || !IsRunning(); }, 15000) ||
        !IsRunning()) {
        m_why = IsRunning() ? QStringLiteral("wireplumber did not choose the default sink within 15 s")
                            : QStringLiteral("a PipeWire process ended at start");
        m_answering = m_socket;
        return false;
    }
    m_answering = m_socket;
    // The rename is the moment clients can connect; by then the microphone is loaded and the
    // default sink is chosen.
    if (!QFile::rename(starting + QStringLiteral("/native"), m_socket)) {
        m_why = QStringLiteral("the socket of pipewire-pulse cannot be moved to %1").arg(m_socket);
        return false;
    }
    return true;
}

void PulseServer::Stop()
{
    if (m_processes.empty())
        return;
    // The PulseAudio service first, the graph last, as a desktop session ends.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess& process = **it;
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
        // Every process's remaining output is added to the log, including that of processes which
        // had already ended.
        m_log += QString::fromLocal8Bit(process.readAll());
    }
    m_processes.clear();
}

void PulseServer::Kill()
{
    // Unlike Stop, kills at once without a grace period, and keeps no output.
    for (auto& process : m_processes)
        if (process->state() != QProcess::NotRunning)
            process->kill();
    for (auto& process : m_processes)
        process->waitForFinished(5000);
    m_processes.clear();
}

QString PulseServer::DefaultSink() const
{
    QString info;
    if (!Pactl({"info"}, &info))
        return {};
    for (const QString& line : info.split('\n'))
        if (line.startsWith(QLatin1String("Default Sink: ")))
            return line.mid(14).trimmed();
    return {};
}

bool StartOrSkip(PulseServer& server)
{
    // A server that never started here is not tried again for every test.
    if (g_failed[int(server.Kind())] && !g_ran[int(server.Kind())]) {
        // GTEST_SKIP returns from the function it is in, so it is wrapped in a lambda and the
        // caller has to act on the false result itself.
        [] { GTEST_SKIP(); }();
        return false;
    }
    if (server.Start())
        return true;
    const int kind = int(server.Kind());
    g_failed[kind] = true;
    // A kind that ran before in this process and does not start now is a real failure, reported
    // with the reason and the servers' log.
    if (g_ran[kind]) {
        ADD_FAILURE() << "the " << SoundServerName(server.Kind())
                      << " test server did not start again: " << server.Why().toStdString() << "\n"
                      << server.Log().toStdString();
        return false;
    }
    // The reason is printed once per kind; the log is printed too, but only when its environment
    // variable is set.
    if (!g_told[kind]) {
        g_told[kind] = true;
        std::cout << "sound server unavailable: " << SoundServerName(server.Kind()) << ": "
                  << server.Why().toStdString() << std::endl;
        if (qEnvironmentVariableIsSet("KESTREL_SOUND_SERVER_LOG"))
            std::cerr << server.Log().toStdString();
    }
    [] { GTEST_SKIP(); }();
    return false;
}

bool PulseServer::Pactl(const QStringList& args, QString* out) const
{
    QProcess pactl;
    // Every call names m_answering with --server, so pactl works while the public socket is still
    // missing.
    pactl.start(QStringLiteral("pactl"), QStringList{"--server=unix:" + m_answering} + args);
    // A pactl that runs past 5 s, crashes or exits with a nonzero code counts as failed; out is
    // written only on success.
    if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return false;
    if (out)
        *out = QString::fromUtf8(pactl.readAllStandardOutput());
    return true;
}

std::unique_ptr<QProcess> PulseServer::Play(const QString& sink, const std::vector<std::int16_t>& samples,
                                            const QString& applicationName, int latencyMs)
{
    // The samples go into a numbered file in the server's directory, and pacat plays that file.
    const QString path = m_dir + QStringLiteral("/play%1.raw").arg(++m_files);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(std::int16_t)));
    file.close();
    auto process = std::make_unique<QProcess>();
    QStringList args{"--playback",
                     "--raw",
                     "--rate=16000",
                     "--channels=1",
                     "--format=s16le",
                     "--device=" + sink,
                     "--property=application.name=" + applicationName};
    // The latency is passed only when positive; otherwise pacat uses its own.
    if (latencyMs > 0)
        args << QStringLiteral("--latency-msec=%1").arg(latencyMs);
    process->start(QStringLiteral("pacat"), args << path);
    // The caller gets the process whether or not it started within 5 s, and owns it from then on.
    process->waitForStarted(5000);
    return process;
}

std::unique_ptr<QProcess> PulseServer::Capture(const QString& device, const QString& applicationName)
{
    auto process = std::make_unique<QProcess>();
    // Records into /dev/null, so the capture only keeps a recording stream open on the device.
    process->start(QStringLiteral("parecord"),
                   {"--raw", "--rate=16000", "--channels=1", "--format=s16le", "--device=" + device,
                    "--property=application.name=" + applicationName, "/dev/null"});
    process->waitForStarted(5000);
    return process;
}

} // namespace testenv

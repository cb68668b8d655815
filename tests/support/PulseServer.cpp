#include "support/PulseServer.h"

#include <QDir>
#include <QFile>

#include "support/TestEnv.h"

namespace testenv {

namespace {
int g_servers = 0;
}

PulseServer::PulseServer()
{
    m_dir = Root() + QStringLiteral("/pulse%1").arg(++g_servers);
    QDir().mkpath(m_dir);
    QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_socket = m_dir + QStringLiteral("/native");
    qputenv("PULSE_SERVER", ("unix:" + m_socket).toUtf8());
    qputenv("PULSE_RUNTIME_PATH", m_dir.toUtf8());
}

PulseServer::~PulseServer()
{
    Stop();
    qunsetenv("PULSE_SERVER");
}

bool PulseServer::IsRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }

bool PulseServer::Start()
{
    if (IsRunning())
        return true;
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir);
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir);
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Root needs --system=no to run a server of its own user; -n leaves out the default
    // configuration, so no sound card is looked for.
    m_process->start(QStringLiteral("pulseaudio"),
                     {"--daemonize=no", "-n", "--system=no", "--exit-idle-time=-1", "--use-pid-file=no",
                      "--disallow-module-loading=no", "--log-target=stderr", "-L",
                      "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket, "-L",
                      QStringLiteral("module-null-sink sink_name=%1").arg(kSpeakers), "-L",
                      QStringLiteral("module-null-sink sink_name=%1").arg(kMicSink), "-L",
                      QStringLiteral("module-remap-source master=%1.monitor source_name=%2").arg(kMicSink, kMic)});
    if (!m_process->waitForStarted(5000))
        return false;
    const bool up = WaitUntil([this] { return Pactl({"info"}) || !IsRunning(); }, 15000) && IsRunning();
    if (!up) {
        m_log = QString::fromLocal8Bit(m_process->readAll());
        return false;
    }
    Pactl({"set-default-sink", kSpeakers});
    Pactl({"set-default-source", kMic});
    return true;
}

void PulseServer::Stop()
{
    if (!m_process)
        return;
    if (IsRunning()) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_log += QString::fromLocal8Bit(m_process->readAll());
    m_process.reset();
}

void PulseServer::Kill()
{
    if (m_process && IsRunning()) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

bool PulseServer::Pactl(const QStringList& args, QString* out) const
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), args);
    if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return false;
    if (out)
        *out = QString::fromUtf8(pactl.readAllStandardOutput());
    return true;
}

std::unique_ptr<QProcess> PulseServer::Play(const QString& sink, const std::vector<std::int16_t>& samples,
                                            const QString& applicationName)
{
    const QString path = m_dir + QStringLiteral("/play%1.raw").arg(++m_files);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(std::int16_t)));
    file.close();
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("pacat"),
                   {"--playback", "--raw", "--rate=16000", "--channels=1", "--format=s16le", "--device=" + sink,
                    "--property=application.name=" + applicationName, path});
    process->waitForStarted(5000);
    return process;
}

std::unique_ptr<QProcess> PulseServer::Capture(const QString& device, const QString& applicationName)
{
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("parecord"),
                   {"--raw", "--rate=16000", "--channels=1", "--format=s16le", "--device=" + device,
                    "--property=application.name=" + applicationName, "/dev/null"});
    process->waitForStarted(5000);
    return process;
}

} // namespace testenv

/*
 * Drives a skypesim child process through its standard input and output for a test. Start launches
 * it, waits for its READY line, then makes a blocking Introspect call on the session bus to the
 * object that line names. Collect moves whatever output has arrived into m_partial and splits off
 * complete lines into m_lines; every reader calls it first, and lines are only appended, so an
 * index a test holds stays valid until the next Start. The waits poll Collect inside WaitUntil,
 * which pumps the Qt event loop.
 */
#include "support/SkypeSimProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "support/TestEnv.h"

namespace testenv {

SkypeSimProcess::~SkypeSimProcess() { Stop(); }

QString SkypeSimProcess::Executable() { return qEnvironmentVariable("KESTREL_SKYPESIM"); }

bool SkypeSimProcess::Start(const QStringList& args, int timeoutMs)
{
    if (Executable().isEmpty() || IsRunning())
        return false;
    // Clearing the lines restarts the indices a test passes as `from` at 0.
    m_lines.clear();
    m_partial.clear();
    m_window.clear();
    m_process.setProgram(Executable());
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    m_started = true;
    m_inputOpen = true;
    // WaitForLine matches anywhere in a line, so the tag is not required at the line's start.
    const int ready = WaitForLine(QStringLiteral("READY "), timeoutMs);
    if (ready < 0)
        return false;
    // mid(6) drops the six characters of "READY "; the rest is split at its first slash, e.g.
    // "svc/obj" gives service "svc" and path "/obj".
    m_window = m_lines[ready].mid(6).trimmed();
    // skypesim announces its API once as it comes up. A link that starts listening before the
    // bus has passed that on hears it too and attaches a second time; a call skypesim answers
    // goes out after the announcement, so once it is answered a link may start.
    const qsizetype slash = m_window.indexOf(u'/');
    // No slash, or a slash first, leaves no service name to call.
    if (slash <= 0)
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(m_window.left(slash), m_window.mid(slash),
                                                             QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                             QStringLiteral("Introspect"));
    // Only a real reply counts; an error reply or a time-out makes Start false.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

void SkypeSimProcess::Write(const QString& line)
{
    m_process.write(line.toUtf8() + '\n');
    // Waits up to 1 s so the line has left before the test starts waiting for its effect.
    m_process.waitForBytesWritten(1000);
}

void SkypeSimProcess::Collect()
{
    // Output can end mid-line; that tail stays in m_partial until its newline arrives, e.g. "RECV
    // a\nRE" adds "RECV a" and keeps "RE".
    m_partial += m_process.readAllStandardOutput();
    qsizetype newline;
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(newline));
        m_partial.remove(0, newline + 1);
    }
}

int SkypeSimProcess::WaitForMatch(const QRegularExpression& re, int timeoutMs, int from)
{
    int found = -1;
    // next survives across polls, so each poll scans only the lines added since the previous one.
    int next = from;
    WaitUntil(
        [&] {
            Collect();
            for (; next < m_lines.size(); ++next) {
                if (re.match(m_lines[next]).hasMatch()) {
                    found = next;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

int SkypeSimProcess::WaitForLine(const QString& text, int timeoutMs, int from)
{
    return WaitForMatch(QRegularExpression(QRegularExpression::escape(text)), timeoutMs, from);
}

int SkypeSimProcess::Stop(int timeoutMs)
{
    if (IsRunning()) {
        if (m_inputOpen)
            Write(QStringLiteral("quit"));
        // With input closed "quit" cannot arrive, so it goes straight to SIGTERM.
        if (!m_inputOpen || !WaitUntil([this] { return !IsRunning(); }, timeoutMs)) {
            m_process.terminate();
            if (!m_process.waitForFinished(timeoutMs)) {
                m_process.kill();
                m_process.waitForFinished(timeoutMs);
                Collect();
                return -1;
            }
        }
    }
    // Also when it had ended by itself (a scenario's "quit").
    Collect();
    // An exit code only means something after a normal exit; a crash, or no start, gives -1.
    return m_started && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void SkypeSimProcess::Kill()
{
    m_process.kill();
    m_process.waitForFinished(5000);
    // Marks input closed so a later Stop does not write "quit".
    m_inputOpen = false;
    Collect();
}

void SkypeSimProcess::CloseInput()
{
    m_inputOpen = false;
    m_process.closeWriteChannel();
}

QStringList SkypeSimProcess::Lines()
{
    Collect();
    return m_lines;
}

int SkypeSimProcess::LineCount()
{
    Collect();
    return int(m_lines.size());
}

QStringList SkypeSimProcess::Received()
{
    Collect();
    QStringList received;
    for (const QString& line : m_lines)
        if (line.startsWith(QLatin1String("RECV ")))
            received << line.mid(5);
    return received;
}

// Returns only what was buffered since the previous call; nothing is kept.
QString SkypeSimProcess::StdErr() { return QString::fromUtf8(m_process.readAllStandardError()); }

} // namespace testenv

/*
 * Feeds queued text lines to the executor and pauses the loop at "wait" and "waitfor", resuming it
 * from timers. Run drains m_lines until it pauses. m_waitTimer calls Run again after a plain wait.
 * m_pollTimer calls PollCondition, which calls Run once the condition holds or the deadline
 * passes. Finished is emitted each time the queue empties.
 */
#include "Scenario.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include "SimConstants.h"
#include "SimLog.h"

Scenario::Scenario(QString name, Executor execute, Condition condition, QObject* parent)
    : QObject(parent),
      m_name(std::move(name)),
      m_execute(std::move(execute)),
      m_condition(std::move(condition)),
      m_waitForTimeoutMs(sim::kDefaultWaitForTimeoutMs)
{
    // The timer fires once for each "wait" line and enters Run directly; by then isActive is
    // false, so the guard in Run lets the loop continue.
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, &Scenario::Run);
    m_pollTimer.setInterval(sim::kWaitForPollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &Scenario::PollCondition);
}

bool Scenario::Load(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines << in.readLine();
    // Every line is queued before any of them runs. Load returns true even when the run pauses at
    // a wait.
    Append(lines);
    return true;
}

void Scenario::Append(const QStringList& lines)
{
    m_lines << lines;
    Run();
}

bool Scenario::IsBusy() const { return !m_lines.isEmpty() || m_waitTimer.isActive() || m_pollTimer.isActive(); }

void Scenario::Run()
{
    // Lines executed here may append lines (or quit); never run the loop twice at once.
    if (m_running || m_waitTimer.isActive() || m_pollTimer.isActive())
        return;
    m_running = true;
    while (!m_lines.isEmpty()) {
        const QString line = m_lines.takeFirst().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString verb = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toLower();
        const QString rest = line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty);
        if (verb == QLatin1String("wait")) {
            bool ok = false;
            const int ms = rest.toInt(&ok);
            if (!ok || ms < 0) {
                SimLog("BADCMD", line + QStringLiteral(" : wait needs milliseconds"));
                continue;
            }
            SimLog("DO", line);
            // Even "wait 0" goes through the timer, so events already pending are handled before
            // the next line runs.
            m_waitTimer.start(ms);
            m_running = false;
            return;
        }
        if (verb == QLatin1String("waittimeout")) {
            bool ok = false;
            const int ms = rest.toInt(&ok);
            if (!ok || ms < 0) {
                SimLog("BADCMD", line + QStringLiteral(" : waittimeout needs milliseconds"));
                continue;
            }
            SimLog("DO", line);
            // Only later "waitfor" lines use the new time-out; a wait already in progress keeps
            // its deadline.
            m_waitForTimeoutMs = ms;
            continue;
        }
        if (verb == QLatin1String("waitfor")) {
            if (rest.isEmpty()) {
                SimLog("BADCMD", line + QStringLiteral(" : waitfor needs a condition"));
                continue;
            }
            SimLog("DO", line);
            // The condition is asked at once, with starting true. If it already holds, the runner
            // moves on without polling.
            if (m_condition(rest, true))
                continue;
            m_waitFor = rest;
            // A time-out of 5000 ms started at time t gives a deadline of t + 5000; the condition
            // is polled every kWaitForPollMs until then.
            m_waitForDeadline = QDateTime::currentMSecsSinceEpoch() + m_waitForTimeoutMs;
            m_pollTimer.start();
            m_running = false;
            return;
        }
        m_execute(line);
    }
    m_running = false;
    // The signal is also emitted when the appended lines were only blanks or comments.
    emit Finished();
}

void Scenario::PollCondition()
{
    if (m_condition(m_waitFor, false)) {
        m_pollTimer.stop();
        Run();
    } else if (QDateTime::currentMSecsSinceEpoch() >= m_waitForDeadline) {
        m_pollTimer.stop();
        SimLog("TIMEOUT", QStringLiteral("waitfor ") + m_waitFor);
        Run();
    }
}

/*
 * Event-loop waits and the message-box recorder. WaitUntil and Pump spin processEvents in 5 ms
 * slices with 1 ms sleeps between them. The recorder is a single process-wide object whose mutex
 * guards both the recorded calls and the answer.
 */
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace testenv {

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // At the deadline pred is asked once more, so a condition that came true during the last
        // slice still counts.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void Pump(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

MessageBoxRecorder& MessageBoxRecorder::Instance()
{
    static MessageBoxRecorder recorder;
    return recorder;
}

std::vector<MessageBoxCall> MessageBoxRecorder::Calls()
{
    std::lock_guard lock(m_lock);
    return m_calls;
}

void MessageBoxRecorder::Clear()
{
    std::lock_guard lock(m_lock);
    m_calls.clear();
    // Resetting the answer keeps one test's SetAnswer from reaching the next test.
    m_answer = MessageAnswer::Ok;
}

void MessageBoxRecorder::SetAnswer(MessageAnswer answer)
{
    std::lock_guard lock(m_lock);
    m_answer = answer;
}

MessageAnswer MessageBoxRecorder::Record(const QObject* owner, const QString& text, const QString& caption,
                                         MessageButtons buttons, MessageIcon icon)
{
    std::lock_guard lock(m_lock);
    m_calls.push_back({owner, text, caption, buttons, icon});
    return m_answer;
}

} // namespace testenv

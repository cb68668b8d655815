#pragma once
// Shared test support: every test binary runs with HOME and the XDG folders in a fresh
// temporary folder, an application object (offscreen for windows) and a message-box recorder, so no test touches
// the real home folder or blocks on a dialog.
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

#include "platform/MessageBox.h"

namespace testenv {

// The temporary folder standing in for HOME in this test binary.
QString Root();

// Runs the event loop until pred() is true or timeoutMs passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Runs the event loop for ms milliseconds.
void Pump(int ms);

struct MessageBoxCall {
    const QObject* owner; // compared only: the owner may be gone by the time a test looks
    QString text;
    QString caption;
    MessageButtons buttons;
    MessageIcon icon;
};

// Captures every message box; answers with the answer set (Ok unless a test changes it).
class MessageBoxRecorder {
public:
    static MessageBoxRecorder& Instance();
    std::vector<MessageBoxCall> Calls();
    void Clear();
    void SetAnswer(MessageAnswer answer);
    MessageAnswer Record(const QObject* owner, const QString& text, const QString& caption, MessageButtons buttons,
                         MessageIcon icon);

private:
    std::mutex m_lock;
    std::vector<MessageBoxCall> m_calls;
    MessageAnswer m_answer = MessageAnswer::Ok;
};

} // namespace testenv

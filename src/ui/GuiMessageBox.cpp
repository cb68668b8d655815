/*
 * Installs a message-box handler that shows a modal QMessageBox on the user-interface thread and
 * maps the platform's icons, button sets and answers to Qt's. Callers on other threads block until
 * the box has been shown and closed. Open boxes are tracked so that CloseGuiMessageBoxes can
 * cancel them. A quit request, whether set before the box shows or after it closes, turns the
 * result into a fixed answer.
 */
#include "ui/GuiMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include <QPointer>

#include <vector>

#include "platform/MessageBox.h"
#include "platform/QuitRequest.h"

namespace {
// The boxes open now, innermost last (user-interface thread only).
std::vector<QPointer<QMessageBox>> g_open;

// What a box closed by a quit request answers: Ok when that is all it offers, otherwise Cancel.
MessageAnswer QuitAnswer(MessageButtons buttons)
{
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

MessageAnswer ShowOnGuiThread(const QString& text, const QString& caption, MessageButtons buttons, MessageIcon icon)
{
    // With a quit already requested, no box is shown at all.
    if (QuitRequest::IsSet())
        return QuitAnswer(buttons);
    QMessageBox box;
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case MessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::NoIcon:
        break;
    }
    switch (buttons) {
    case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // The box is recorded before exec so that CloseGuiMessageBoxes can reach it while its nested
    // event loop runs.
    g_open.emplace_back(&box);
    const int answer = box.exec();
    // Removes this box and any entry whose box has already been destroyed.
    std::erase_if(g_open, [&](const QPointer<QMessageBox>& b) { return b.isNull() || b == &box; });
    // A box cancelled during a quit answers by the quit rule rather than with the Cancel it was
    // closed with.
    if (QuitRequest::IsSet())
        return QuitAnswer(buttons);
    switch (answer) {
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    // Ok, and any other result code, ends here as Ok.
    default:
        return MessageAnswer::Ok;
    }
}
} // namespace

void CloseGuiMessageBoxes()
{
    // Iterates over a copy so that changes to the list cannot disturb the loop; the null check
    // skips boxes already destroyed.
    for (const QPointer<QMessageBox>& box : std::vector<QPointer<QMessageBox>>(g_open))
        if (box)
            box->done(QMessageBox::Cancel);
}

void InstallGuiMessageBox()
{
    // The box is a top-level window of its own, whoever it is about.
    SetMessageBoxHandler(
        [](QObject*, const QString& text, const QString& caption, MessageButtons buttons, MessageIcon icon) {
            // On the user-interface thread the box is shown directly, because a blocking queued
            // call to the same thread would deadlock.
            if (QThread::currentThread() == qApp->thread())
                return ShowOnGuiThread(text, caption, buttons, icon);
            MessageAnswer answer = MessageAnswer::Ok;
            // BlockingQueuedConnection waits until the lambda has run, so capturing answer and the
            // arguments by reference holds.
            QMetaObject::invokeMethod(
                qApp, [&] { answer = ShowOnGuiThread(text, caption, buttons, icon); }, Qt::BlockingQueuedConnection);
            return answer;
        });
}

/*
 * Routes every message box through one process-wide handler, guarded by a mutex. Without a
 * handler, the caption and text go to standard error and the answer is Ok.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_handlerLock;
MessageBoxHandler& Handler()
{
    static MessageBoxHandler handler;
    return handler;
}
} // namespace

MessageAnswer ShowMessageBox(QObject* owner, const QString& text, const QString& caption, MessageButtons buttons,
                             MessageIcon icon)
{
    // The handler is copied under the lock and called outside it. A handler that shows a modal box
    // or installs another handler therefore never runs while the lock is held.
    MessageBoxHandler handler;
    {
        std::lock_guard lock(g_handlerLock);
        handler = Handler();
    }
    if (handler)
        return handler(owner, text, caption, buttons, icon);
    std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    return MessageAnswer::Ok;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(g_handlerLock);
    // The old handler is moved out before the new one is stored, so that it can be returned to the
    // caller.
    MessageBoxHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

bool HasMessageBoxHandler()
{
    std::lock_guard lock(g_handlerLock);
    return static_cast<bool>(Handler());
}

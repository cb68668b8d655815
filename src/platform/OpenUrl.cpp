/*
 * Keeps one replaceable URL handler behind a mutex; OpenUrl copies it under the lock and calls the
 * copy outside it, so a handler may call SetOpenUrlHandler.
 */
#include "platform/OpenUrl.h"

#include <mutex>

#include "platform/PlatformLog.h"

namespace {
std::mutex g_lock;
OpenUrlHandler& Handler()
{
    static OpenUrlHandler handler;
    return handler;
}
} // namespace

bool OpenUrl(const QString& url)
{
    OpenUrlHandler handler;
    {
        std::lock_guard lock(g_lock);
        handler = Handler();
    }
    // No handler and a handler answering false both end in the warning and false.
    if (handler && handler(url))
        return true;
    qCWarning(lcPlatform) << "cannot open" << url;
    return false;
}

OpenUrlHandler SetOpenUrlHandler(OpenUrlHandler handler)
{
    std::lock_guard lock(g_lock);
    OpenUrlHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

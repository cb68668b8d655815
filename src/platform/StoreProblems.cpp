/*
 * Holds one replaceable problem handler behind a mutex; ReportStoreProblem copies it under the
 * lock and calls the copy outside, so the handler never runs while the lock is held.
 */
#include "platform/StoreProblems.h"

#include <mutex>

namespace {
std::mutex g_lock;
StoreProblemHandler& Handler()
{
    static StoreProblemHandler handler;
    return handler;
}
} // namespace

void ReportStoreProblem(StoreProblem problem, const QString& path)
{
    StoreProblemHandler handler;
    {
        std::lock_guard lock(g_lock);
        handler = Handler();
    }
    if (handler)
        handler(problem, path);
}

StoreProblemHandler SetStoreProblemHandler(StoreProblemHandler handler)
{
    std::lock_guard lock(g_lock);
    StoreProblemHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

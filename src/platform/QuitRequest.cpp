/*
 * Holds the quit request in one lock-free atomic flag, so Set can run inside a signal handler.
 */
#include "platform/QuitRequest.h"

#include <atomic>

namespace {
std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
} // namespace

namespace QuitRequest {
void Set() { g_requested.store(true); }
bool IsSet() { return g_requested.load(); }
void Clear() { g_requested.store(false); }
} // namespace QuitRequest

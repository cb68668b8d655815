#pragma once
// The user's (or the system's) request to end Kestrel, as SIGTERM and SIGINT make it. Setting it
// is safe inside a signal handler; long start-up work and message boxes look at it, so the
// program reaches its normal end whatever it is doing when the request comes.
namespace QuitRequest {
// Marks the request (async-signal-safe).
void Set();
bool IsSet();
// Forgets it (tests).
void Clear();
} // namespace QuitRequest

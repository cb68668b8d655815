#pragma once
// NameThisThread: names the calling thread as the system's tools show it (top -H, perf,
// /proc/<pid>/task/<tid>/comm), so the cost of each of Kestrel's threads can be told apart.

// At most 15 bytes are kept.
void NameThisThread(const char* name);

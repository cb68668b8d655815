#pragma once
// SIGTERM and SIGINT as a request to end Kestrel: the handler marks the request at once
// (QuitRequest), so start-up work that runs before the event loop sees it, and wakes the event
// loop through a socket pair, where the program's own end is run.
#include <functional>

class QObject;

// Installs the handlers; onSignal runs on parent's thread, from its event loop, once per signal.
// False when the wake-up pipe cannot be made (no handler is installed then).
bool InstallQuitSignals(QObject* parent, std::function<void()> onSignal);

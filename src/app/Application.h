#pragma once
// Kestrel's application object: one copy per user, the process prepared, the long-lived objects
// (KestrelServices) and the main window made, and the window run until the program ends.
#include <memory>

class SingleInstance;

class Application {
public:
    Application();
    ~Application();
    // Runs Kestrel inside an existing QApplication; returns the exit status. A second copy
    // returns 0 at once without a window; a copy that cannot make its lock tells the user and
    // returns kExitLockFailed.
    int Run();

private:
    std::unique_ptr<SingleInstance> m_instance;
};

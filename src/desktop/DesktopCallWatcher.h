#pragma once
// Automatic start of desktop calls: watches the sound server for capture streams of other
// programs on a microphone (not a monitor, not Kestrel's own). A capture stream counts once
// it is linked to its source: only then is it known whether that source is a monitor. When
// the first one opens, a call begins, named after the program's application.name; it ends the
// end delay after the last one closed, so a program that reopens its microphone at once does
// not split the call.
//
// The server is watched on a threaded mainloop of its own; what it finds is handed to the
// user-interface thread, where the hooks run. A server that goes away is looked for again every
// reconnect period.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>

#include "desktop/DesktopConstants.h"
#include "desktop/DesktopProgram.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_time_event;

struct WatcherTimings {
    int endDelayMs = kDesktopCallEndDelayMs;
    int reconnectMs = kDesktopReconnectMs;
};

struct WatcherHooks {
    // A call began in these programs (the first is the one that opened its microphone first);
    // true when a recording was started for it.
    std::function<bool(const DesktopPrograms& programs)> callStarted;
    // The call that callStarted took has ended.
    std::function<void()> callEnded;
    // While that call runs, the programs capturing changed (one joined, left or moved).
    std::function<void(const DesktopPrograms& programs)> programsChanged;
    // The last program of that call closed its microphone: the end delay runs from here, and the
    // call ends here unless one opens it again within the delay (microphonesReopened).
    std::function<void()> microphonesClosed;
    std::function<void()> microphonesReopened;
};

class DesktopCallWatcher : public QObject {
public:
    DesktopCallWatcher(WatcherHooks hooks, WatcherTimings timings = {});
    ~DesktopCallWatcher() override;

    bool Start();
    void Stop();
    bool IsConnected() const { return m_connected; }
    // The programs capturing from a microphone, as last seen (user-interface thread).
    const DesktopPrograms& Programs() const { return m_programs; }

private:
    void Connect();
    void ScheduleConnect();
    void Query();
    void Found(const DesktopPrograms& programs); // user-interface thread

    static void OnContextState(pa_context* c, void* self);

    WatcherHooks m_hooks;
    WatcherTimings m_timings;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_reconnect = nullptr;
    bool m_stopping = false;
    std::atomic<bool> m_connected{false};
    DesktopPrograms m_programs;
    bool m_recording = false; // a call callStarted took is running
    QTimer m_endTimer;
};

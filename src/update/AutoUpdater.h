#pragma once
// Once per run, some minutes after start-up, Kestrel fetches the version file from its web site
// on a thread of its own. When the file holds another version than the expected one, the user
// is told so and the upgrade page is opened in the browser. Nothing else depends on the result.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "update/UpdateConstants.h"

class QObject;

struct UpdateSettings {
    QString siteAddress = kUpdateSiteAddress; // ends in "/"
    int delayMs = kUpdateDelayMs;
    int transferTimeoutMs = kUpdateTransferTimeoutMs;
};

class AutoUpdater {
public:
    // Opens the update checker's internet access.
    explicit AutoUpdater(const UpdateSettings& settings = UpdateSettings());
    // Stops and joins the thread, closes the internet access.
    ~AutoUpdater();
    AutoUpdater(const AutoUpdater&) = delete;
    AutoUpdater& operator=(const AutoUpdater&) = delete;

    // Starts the thread (once): wait, check, and on a new version tell the user (message box
    // about owner, the main window) and open the upgrade page. False when already started.
    bool Start(QObject* owner);
    // Ends the thread at once, whatever it is doing (waiting, fetching), and joins it.
    void Stop();
    // Closes the internet access; a later check gives UpdateNoConnection.
    void Close();

    // Runs the check on the calling thread and gives its UpdateResult.
    int Check();

    // Tests watch the wait before the check: the hook is given the wait the thread is about to
    // make (milliseconds) and gives back the one it makes. Set it before Start.
    using WaitHook = std::function<int(int delayMs)>;
    static void SetWaitHook(WaitHook hook);

    // The result of the thread's check, -1 while none has run.
    int LastResult() const { return m_lastResult; }
    bool IsFinished() const { return m_finished; }

private:
    void Run(QObject* owner);
    void OpenPage(const QString& url);

    const UpdateSettings m_settings;
    std::atomic<bool> m_handleOpen{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false; // guarded by m_lock
    std::atomic<bool> m_stopFlag{false};
    std::atomic<int> m_lastResult{-1};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_started{false};
};

/*
 * Runs a single version check on a worker thread. Start spawns Run, which waits the configured
 * delay on m_wake (a test hook may change it), calls Check, stores the result and, on a different
 * version, shows a message box and opens the upgrade page on the user-interface thread. Stop sets
 * m_stop under m_lock for that wait and m_stopFlag for the fetch's polling, then joins; on the
 * user-interface thread it keeps serving events until m_finished. Check fetches the version file
 * through a local event loop, reads at most kMaxVersionFileBytes, and maps errors, status and
 * content to an UpdateResult.
 */
#include "update/AutoUpdater.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <chrono>

#include "platform/MessageBox.h"
#include "platform/OpenUrl.h"
#include "update/UpdateLog.h"
#include "Version.h"
#include "platform/ThreadName.h"

namespace {

// How often a running fetch looks whether the program is ending.
constexpr int kStopPollMs = 20;

// Only these three errors count as having no network; every other reply error gives
// UpdateCannotOpen.
bool IsNoConnection(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::HostNotFoundError || error == QNetworkReply::NetworkSessionFailedError ||
           error == QNetworkReply::TemporaryNetworkFailureError;
}

// The hook is shared by every instance; this lock lets Run read it while a test sets it.
std::mutex g_waitHookLock;
AutoUpdater::WaitHook g_waitHook;

} // namespace

void AutoUpdater::SetWaitHook(WaitHook hook)
{
    std::lock_guard lock(g_waitHookLock);
    g_waitHook = std::move(hook);
}

AutoUpdater::AutoUpdater(const UpdateSettings& settings) : m_settings(settings) { m_handleOpen = true; }

AutoUpdater::~AutoUpdater()
{
    Stop();
    Close();
}

void AutoUpdater::Close() { m_handleOpen = false; }

bool AutoUpdater::Start(QObject* owner)
{
    // The exchange lets only the first call start a thread; later calls return false even after
    // that thread has ended.
    if (m_started.exchange(true))
        return false;
    // The thread uses this, so the object must outlive it; the destructor's Stop joins it first.
    m_thread = std::thread([this, owner] { Run(owner); });
    return true;
}

void AutoUpdater::Stop()
{
    {
        std::lock_guard lock(m_lock);
        // Setting m_stop under m_lock keeps Run's wait from checking the predicate and then
        // sleeping past the notification.
        m_stop = true;
    }
    m_stopFlag = true;
    m_wake.notify_all();
    // A second Stop, such as the destructor's after an explicit one, returns here because the
    // thread is already joined.
    if (!m_thread.joinable())
        return;
    // The thread's message box is shown by the user-interface thread; while joining from it,
    // keep serving it so the two never wait on each other.
    QCoreApplication* app = QCoreApplication::instance();
    // Events are served in 20 ms slices so a message box shown for the thread can close; the join
    // follows once Run sets m_finished.
    if (app && QThread::currentThread() == app->thread()) {
        while (!m_finished) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, kStopPollMs);
            std::unique_lock lock(m_lock);
            m_wake.wait_for(lock, std::chrono::milliseconds(kStopPollMs), [this] { return m_finished.load(); });
        }
    }
    m_thread.join();
}

void AutoUpdater::Run(QObject* owner)
{
    NameThisThread("update");
    // With the default settings this is 360000 ms, six minutes.
    int delayMs = m_settings.delayMs;
    {
        std::lock_guard lock(g_waitHookLock);
        if (g_waitHook)
            delayMs = g_waitHook(delayMs);
    }
    {
        std::unique_lock lock(m_lock);
        m_wake.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return m_stop; });
        if (m_stop) {
            m_finished = true; // the program ended before the check
            lock.unlock();
            m_wake.notify_all();
            return;
        }
    }
    const int result = Check();
    // Stored before m_finished, so a caller that sees IsFinished also reads the final result.
    m_lastResult = result;
    if (result == UpdateAvailable)
        qCInfo(lcUpdate) << "a new version is available";
    // A stop that arrives during the fetch suppresses both the message box and the page.
    if (result == UpdateAvailable && !m_stopFlag) {
        ShowMessageBox(owner, kUpdateText, kUpdateCaption, MessageButtons::Ok, MessageIcon::Information);
        OpenPage(m_settings.siteAddress + kUpgradePageName);
    }
    {
        std::lock_guard lock(m_lock);
        m_finished = true;
    }
    m_wake.notify_all();
}

void AutoUpdater::OpenPage(const QString& url)
{
    // The desktop's handler runs on the user-interface thread.
    QCoreApplication* app = QCoreApplication::instance();
    // From another thread the call is queued to the application object and runs later on its
    // thread; with no application, or on that thread, it runs at once.
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(
            app, [url] { OpenUrl(url); }, Qt::QueuedConnection);
    else
        OpenUrl(url);
}

int AutoUpdater::Check()
{
    if (!m_handleOpen)
        return UpdateNoConnection;

    // Names are appended directly, which is why siteAddress must end in "/".
    const QUrl url = QUrl(m_settings.siteAddress + kVersionFileName, QUrl::TolerantMode);
    if (!url.isValid() || url.toEncoded().size() > kMaxUpdateUrlLength) {
        qCWarning(lcUpdate) << "version check: the address" << m_settings.siteAddress << "is not usable";
        return UpdateCannotOpen;
    }

    QNetworkAccessManager network; // no cache is installed: every check asks the server
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUpdateAgent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setTransferTimeout(m_settings.transferTimeoutMs);

    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QByteArray body;
    bool enough = false;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // The read is limited to the room left: with 4000 bytes held, at most 96 more are read,
        // and reaching 4096 ends the loop without waiting for the reply to finish.
        body += reply->read(kMaxVersionFileBytes - body.size());
        if (body.size() >= kMaxVersionFileBytes) {
            enough = true;
            loop.quit();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer stopPoll;
    // Each 20 ms tick checks m_stopFlag, so Stop ends a fetch within about one tick.
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
        if (m_stopFlag)
            loop.quit();
    });
    stopPoll.start(kStopPollMs);
    if (!reply->isFinished())
        loop.exec();
    stopPoll.stop();

    int result;
    // Neither full nor finished means the stop poll ended the loop.
    if (!enough && !reply->isFinished()) {
        result = UpdateCannotOpen; // the program is ending
    } else {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Once 4096 bytes are held, a transfer error is ignored and the HTTP status decides.
        if (!enough && reply->error() != QNetworkReply::NoError) {
            result = IsNoConnection(reply->error()) ? UpdateNoConnection : UpdateCannotOpen;
            qCWarning(lcUpdate) << "version check failed:" << reply->errorString();
        } else if (status != 200) {
            // An error page of the server is no version file, whatever its text.
            result = UpdateCannotOpen;
            qCWarning(lcUpdate) << "version check failed: the server answered with status" << status;
        } else {
            if (!enough)
                body += reply->read(kMaxVersionFileBytes - body.size());
            // The whole content counts: no trimming, so a line break after the version differs.
            const QString text = QString::fromUtf8(body).toLower();
            // Any '<' in the content is taken as an HTML page.
            if (body.isEmpty() || text.isEmpty() || text.contains(u'<')) {
                result = UpdateBadContent;
                qCWarning(lcUpdate) << "version check failed: the version file is empty or a web page";
            } else
                result = text.compare(QLatin1String(kPublishedVersion), Qt::CaseInsensitive) == 0 ? UpdateNone
                                                                                                  : UpdateAvailable;
        }
    }
    // Abort ends a transfer still running after a stop or a full buffer, before the reply is
    // deleted.
    reply->abort();
    delete reply;
    return result;
}

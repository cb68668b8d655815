#include "recorder/HelloWorldApp.h"

#include <QApplication>
#include <QDialog>
#include <QDesktopServices>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/GuiMessageBox.h"
#include "platform/MessageBox.h"
#include "platform/OpenUrl.h"
#include "platform/QuitRequest.h"
#include "platform/SingleInstance.h"
#include "recorder/ActivationService.h"
#include "recorder/HelloWorldDlg.h"
#include "recorder/MainWindowConstants.h"

namespace {

// SIGTERM and SIGINT end Kestrel the way closing its window does: through the event loop, so
// the end-of-program work runs. The request is marked at once, so start-up work that runs before
// the event loop (and message boxes) sees it too.
int g_signalPipe[2] = {-1, -1};
// Modal windows stacked on one another that a quit request closes, at most.
constexpr int kMaxModalWindows = 8;

void OnSignal(int)
{
    QuitRequest::Set();
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void InstallSignalHandlers(QObject* parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        // A box open now (start-up's included, where the main loop has not begun and quit alone
        // would not reach it) ends first; then any other modal window, then the main loop.
        CloseGuiMessageBoxes();
        for (int i = 0; i < kMaxModalWindows; ++i) {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal)
                break;
            modal->reject();
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

CHelloWorldApp::CHelloWorldApp() = default;
CHelloWorldApp::~CHelloWorldApp() = default;

int CHelloWorldApp::Run()
{
    // Message boxes are real dialogs from here on, unless a handler is in place already.
    if (!HasMessageBoxHandler())
        InstallGuiMessageBox();

    // Only one copy: a second one ends at once, without a window of its own, after asking the
    // running copy to show its window (when it can be reached). A lock that cannot be made at
    // all is no other copy: the user is told why nothing starts.
    m_instance = std::make_unique<CSingleInstance>(QString::fromLatin1(kSingleInstanceName));
    if (!m_instance->Acquire()) {
        if (!m_instance->Failed()) {
            CActivationService::ActivateRunning();
            return 0;
        }
        MessageBox(kNoWindow, QString::fromUtf8(kLockFailedText).arg(m_instance->Folder(), m_instance->Error()),
                   QString::fromUtf8(kWindowTitle), MB_OK | MB_ICONERROR);
        return kExitLockFailed;
    }

    QApplication::setQuitOnLastWindowClosed(false);
    SetOpenUrlHandler([](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); });
    InstallSignalHandlers(qApp);

    int status = 0;
    {
        CHelloWorldDlg dialog;
        dialog.Initialise();
        CActivationService activation([&dialog] { dialog.BringToFront(); });
        activation.Register();
        // A request to end that came during start-up ends Kestrel here, through the normal end.
        if (!QuitRequest::IsSet()) {
            dialog.show();
            // The start-up benchmark asks to hear when the main window is up and the loop runs.
            if (qEnvironmentVariableIsSet(kStartupTraceVariable))
                QTimer::singleShot(0, qApp, [] {
                    std::fputs(kStartupShownLine, stderr);
                    std::fflush(stderr);
                });
            status = QApplication::exec();
        }
        dialog.hide();
        dialog.DestroyOnce();
    }
    m_instance.reset();
    return status;
}

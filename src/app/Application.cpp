#include "app/Application.h"

#include <QApplication>
#include <QDialog>
#include <QDesktopServices>
#include <QSessionManager>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "ui/GuiMessageBox.h"
#include "platform/MessageBox.h"
#include "platform/OpenUrl.h"
#include "platform/QuitRequest.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"
#include "app/ActivationService.h"
#include "app/MainWindow.h"
#include "recorder/KestrelServices.h"
#include "app/MainWindowConstants.h"

namespace {

// Modal windows stacked on one another that a quit request closes, at most.
constexpr int kMaxModalWindows = 8;

// SIGTERM and SIGINT end Kestrel the way closing its window does: through the event loop, so
// the end-of-program work runs. A box open now (start-up's included, where the main loop has not
// begun and quit alone would not reach it) ends first; then any other modal window, then the
// main loop.
void EndOnQuitSignal()
{
    CloseGuiMessageBoxes();
    for (int i = 0; i < kMaxModalWindows; ++i) {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal)
            break;
        modal->reject();
    }
    QCoreApplication::quit();
}

} // namespace

Application::Application() = default;
Application::~Application() = default;

int Application::Run()
{
    // Message boxes are real dialogs from here on, unless a handler is in place already.
    if (!HasMessageBoxHandler())
        InstallGuiMessageBox();

    // Only one copy: a second one ends at once, without a window of its own, after asking the
    // running copy to show its window (and telling the user when it cannot be reached). A lock
    // that cannot be made at all is no other copy: the user is told why nothing starts.
    // SIGTERM and SIGINT end Kestrel through its event loop from here on, the second start's
    // box included.
    InstallQuitSignals(qApp, EndOnQuitSignal);
    m_instance = std::make_unique<SingleInstance>(QString::fromLatin1(kSingleInstanceName));
    if (!m_instance->Acquire()) {
        if (!m_instance->Failed()) {
            if (ActivationService::ActivateRunning())
                return 0;
            // A copy that holds the lock but cannot be reached (hung, or on another bus) is never
            // passed over in silence: the user would see nothing happen at all.
            ShowMessageBox(nullptr, QString::fromUtf8(kNotAnsweringText).arg(m_instance->Path()),
                           QString::fromUtf8(kWindowTitle), MessageButtons::Ok, MessageIcon::Warning);
            return kExitNotAnswering;
        }
        ShowMessageBox(nullptr, QString::fromUtf8(kLockFailedText).arg(m_instance->Folder(), m_instance->Error()),
                       QString::fromUtf8(kWindowTitle), MessageButtons::Ok, MessageIcon::Error);
        return kExitLockFailed;
    }

    QApplication::setQuitOnLastWindowClosed(false);
    SetOpenUrlHandler([](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); });

    int status = 0;
    {
        // The long-lived objects outlive the main window that runs their steps.
        KestrelServices services;
        MainWindow dialog(services);
        // On the bus before the long start-up steps, so that a second start finds this copy at
        // once. A request that comes before the window is up needs nothing: it is about to show.
        bool shown = false;
        ActivationService activation([&dialog, &shown] {
            if (shown)
                dialog.BringToFront();
        });
        activation.Register();
        dialog.Initialise();
        // Logging out: the session manager asks for the data first and may end the process
        // after that, so a running recording is finished and entered in the history now.
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, &dialog,
                         [&dialog](QSessionManager&) { dialog.EndBeforeSessionEnds(); });
        // A request to end that came during start-up ends Kestrel here, through the normal end.
        if (!QuitRequest::IsSet()) {
            dialog.show();
            shown = true;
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

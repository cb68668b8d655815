// Kestrel and the desktop's tray under Xvfb. The tray host here is the least an X11 desktop
// offers: a window owning the screen's tray selection, announced to everyone, and gone again
// when destroyed (a tray host that quits or restarts). The real program is started for the
// second-start path, so its own session-bus service is what brings the window back.
#include <QDir>
#include <QFile>
#include <QProcess>

#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "app/MainWindow.h"
#include "recorder/KestrelServices.h"
#include "settings/Settings.h"
#include "support/TestEnv.h"
#include "ui/PopupNotifier.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Owns _NET_SYSTEM_TRAY_S0 while started.
class TrayHost {
public:
    ~TrayHost() { Stop(); }
    bool Start()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        const Window root = DefaultRootWindow(m_display);
        m_window = XCreateSimpleWindow(m_display, root, -10, -10, 1, 1, 0, 0, 0);
        const Atom selection = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(m_display, selection, m_window, CurrentTime);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = root;
        ev.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = CurrentTime;
        ev.xclient.data.l[1] = static_cast<long>(selection);
        ev.xclient.data.l[2] = static_cast<long>(m_window);
        XSendEvent(m_display, root, False, StructureNotifyMask, &ev);
        XSync(m_display, False);
        return XGetSelectionOwner(m_display, selection) == m_window;
    }
    void Stop()
    {
        if (!m_display)
            return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
        m_display = nullptr;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// What the X server knows of a process's top-level windows, bottom to top.
struct TopLevel {
    Window id;
    QRect rect;
    bool viewable;
};

std::vector<TopLevel> TopLevelsOf(qint64 pid)
{
    std::vector<TopLevel> out;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return out;
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                                   &data) == Success &&
                data && items == 1 && pid >= 0) {
                const long owner = *reinterpret_cast<long*>(data);
                XWindowAttributes a{};
                if (owner == pid && XGetWindowAttributes(d, children[i], &a))
                    out.push_back({children[i], QRect(a.x, a.y, a.width, a.height), a.map_state == IsViewable});
            }
            if (data)
                XFree(data);
        }
        XFree(children);
    }
    XCloseDisplay(d);
    return out;
}

// A window of the test's own, mapped over the whole screen, on top of everything there is.
class Cover {
public:
    Cover()
    {
        m_display = XOpenDisplay(nullptr);
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, DisplayWidth(m_display, screen),
                                       DisplayHeight(m_display, screen), 0, 0, 0);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
    }
    ~Cover()
    {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    // Whether the cover lies above window in the stacking order (false for a window above it).
    bool Covers(Window window) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return false;
        const std::vector<Window> order(children, children + count);
        XFree(children);
        const auto mine = std::find(order.begin(), order.end(), m_window);
        const auto theirs = std::find(order.begin(), order.end(), window);
        return mine != order.end() && (theirs == order.end() || theirs < mine);
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

void SetStartHidden(bool on)
{
    Settings profile;
    profile.Load();
    profile.startHidden = on;
    profile.SetChanged();
    profile.Save();
}

class TrayDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        QFile::remove(Folders::AppConfig() + "/registry.reg");
        QFile::remove(HistoryStore::DefaultPath());
        SetStartHidden(true);
    }
    TrayHost tray;
};

TEST_F(TrayDesktopTest, StartsHiddenIntoATrayAndTheIconFollowsTheTray)
{
    ASSERT_TRUE(tray.Start());
    ASSERT_TRUE(testenv::WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 3000));
    MainWindowOptions options;
    options.capture.ownPort = 0;
    options.capture.remotePort = 0;
    options.startUpdateCheck = false;
    options.trayPollMs = 50;
    KestrelServices services;
    MainWindow window(services, options);
    window.Initialise();
    window.show();
    EXPECT_TRUE(window.trayIcon()->IsShown());
    // Into the tray: hidden, and the popup says Kestrel runs.
    EXPECT_TRUE(testenv::WaitUntil([&] { return !window.isVisible(); }, 3000));
    EXPECT_EQ(window.Notifier()->Text(), "Kestrel is Running!");

    // The tray host quits: the icon goes. It starts again: the icon comes back.
    tray.Stop();
    EXPECT_TRUE(testenv::WaitUntil([&] { return !window.trayIcon()->IsShown(); }, 3000));
    ASSERT_TRUE(tray.Start());
    EXPECT_TRUE(testenv::WaitUntil([&] { return window.trayIcon()->IsShown(); }, 3000));
    window.DestroyOnce();
}

// A second start, while the first copy sits hidden in the tray, shows the first copy's window in
// front of everything and ends at once with status 0.
TEST_F(TrayDesktopTest, SecondStartBringsTheHiddenWindowToTheFront)
{
    const QString kestrel = qEnvironmentVariable("KESTREL_BINARY");
    ASSERT_FALSE(kestrel.isEmpty());
    ASSERT_TRUE(tray.Start());
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(kestrel, {});
    ASSERT_TRUE(first.waitForStarted());
    auto mainWindow = [&]() -> std::optional<TopLevel> {
        for (const TopLevel& w : TopLevelsOf(first.processId()))
            if (w.rect.size() == QSize(438, 98))
                return w;
        return std::nullopt;
    };
    auto popupShown = [&] {
        const auto all = TopLevelsOf(first.processId());
        return std::any_of(all.begin(), all.end(),
                           [](const TopLevel& w) { return w.viewable && w.rect.size() == QSize(200, 90); });
    };
    // Started hidden: the window was made, the popup slides out, the window is not on screen.
    ASSERT_TRUE(testenv::WaitUntil([&] { return popupShown(); }, 15000));
    ASSERT_TRUE(testenv::WaitUntil(
        [&] {
            auto w = mainWindow();
            return w && !w->viewable;
        },
        5000));

    Cover cover;
    QProcess second;
    second.start(kestrel, {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(TopLevelsOf(second.processId()).empty());
    EXPECT_TRUE(testenv::WaitUntil(
        [&] {
            auto w = mainWindow();
            return w && w->viewable && !cover.Covers(w->id);
        },
        5000))
        << "the first copy's window is not shown above the other windows";
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
}

} // namespace

/*
 * Keeps one X11 top-level window and turns its map and unmap events into state reports. Create
 * opens the display, maps the window and hooks the X connection's socket to ProcessEvents. Control
 * changes the window on request. ProcessEvents reads the resulting events and calls Report, which
 * drops repeats before logging and calling the handler. m_state holds the last reported state: it
 * is empty before the first map and "?" while a minimise is pending. Built without X11, every
 * method is a stub and no window exists.
 */
#include "SimWindow.h"

#include <QSocketNotifier>

#include "SimLog.h"

#ifdef SKYPESIM_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

SimWindow::SimWindow(StateHandler handler) : m_handler(std::move(handler)) { }

#ifdef SKYPESIM_HAVE_X11

namespace {
Display* Dpy(void* d) { return static_cast<Display*>(d); }

// The window's ICCCM state (WM_STATE, set by a window manager); -1 when there is none.
long WmState(Display* display, Window window)
{
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The result also stays -1 when the property has another type or format.
    long state = -1;
    if (XGetWindowProperty(display, window, wmState, 0, 2, False, wmState, &type, &format, &items, &after, &data) ==
            Success &&
        data && items >= 1 && format == 32)
        state = reinterpret_cast<long*>(data)[0];
    if (data)
        XFree(data);
    return state;
}
} // namespace

SimWindow::~SimWindow()
{
    // The notifier is released first, so no later activation can call ProcessEvents on a closed
    // display.
    m_notifier.reset();
    if (m_display) {
        if (m_window)
            XDestroyWindow(Dpy(m_display), m_window);
        XCloseDisplay(Dpy(m_display));
    }
}

bool SimWindow::Create()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        SimLog("WINDOW", QStringLiteral("none (no display)"));
        return false;
    }
    m_display = display;
    const int screen = DefaultScreen(display);
    // No border: the window's rectangle is exactly its geometry.
    m_window = XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100, 320, 600, 0,
                                   BlackPixel(display, screen), WhitePixel(display, screen));
    XClassHint hint;
    char name[] = "skype";
    char cls[] = "tSkMainForm.UnicodeClass";
    hint.res_name = name;
    hint.res_class = cls;
    XSetClassHint(display, m_window, &hint);
    XStoreName(display, m_window, "Skype - skypesim");
    XSelectInput(display, m_window, StructureNotifyMask | PropertyChangeMask);
    XMapWindow(display, m_window);
    XFlush(display);
    // The notifier watches the X connection's file descriptor, so events are read from Qt's event
    // loop without a separate thread.
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { ProcessEvents(); });
    SimLog("WINDOW", QStringLiteral("shown 0x%1").arg(m_window, 0, 16));
    // This drains the events caused by mapping; the first MapNotify sets m_state to NORMAL without
    // a report.
    ProcessEvents();
    return true;
}

bool SimWindow::Control(const QString& how)
{
    Display* display = Dpy(m_display);
    if (!m_window)
        return false;
    if (how == QLatin1String("minimize")) {
        // Whether a window manager took the iconify request shows in WM_STATE; when the property
        // is missing, no manager is assumed.
        XIconifyWindow(display, m_window, DefaultScreen(display));
        // Without a window manager nobody acts on the request; unmap it ourselves.
        if (WmState(display, m_window) < 0)
            XUnmapWindow(display, m_window);
        // The marker also differs from every reported state, so a MINIMIZED report is not dropped
        // as a repeat even if the previous report was MINIMIZED.
        m_state = QStringLiteral("?"); // the next unmap reports
        XFlush(display);
    } else if (how == QLatin1String("hide")) {
        // A withdraw unmaps the window without an iconic state, so ProcessEvents reports HIDDEN.
        XWithdrawWindow(display, m_window, DefaultScreen(display));
        XFlush(display);
    } else if (how == QLatin1String("restore")) {
        // The MapNotify that follows reports NORMAL, unless m_state is still "?".
        XMapRaised(display, m_window);
        XFlush(display);
    } else if (how == QLatin1String("close")) {
        // The client quits: its window is gone.
        XDestroyWindow(display, m_window);
        // XSync waits for the server to destroy the window before m_window is cleared; after that,
        // Control returns false and ProcessEvents does nothing.
        XSync(display, False);
        m_window = 0;
        SimLog("WINDOW", QStringLiteral("closed"));
        return true;
    } else if (how.startsWith(QLatin1String("geometry "))) {
        // 9 is the length of "geometry ". For example, "geometry 10 20 300 400" gives x 10, y 20,
        // width 300 and height 400.
        const QStringList v = how.mid(9).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok = v.size() == 4;
        int n[4] = {0, 0, 0, 0};
        for (int i = 0; ok && i < 4; ++i)
            n[i] = v[i].toInt(&ok);
        // Width and height must be positive; negative positions are accepted.
        if (!ok || n[2] <= 0 || n[3] <= 0)
            return false;
        XMoveResizeWindow(display, m_window, n[0], n[1], unsigned(n[2]), unsigned(n[3]));
        XSync(display, False);
        SimLog("WINDOW", QStringLiteral("geometry %1 %2 %3 %4").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]));
        return true;
    } else {
        return false;
    }
    // Events that Xlib read during XFlush can wait in its queue without new bytes on the socket,
    // so they are drained here instead of being left for the notifier.
    ProcessEvents();
    return true;
}

void SimWindow::Report(const QString& state)
{
    if (state == m_state)
        return;
    m_state = state;
    SimLog("WINDOW", state.toLower());
    if (m_handler)
        m_handler(state);
}

void SimWindow::ProcessEvents()
{
    Display* display = Dpy(m_display);
    if (!m_window)
        return;
    // minimizing is read once per batch and cleared after the first unmap, so any later unmap in
    // the same batch is judged by WM_STATE alone.
    bool minimizing = m_state == QLatin1String("?");
    // The whole queue is drained, because one socket activation can bring several events.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.xany.window != m_window)
            continue;
        if (event.type == MapNotify) {
            // A map while a minimise is pending reports nothing, and the first map only records
            // NORMAL.
            if (!m_state.isEmpty() && m_state != QLatin1String("?"))
                Report(QStringLiteral("NORMAL"));
            else if (m_state.isEmpty())
                m_state = QStringLiteral("NORMAL"); // first showing: not a change
        } else if (event.type == UnmapNotify) {
            const long state = WmState(display, m_window);
            // IconicState (3) from a window manager, or our own minimise without one.
            Report(state == 3 || minimizing ? QStringLiteral("MINIMIZED") : QStringLiteral("HIDDEN"));
            minimizing = false;
        }
    }
}

#else

// In this build there is no display or window to release.
SimWindow::~SimWindow() = default;

bool SimWindow::Create()
{
    SimLog("WINDOW", QStringLiteral("none (built without X11)"));
    // Create always fails in this build, so Control always returns false and no state is ever
    // reported.
    return false;
}

bool SimWindow::Control(const QString&) { return false; }

void SimWindow::ProcessEvents() { }

void SimWindow::Report(const QString&) { }

#endif

#pragma once
// Another program's top-level window (the client's main window, for docking). On X11 the
// windows are reached through a connection of Kestrel's own (xcb): lookups send their requests
// together and wait once, and the changes docking follows arrive as events, so nothing is polled.
// Under Wayland, offscreen or in a build without X11 there is no access to other programs'
// windows, every lookup answers "not found" and no event ever comes.
//
// Handles are X11 window ids; 0 is "none". Rectangles are in Qt's logical screen coordinates
// (the X server's device pixels divided by the screen's device pixel ratio, converted here and
// nowhere else) and include the window manager's frame when one is drawn.
#include <QRect>
#include <QString>

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

using ForeignHandle = std::uint64_t;

class IForeignWindows {
public:
    virtual ~IForeignWindows() = default;
    // A top-level window whose WM_CLASS class is exactly one of classes, the earlier in the list
    // the better; 0 when there is none.
    virtual ForeignHandle FindByClass(const QStringList& classes) = 0;
    // The window's rectangle; false when the window is gone or cannot be read.
    virtual bool GetRect(ForeignHandle window, QRect& rect) = 0;
    // Moves and resizes the window to rect.
    virtual bool SetRect(ForeignHandle window, const QRect& rect) = 0;
    // Shows the window in its normal state (mapped) and raises it.
    virtual void Restore(ForeignHandle window) = 0;
    // Asks the window manager to make the window the active one.
    virtual void SetForeground(ForeignHandle window) = 0;
    // The desktop's work area (the screen less panels); empty when unknown.
    virtual QRect WorkArea() = 0;

    // What is watched calls the handler from the event loop (GUI thread), never from inside one
    // of the calls above.
    virtual void SetChangeHandler(std::function<void()> handler) = 0;
    // While on: the set of top-level windows may have changed (the window manager's client list
    // changed, or, without one, a window was created, mapped or reparented on the root).
    virtual void WatchTopLevels(bool on) = 0;
    // The window (0: none) moved, changed size, was mapped, unmapped, reparented or destroyed, or
    // the frame around it moved.
    virtual void WatchWindow(ForeignHandle window) = 0;
};

namespace ForeignWindows {

// The access the current platform allows: X11 when Qt runs on the xcb platform and a display
// opens, otherwise the "not found" access.
std::unique_ptr<IForeignWindows> Create();
// The access that never finds a window (Wayland, offscreen). Its work area is the primary
// screen's available geometry.
std::unique_ptr<IForeignWindows> CreateNone();

} // namespace ForeignWindows

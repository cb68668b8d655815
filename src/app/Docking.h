#pragma once
// Docking Kestrel's main window as a 45-pixel bar under the client's main window: the bar
// follows it, is as wide as it, and its picture and shape are rebuilt whenever the width changes.
// Nothing is polled. While docking is on, the desktop's events drive a look at the client's
// window: while none is known, a change in the set of top-level windows; once one is known, its
// own moves, resizes, maps, unmaps and destruction (and its frame's moves), so the bar follows it
// in the same turn of the event loop. With docking off nothing is watched and nothing runs.
#include <QImage>
#include <QObject>
#include <QRect>
#include <QRegion>

#include "app/ForeignWindow.h"
#include "platform/PlatformConstants.h"
#include "app/MainWindowConstants.h"
#include "skype/SkypeConstants.h"

class Settings;

// What docking does to the main window.
class IDockHost {
public:
    virtual ~IDockHost() = default;
    // The main window's client area in screen coordinates.
    virtual QRect DockHostRect() const = 0;
    // Moves and sizes the main window to the screen rectangle.
    virtual void DockHostMove(const QRect& rect) = 0;
    // Gives the main window this shape.
    virtual void DockHostShape(const QRegion& region) = 0;
    // Shows or hides the five controls of the free-floating window: the hide, top-most and stick
    // buttons, the user label and the status label.
    virtual void DockHostShowFloatingControls(bool show) = 0;
    // Whether the hide button is shown (not explicitly hidden).
    virtual bool DockHostFloatingControlsShown() const = 0;
    // Keeps the history window above other windows, or not (position and size unchanged).
    virtual void DockHostHistoryTopMost(bool topMost) = 0;
    // Repaints the main window at once.
    virtual void DockHostRedraw() = 0;
    // Hides the main window; shows it in its normal state in front.
    virtual void DockHostHide() = 0;
    virtual void DockHostShowInFront() = 0;
};

class Docking : public QObject {
    Q_OBJECT
public:
    Docking(IDockHost& host, IForeignWindows& windows, QObject* parent = nullptr);
    ~Docking() override;

    // The profile whose `sticksky` docking follows and toggles.
    void SetProfile(Settings* profile) { m_profile = profile; }
    // Loads the bar pieces (bitmaps 2012-2015).
    void LoadPieces();
    // Clears the docked flag and the client window, reads the work area, takes the main
    // window's current place as its free-floating place and lets the desktop's events drive
    // docking from now on (while it is on).
    void Start();
    // No more events drive docking (the end of the run; tests that take every look themselves).
    void Stop();
    // The docked flag from `sticksky`, at the end of start-up: hides the floating controls and
    // docks when set, shows them otherwise.
    void ApplyStartupSetting();

    // Finds the client's window when none is known (showing it and bringing it forward), and
    // widens it to the minimum docking width when it is narrower.
    void DockToSkype();
    // Switches docking on or off and saves `sticksky`; switched back when there is no client.
    void ToggleStick();
    // One look at the client's window.
    void Tick();
    // The client's window state (SkypeLink::clientWindowStateChanged): Hidden hides the bar,
    // Normal shows it in front, while docked.
    void OnWindowState(ClientWindowState state);

    bool IsDocked() const { return m_docked; }
    ForeignHandle ClientWindow() const { return m_client; }
    QRect DockRect() const { return m_dockRect; }
    QRect UndockedRect() const { return m_undockedRect; }
    void SetUndockedRect(const QRect& rect) { m_undockedRect = rect; }
    QRect WorkArea() const { return m_workArea; }
    // The window is the bar: docked, a client window known, and the bar's place, size and shape
    // given to the window (the docked layout is painted only then, so layout, size and shape
    // always change together).
    bool ShowsBar() const { return m_docked && m_client != 0 && m_barPlaced && !m_bar.isNull(); }
    const QImage& Bar() const { return m_bar; }
    // How many times the bar picture has been built (it is rebuilt only for a new width).
    int BarBuilds() const { return m_barBuilds; }
    // Whether the desktop's events drive docking now.
    bool Watching() const { return m_watching; }
    // Where the history window of this size goes while docked: centred on the bar (never left
    // of it), its bottom on the bar's top.
    QRect HistoryPlace(const QSize& historySize) const;

    // The bar picture for width w (w >= 500) from the four pieces.
    static QImage BuildBar(int width, const QImage& left, const QImage& right, const QImage& centre,
                           const QImage& filler);
    // The window shape of a picture: the whole picture less every pixel of the key colour (white
    // for the bar, pure green for the background).
    static QRegion RegionFromBitmap(const QImage& bitmap, const QColor& key);
    // The free-floating shape: background 129 less its pure-green pixels.
    static QRegion FloatingRegion();

private:
    ForeignHandle FindClient();
    // Tick without changing what is watched.
    void Look();
    // What is watched follows the state: the top-level windows while docking is on and no
    // client window is known, the client's window while docking is on and it is known.
    void UpdateWatch();
    // An event: a look at the client's window, and a second one at once when the first found
    // it (which places the bar).
    void OnDesktopChange();
    // A look on the next turn of the event loop, while events drive docking.
    void LookSoon();
    void PlaceUndocked();
    // Gives the window the dock rectangle and the bar's shape, and hides the free-floating
    // controls.
    void PlaceBar();

    IDockHost& m_host;
    IForeignWindows& m_windows;
    Settings* m_profile = nullptr;
    bool m_watching = false;
    bool m_lookPosted = false;
    bool m_docked = false;
    ForeignHandle m_client = 0;
    QRect m_dockRect;
    QRect m_undockedRect;
    QRect m_workArea;
    QImage m_bar;
    QRegion m_barShape; // the bar's shape, built with the bar
    bool m_barPlaced = false;
    QImage m_left, m_right, m_centre, m_filler;
    int m_barBuilds = 0;
};

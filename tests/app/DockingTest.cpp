// Docking Kestrel's main window under skypesim's X11 window (Xvfb, no window manager). Most tests
// take every look at the client's window themselves, tick by tick; one leaves it to the desktop's
// events. The client's geometry is read back with plain Xlib.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "historywindow/HistoryWindow.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "app/Docking.h"
#include "app/MainWindow.h"
#include "recorder/KestrelServices.h"
#include "settings/Settings.h"
#include "skype/SkypeLink.h"
#include "support/LinkTimings.h"
#include "support/SkypeSimProcess.h"
#include "support/TestEnv.h"
#include "ui/Resources.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>
#include <vector>

namespace {

// The client window's rectangle as the X server has it; empty when it is gone.
QRect ClientGeometry(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    QRect result;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (XGetGeometry(display, window, &root, &x, &y, &w, &h, &border, &depth) &&
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        result = QRect(x, y, int(w), int(h));
    XSync(display, False);
    XCloseDisplay(display);
    return result;
}

// Plays a window manager's part in the root's client list: sets it to the windows, or removes it
// (no manager) when there are none.
void SetClientList(std::optional<std::vector<unsigned long>> windows)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    if (windows)
        XChangeProperty(display, DefaultRootWindow(display), list, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(windows->data()), int(windows->size()));
    else
        XDeleteProperty(display, DefaultRootWindow(display), list);
    XSync(display, False);
    XCloseDisplay(display);
}

// The run's scale factor (QT_SCALE_FACTOR, one per test process). The test speaks Qt's logical
// pixels; the client's window is moved and read in the X server's device pixels.
qreal Scale() { return QGuiApplication::primaryScreen()->devicePixelRatio(); }

int ToDevice(int logical) { return qRound(logical * Scale()); }

QRect ToLogical(const QRect& device)
{
    auto edge = [](int v) { return qRound(v / Scale()); };
    return QRect(QPoint(edge(device.x()), edge(device.y())),
                 QPoint(edge(device.x() + device.width()) - 1, edge(device.y() + device.height()) - 1));
}

void SaveScreenshot(const QImage& image, const QString& name)
{
    QString dir = qEnvironmentVariable("KESTREL_SCREENSHOTS");
    if (dir.isEmpty())
        dir = testenv::Root() + "/screenshots";
    QDir().mkpath(dir);
    const QString scale = Scale() == 1.0 ? QString() : QStringLiteral("_x%1").arg(Scale());
    ASSERT_TRUE(image.save(dir + "/" + name + scale + ".png"));
}

// A window's picture as painted, read at a logical point.
QRgb PixelAt(const QImage& painted, const QPoint& logical)
{
    return painted.pixel((QPointF(logical) * painted.devicePixelRatio()).toPoint()) & 0xFFFFFF;
}

// The painted colour is the picture's: exactly at scale 1; scaled, the sharp drawing's pixel at
// that place is a little off its 1x neighbour in a gradient.
::testing::AssertionResult SameColour(QRgb painted, QRgb picture)
{
    const int tolerance = Scale() == 1.0 ? 0 : 16;
    if (std::abs(qRed(painted) - qRed(picture)) <= tolerance &&
        std::abs(qGreen(painted) - qGreen(picture)) <= tolerance &&
        std::abs(qBlue(painted) - qBlue(picture)) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << QColor(painted).name().toStdString() << " painted, "
                                         << QColor(picture).name().toStdString() << " in the picture";
}

class DockingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        testenv::UseFastLinkTimings();
        QFile::remove(Folders::AppConfig() + "/registry.reg");
        QFile::remove(HistoryStore::DefaultPath());
    }
    void TearDown() override
    {
        window.reset();
        sim.Stop();
        SetClientList(std::nullopt);
        SkypeLink::SetTimings(SkypeLinkTimings{});
    }
    // The window as at start-up; looks at the client's window are left to the desktop's events
    // when watched, taken by the test's ticks otherwise.
    void Open(bool watched = false)
    {
        MainWindowOptions options;
        options.capture.ownPort = 0;
        options.capture.remotePort = 0;
        options.startUpdateCheck = false;
        options.trayIcon = false;
        window.reset();
        services = std::make_unique<KestrelServices>();
        window = std::make_unique<MainWindow>(*services, options);
        window->Initialise();
        if (!watched)
            window->docking()->Stop();
        window->move(40, 60);
        window->show();
        ASSERT_TRUE(testenv::WaitUntil([&] { return window->geometry() == QRect(40, 60, 438, 98); }, 3000));
    }
    // One tick, and the X server's view of everything it changed.
    void Tick()
    {
        window->docking()->Tick();
        testenv::Pump(30);
    }
    bool FloatingControlsShown()
    {
        for (int id : {IDC_HIDE, IDC_TOPMOST, IDC_STICK, IDC_USER_LABEL, IDC_STATUS_LABEL})
            if (!window->Control(id)->isVisible())
                return false;
        return true;
    }
    bool FloatingControlsHidden()
    {
        for (int id : {IDC_HIDE, IDC_TOPMOST, IDC_STICK, IDC_USER_LABEL, IDC_STATUS_LABEL})
            if (!window->Control(id)->isHidden())
                return false;
        return true;
    }
    unsigned long Client() { return static_cast<unsigned long>(window->docking()->ClientWindow()); }
    // The client's window in logical pixels.
    QRect ClientRect() { return ToLogical(ClientGeometry(Client())); }
    void Geometry(int x, int y, int w, int h)
    {
        const int from = sim.LineCount();
        sim.Write(QStringLiteral("window geometry %1 %2 %3 %4")
                      .arg(ToDevice(x))
                      .arg(ToDevice(y))
                      .arg(ToDevice(x + w) - ToDevice(x))
                      .arg(ToDevice(y + h) - ToDevice(y)));
        ASSERT_GE(sim.WaitForLine("WINDOW geometry", 3000, from), 0);
    }
    // The window is the bar at rect: place, size, shape, docked layout and picture together.
    void ExpectBar(const QRect& rect)
    {
        ASSERT_TRUE(testenv::WaitUntil([&] { return window->geometry() == rect; }, 2000))
            << "at " << window->geometry().x() << "," << window->geometry().y() << " " << window->geometry().width()
            << "x" << window->geometry().height();
        EXPECT_TRUE(window->docking()->ShowsBar());
        EXPECT_EQ(window->docking()->Bar().width(), rect.width());
        EXPECT_EQ(window->mask(), Docking::RegionFromBitmap(window->docking()->Bar(), ui::kDockBarKey));
        EXPECT_TRUE(FloatingControlsHidden());
        const int a = (rect.width() - 426) / 2;
        EXPECT_EQ(window->Control(IDC_START_STOP)->geometry(), QRect(a + 11, 7, 32, 32));
        const QImage painted = window->grab().toImage();
        const QImage& bar = window->docking()->Bar();
        for (const QPoint& at : {QPoint(20, 22), QPoint(rect.width() - 20, 22), QPoint(a + 5, 3)})
            EXPECT_TRUE(SameColour(PixelAt(painted, at), bar.pixel(at)))
                << "bar picture at " << at.x() << "," << at.y();
        ExpectBarUnderClientOnScreen();
    }
    // What the X server shows: the bar's window directly under the client's, as wide as it and
    // 45 logical pixels high, in device pixels (a pixel of rounding at fractional scales).
    void ExpectBarUnderClientOnScreen()
    {
        const QRect client = ClientGeometry(Client());
        ASSERT_FALSE(client.isEmpty());
        QRect bar;
        EXPECT_TRUE(testenv::WaitUntil(
            [&] {
                bar = ClientGeometry(window->winId());
                return std::abs(bar.x() - client.x()) <= 1 && std::abs(bar.y() - (client.y() + client.height())) <= 1;
            },
            2000))
            << "bar at device " << bar.x() << "," << bar.y() << ", client at " << client.x() << "," << client.y() << " "
            << client.width() << "x" << client.height();
        EXPECT_NEAR(bar.width(), client.width(), 1);
        EXPECT_NEAR(bar.height(), 45 * Scale(), 1);
    }
    // The window is the free-floating one at its place, whole.
    void ExpectFloating(const QRect& rect)
    {
        ASSERT_TRUE(testenv::WaitUntil([&] { return window->geometry() == rect; }, 2000))
            << "at " << window->geometry().x() << "," << window->geometry().y() << " " << window->geometry().width()
            << "x" << window->geometry().height();
        EXPECT_FALSE(window->docking()->ShowsBar());
        EXPECT_EQ(window->mask(), Docking::FloatingRegion());
        EXPECT_TRUE(FloatingControlsShown());
        EXPECT_EQ(window->Control(IDC_START_STOP)->geometry(), QRect(16, 30, 32, 32));
        EXPECT_EQ(window->Control(IDC_HIDE)->geometry(), QRect(421, 1, 16, 16));
        const QImage painted = window->grab().toImage();
        const QImage background = ui::LoadBitmapImage(ui::IDB_BACKGROUND).convertToFormat(QImage::Format_RGB32);
        for (const QPoint& at : {QPoint(200, 10), QPoint(290, 70), QPoint(10, 50)})
            EXPECT_TRUE(SameColour(PixelAt(painted, at), background.pixel(at)))
                << "background at " << at.x() << "," << at.y();
    }
    bool StoredStickSky()
    {
        Settings stored;
        stored.Load();
        return stored.stickToSkype;
    }
    static void StoreStickSky(bool on)
    {
        Settings profile;
        profile.Load();
        profile.stickToSkype = on;
        profile.SetChanged();
        profile.Save();
    }

    std::unique_ptr<KestrelServices> services; // outlives the window
    std::unique_ptr<MainWindow> window;
    testenv::SkypeSimProcess sim;
};

TEST_F(DockingTest, BarFollowsTheClientWindowAndLeavesWithIt)
{
    ASSERT_TRUE(sim.Start({"--window", "--user", "kestrel.tester"}));
    Geometry(100, 100, 480, 600);
    Open();
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->StatusText() == "Ready for recording ..."; }, 10000));

    // The first tick finds the client; the main window stays free-floating.
    Tick();
    ASSERT_NE(Client(), 0u);
    EXPECT_FALSE(window->docking()->IsDocked());
    EXPECT_TRUE(FloatingControlsShown());
    EXPECT_EQ(window->docking()->UndockedRect(), QRect(40, 60, 438, 98));

    // Stick to Skype: the 480-pixel client is widened to 508 in place; one tick puts the bar
    // under it.
    static_cast<QAbstractButton*>(window->Control(IDC_STICK))->click();
    EXPECT_TRUE(window->docking()->IsDocked());
    EXPECT_TRUE(StoredStickSky());
    EXPECT_EQ(ClientRect(), QRect(100, 100, 508, 600));
    EXPECT_TRUE(FloatingControlsHidden());
    Tick();
    const QRect bar(100, 700, 508, 45);
    EXPECT_EQ(window->docking()->DockRect(), bar);
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->geometry() == bar; }, 2000));
    ExpectBarUnderClientOnScreen();
    EXPECT_EQ(window->docking()->BarBuilds(), 1);
    EXPECT_EQ(window->mask(), Docking::RegionFromBitmap(window->docking()->Bar(), ui::kDockBarKey));
    // The docked layout: the buttons sit in the bar's centre piece.
    const int a = (508 - 426) / 2;
    EXPECT_EQ(window->Control(IDC_START_STOP)->geometry(), QRect(a + 11, 7, 32, 32));
    EXPECT_EQ(window->Control(IDC_PAUSE_RESUME)->geometry(), QRect(a + 53, 7, 32, 32));
    const int meterRight = window->Control(IDC_LEVEL_OWN)->geometry().right() + 1;
    EXPECT_EQ(window->Control(IDC_HISTORY)->geometry().topLeft(), QPoint(meterRight + 102, 5));
    EXPECT_EQ(window->ElapsedRect(), QRect(meterRight + 3, 6, 72, 32));
    testenv::Pump(100);
    SaveScreenshot(window->grab().toImage(), "docked_bar");
    SaveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0, 60, 60, 620, 720).toImage(), "docked_under_client");

    // A move without a resize: the bar follows, its picture is not rebuilt.
    Geometry(300, 150, 508, 600);
    Tick();
    EXPECT_EQ(window->docking()->DockRect(), QRect(300, 750, 508, 45));
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->geometry() == QRect(300, 750, 508, 45); }, 2000));
    EXPECT_EQ(window->docking()->BarBuilds(), 1);
    Tick();
    EXPECT_EQ(window->docking()->BarBuilds(), 1);

    // A wider client: a new picture and shape.
    Geometry(300, 150, 640, 600);
    Tick();
    EXPECT_EQ(window->docking()->BarBuilds(), 2);
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->geometry() == QRect(300, 750, 640, 45); }, 2000));
    EXPECT_EQ(window->mask(), Docking::RegionFromBitmap(window->docking()->Bar(), ui::kDockBarKey));

    // The client's bottom 20 pixels above the work area's bottom: the client is shortened so
    // that the bar ends exactly there.
    const QRect work = window->docking()->WorkArea();
    const int workBottom = work.y() + work.height();
    Geometry(300, 404, 640, workBottom - 20 - 404);
    Tick();
    const QRect client = ClientRect();
    EXPECT_EQ(client.y() + client.height(), workBottom - 45);
    EXPECT_EQ(client.topLeft(), QPoint(300, 404));
    EXPECT_EQ(window->docking()->DockRect(), QRect(300, workBottom - 45, 640, 45));
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->geometry().bottom() + 1 == workBottom; }, 2000));

    // Minimised and restored: the bar goes and comes back.
    sim.Write("window minimize");
    EXPECT_TRUE(testenv::WaitUntil([&] { return !window->isVisible(); }, 5000));
    Tick();
    EXPECT_FALSE(window->isVisible());
    sim.Write("window restore");
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->isVisible(); }, 5000));

    // The client quits: back to the free-floating place and shape with the five controls;
    // the setting stays, so the bar comes back with the client.
    sim.Write("window close");
    ASSERT_GE(sim.WaitForLine("WINDOW closed"), 0);
    Tick();
    EXPECT_EQ(Client(), 0u);
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->geometry() == QRect(40, 60, 438, 98); }, 2000));
    EXPECT_TRUE(FloatingControlsShown());
    EXPECT_EQ(window->mask(), Docking::FloatingRegion());
    EXPECT_TRUE(window->docking()->IsDocked());
    EXPECT_TRUE(StoredStickSky());
    Tick(); // still no client: nothing changes
    EXPECT_TRUE(FloatingControlsShown());
}

// A restarted client: its window goes and comes back. Whatever the last docked place was, the
// bar comes back under it on the next tick, whole; a client too narrow for the bar leaves the
// window free-floating and whole until it is widened.
TEST_F(DockingTest, ClientWindowThatComesBackGetsTheWholeBarOrNone)
{
    ASSERT_TRUE(sim.Start({"--window"}));
    Geometry(100, 100, 600, 500);
    Open();
    Tick();
    window->ToggleStick();
    Tick();
    ExpectBar(QRect(100, 600, 600, 45));

    struct Case {
        const char* what;
        QRect client;
        bool bar;
    } cases[] = {
        {"same place and size", {100, 100, 600, 500}, true},
        {"narrower than 500", {100, 100, 480, 500}, false},
        {"elsewhere, wider", {150, 80, 700, 400}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.Stop();
        Tick(); // gone: back to the free-floating place
        ExpectFloating(QRect(40, 60, 438, 98));
        ASSERT_TRUE(sim.Start({"--window"}));
        Geometry(c.client.x(), c.client.y(), c.client.width(), c.client.height());
        Tick(); // found
        Tick(); // the bar, or nothing for a narrow client
        Tick();
        const QRect bar(c.client.x(), c.client.bottom() + 1, c.client.width(), 45);
        if (c.bar) {
            ExpectBar(bar);
            continue;
        }
        ExpectFloating(QRect(40, 60, 438, 98));
        SaveScreenshot(window->grab().toImage(), "docking_narrow_client_floating");
        // Widened: the bar comes.
        Geometry(c.client.x(), c.client.y(), 560, c.client.height());
        Tick();
        ExpectBar(QRect(c.client.x(), c.client.bottom() + 1, 560, 45));
    }
    EXPECT_TRUE(window->docking()->IsDocked());
}

// The history window, shown while docked, sits centred on the bar with its bottom on the bar's
// top, and keeps that place as the bar follows the client.
TEST_F(DockingTest, HistoryWindowSitsCentredAboveTheBar)
{
    ASSERT_TRUE(sim.Start({"--window"}));
    Geometry(100, 100, 900, 500);
    Open();
    Tick();
    window->ToggleStick();
    Tick();
    ExpectBar(QRect(100, 600, 900, 45));
    static_cast<QAbstractButton*>(window->Control(IDC_HISTORY))->click();
    QWidget* history = window->historyWindow();
    ASSERT_TRUE(testenv::WaitUntil([&] { return history->isVisible(); }, 2000));
    auto expectAbove = [&](const QRect& bar) {
        const QSize size = history->frameGeometry().size();
        ASSERT_LT(size.width(), bar.width());
        const QPoint expected(bar.x() + (bar.width() - size.width()) / 2, bar.y() - size.height());
        EXPECT_TRUE(testenv::WaitUntil([&] { return history->frameGeometry().topLeft() == expected; }, 2000))
            << "history at " << history->frameGeometry().x() << "," << history->frameGeometry().y() << ", expected "
            << expected.x() << "," << expected.y();
    };
    expectAbove(QRect(100, 600, 900, 45));
    Geometry(160, 150, 900, 500);
    Tick();
    ExpectBar(QRect(160, 650, 900, 45));
    expectAbove(QRect(160, 650, 900, 45));
    SaveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0, 140, 100, 940, 620).toImage(),
                   "docked_with_history");
}

// Free-floating, the history window goes under the main window while it fits on the work area,
// above it near the bottom, and in from the edges; always whole on the work area (not over a
// panel).
TEST_F(DockingTest, HistoryWindowStaysOnTheWorkArea)
{
    Open();
    QWidget* history = window->historyWindow();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QPoint main;
        bool below;
    } cases[] = {
        {"room below", {40, 60}, true},
        {"near the bottom", {40, work.bottom() - 120}, false},
        {"near the bottom right", {work.right() - 300, work.bottom() - 110}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        history->hide();
        window->move(c.main);
        ASSERT_TRUE(testenv::WaitUntil([&] { return window->geometry().topLeft() == c.main; }, 2000));
        static_cast<QAbstractButton*>(window->Control(IDC_HISTORY))->click();
        ASSERT_TRUE(testenv::WaitUntil([&] { return history->isVisible(); }, 2000));
        const QRect main = window->frameGeometry();
        QRect place;
        EXPECT_TRUE(testenv::WaitUntil(
            [&] {
                place = history->frameGeometry();
                return work.contains(place) &&
                       (c.below ? place.top() == main.bottom() + 1 : place.bottom() == main.top() - 1);
            },
            2000))
            << "history at " << place.x() << "," << place.y() << " " << place.width() << "x" << place.height();
        EXPECT_TRUE(c.below ? place.left() == main.left() : place.right() <= work.right());
    }
    history->hide();
}

TEST_F(DockingTest, UndockingReturnsToTheFreeFloatingWindow)
{
    ASSERT_TRUE(sim.Start({"--window"}));
    Geometry(200, 120, 600, 500);
    Open();
    Tick();
    ASSERT_NE(Client(), 0u);
    window->ToggleStick();
    Tick();
    ASSERT_TRUE(testenv::WaitUntil([&] { return window->geometry() == QRect(200, 620, 600, 45); }, 2000));
    window->ToggleStick();
    EXPECT_FALSE(window->docking()->IsDocked());
    EXPECT_FALSE(StoredStickSky());
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->geometry() == QRect(40, 60, 438, 98); }, 2000));
    EXPECT_TRUE(FloatingControlsShown());
    EXPECT_EQ(window->mask(), Docking::FloatingRegion());
    // Free-floating, the client's moves are not followed.
    Geometry(250, 120, 600, 500);
    Tick();
    EXPECT_EQ(window->geometry(), QRect(40, 60, 438, 98));
    // Docking again jumps to the last docked place; the tick corrects it.
    window->ToggleStick();
    Tick();
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->geometry() == QRect(250, 620, 600, 45); }, 2000));
}

TEST_F(DockingTest, StartingDockedWithoutAClientWaitsForIt)
{
    StoreStickSky(true);
    Open();
    EXPECT_TRUE(window->docking()->IsDocked());
    EXPECT_TRUE(FloatingControlsHidden());
    Tick(); // no client: the controls come back
    EXPECT_TRUE(FloatingControlsShown());
    ASSERT_TRUE(sim.Start({"--window"}));
    Geometry(120, 80, 520, 400);
    Tick(); // found
    EXPECT_NE(Client(), 0u);
    EXPECT_TRUE(FloatingControlsHidden());
    Tick(); // placed
    EXPECT_TRUE(testenv::WaitUntil([&] { return window->geometry() == QRect(120, 480, 520, 45); }, 2000));
}

// No look taken by the test: started docked with no client, the desktop's events alone find
// the client's window when it appears (a new window on a bare root, or the window manager's list
// naming it once mapped), put the bar under it and take it along when it moves, and bring the
// free-floating window back when it goes.
TEST_F(DockingTest, EventsFindTheClientWindowAndTheBarFollowsIt)
{
    struct Case {
        const char* what;
        bool managerList; // a window manager keeps the root's client list
    } cases[] = {
        {"created later on a root without a client list", false},
        {"mapped later and named in the window manager's client list", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreStickSky(true);
        SetClientList(c.managerList ? std::optional(std::vector<unsigned long>{}) : std::nullopt);
        Open(true);
        ASSERT_TRUE(window->docking()->Watching());
        EXPECT_TRUE(window->docking()->IsDocked());
        // The look at start-up found no client: the free-floating controls are back.
        ASSERT_TRUE(testenv::WaitUntil([&] { return FloatingControlsShown(); }, 5000));
        EXPECT_EQ(Client(), 0u);

        ASSERT_TRUE(sim.Start({"--window"}));
        const int shown = sim.WaitForMatch(QRegularExpression("WINDOW shown 0x([0-9a-f]+)"));
        ASSERT_GE(shown, 0);
        const unsigned long created =
            QRegularExpression("0x([0-9a-f]+)").match(sim.Lines().at(shown)).captured(1).toULong(nullptr, 16);
        if (c.managerList) {
            // The manager gives the window its size, then lists it: the bar comes at once.
            Geometry(100, 100, 600, 500);
            SetClientList(std::vector<unsigned long>{created});
            ASSERT_TRUE(testenv::WaitUntil([&] { return Client() == created; }, 10000));
            ExpectBar(QRect(100, 600, 600, 45));
        } else {
            // Found as it appears, too narrow for the bar until it is widened.
            ASSERT_TRUE(testenv::WaitUntil([&] { return Client() == created; }, 10000));
            Geometry(100, 100, 600, 500);
            ExpectBar(QRect(100, 600, 600, 45));
        }

        // Moved, then moved and widened: the bar follows.
        Geometry(260, 140, 600, 500);
        ExpectBar(QRect(260, 640, 600, 45));
        Geometry(200, 90, 700, 400);
        ExpectBar(QRect(200, 490, 700, 45));

        sim.Write("window close");
        ASSERT_GE(sim.WaitForLine("WINDOW closed"), 0);
        ExpectFloating(QRect(40, 60, 438, 98));
        EXPECT_EQ(Client(), 0u);
        sim.Stop();
        window.reset();
    }
}

// A reparenting window manager without a client list: the client's window sits in a frame on the
// root, found through the frame's appearing and followed when the frame moves (the client's own
// place in the frame does not change).
TEST_F(DockingTest, EventsFollowTheFrameAroundTheClientWindow)
{
    StoreStickSky(true);
    Open(true);
    ASSERT_TRUE(testenv::WaitUntil([&] { return FloatingControlsShown(); }, 5000));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    const Window frame = XCreateSimpleWindow(display, root, ToDevice(120), ToDevice(100), unsigned(ToDevice(640)),
                                             unsigned(ToDevice(420)), 0, 0, 0);
    const Window client = XCreateSimpleWindow(display, frame, 0, ToDevice(20), unsigned(ToDevice(640)),
                                              unsigned(ToDevice(400)), 0, 0, 0xffffff);
    char name[] = "skype";
    char cls[] = "tSkMainForm.UnicodeClass";
    XClassHint hint{name, cls};
    XSetClassHint(display, client, &hint);
    XMapWindow(display, client);
    XMapWindow(display, frame);
    XSync(display, False);

    ASSERT_TRUE(testenv::WaitUntil([&] { return Client() == client; }, 10000));
    QRect at = ClientRect();
    ExpectBar(QRect(at.x(), at.bottom() + 1, at.width(), 45));
    for (const QPoint& to : {QPoint(300, 150), QPoint(60, 240)}) {
        XMoveWindow(display, frame, ToDevice(to.x()), ToDevice(to.y()));
        XSync(display, False);
        ASSERT_TRUE(testenv::WaitUntil([&] { return ClientRect().x() == to.x(); }, 2000));
        at = ClientRect();
        ExpectBar(QRect(at.x(), at.bottom() + 1, at.width(), 45));
    }

    // The manager closes the frame and the client's window with it.
    XDestroyWindow(display, frame);
    XSync(display, False);
    XCloseDisplay(display);
    ExpectFloating(QRect(40, 60, 438, 98));
    EXPECT_EQ(Client(), 0u);
}

} // namespace

#include "app/ForeignWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <vector>

#ifdef KESTREL_HAVE_X11
#include <QSocketNotifier>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#endif

namespace {

QRect PrimaryAvailableGeometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

#ifdef KESTREL_HAVE_X11

// The X server speaks device pixels; Qt's geometry is in logical pixels, each screen scaled by
// its device pixel ratio about its own top-left corner (which is the same in both). The screen is
// the one whose device-pixel rectangle holds the point; the primary one when none does.
struct ScreenScale {
    QPoint origin;
    qreal ratio = 1.0;
};

ScreenScale ScaleAtDevicePoint(const QPoint& device)
{
    const QScreen* found = nullptr;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const QRect native(logical.topLeft(), (QSizeF(logical.size()) * screen->devicePixelRatio()).toSize());
        if (native.contains(device)) {
            found = screen;
            break;
        }
    }
    if (!found)
        found = QGuiApplication::primaryScreen();
    if (!found)
        return {};
    return {found->geometry().topLeft(), found->devicePixelRatio()};
}

// Edges are converted one by one, so a rectangle's right and bottom edges land where the
// screen's own scaling puts them.
QRect DeviceToLogical(const QRect& device)
{
    const ScreenScale s = ScaleAtDevicePoint(device.topLeft());
    if (s.ratio == 1.0)
        return device;
    auto edge = [&](int value, int origin) { return qRound((value - origin) / s.ratio) + origin; };
    const int left = edge(device.x(), s.origin.x()), top = edge(device.y(), s.origin.y());
    const int right = edge(device.x() + device.width(), s.origin.x());
    const int bottom = edge(device.y() + device.height(), s.origin.y());
    return QRect(left, top, right - left, bottom - top);
}

QRect LogicalToDevice(const QRect& logical)
{
    const QScreen* screen = QGuiApplication::screenAt(logical.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    if (ratio == 1.0)
        return logical;
    const QPoint origin = screen->geometry().topLeft();
    auto edge = [&](int value, int o) { return qRound((value - o) * ratio) + o; };
    const int left = edge(logical.x(), origin.x()), top = edge(logical.y(), origin.y());
    const int right = edge(logical.x() + logical.width(), origin.x());
    const int bottom = edge(logical.y() + logical.height(), origin.y());
    return QRect(left, top, right - left, bottom - top);
}

#endif

// No access to other programs' windows: nothing is ever found.
class NoForeignWindows final : public IForeignWindows {
public:
    ForeignHandle FindByClass(const QStringList&) override { return 0; }
    bool GetRect(ForeignHandle, QRect&) override { return false; }
    bool SetRect(ForeignHandle, const QRect&) override { return false; }
    void Restore(ForeignHandle) override { }
    void SetForeground(ForeignHandle) override { }
    QRect WorkArea() override { return PrimaryAvailableGeometry(); }
    void SetChangeHandler(std::function<void()>) override { }
    void WatchTopLevels(bool) override { }
    void WatchWindow(ForeignHandle) override { }
};

#ifdef KESTREL_HAVE_X11

// A reply that frees itself.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

// X11 through a connection of its own. Requests that need answers are sent together and their
// replies collected afterwards, so a lookup costs one round trip whatever the number of windows;
// a request on a window that has gone away just gets an error reply. Watching selects events on
// the root and on the client's window (and the frame around it); the connection's socket wakes
// the event loop only when one of them comes.
class X11ForeignWindows final : public IForeignWindows {
public:
    X11ForeignWindows(xcb_connection_t* connection, xcb_window_t root)
        : m_connection(connection),
          m_root(root),
          m_notifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read)
    {
        const char* names[] = {"_NET_CLIENT_LIST", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP",
                               "_NET_ACTIVE_WINDOW"};
        xcb_atom_t* atoms[] = {&m_clientList, &m_frameExtents, &m_workArea, &m_currentDesktop, &m_activeWindow};
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const char* name : names)
            cookies.push_back(xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name));
        for (std::size_t i = 0; i < cookies.size(); ++i)
            if (auto reply = Owned(xcb_intern_atom_reply(m_connection, cookies[i], nullptr)))
                *atoms[i] = reply->atom;
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { Dispatch(); });
    }
    ~X11ForeignWindows() override
    {
        m_notifier.setEnabled(false);
        xcb_disconnect(m_connection);
    }

    ForeignHandle FindByClass(const QStringList& classes) override
    {
        // A window manager lists its clients; without one the top-level windows are the root's
        // children (and, under a reparenting manager without the list, their children).
        std::vector<xcb_window_t> candidates;
        if (!WindowList(m_root, m_clientList, candidates)) {
            candidates = Children({m_root});
            const std::vector<xcb_window_t> grandchildren = Children(candidates);
            candidates.insert(candidates.end(), grandchildren.begin(), grandchildren.end());
        }
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(candidates.size());
        for (xcb_window_t w : candidates)
            cookies.push_back(xcb_get_property(m_connection, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
        ForeignHandle best = 0;
        qsizetype bestRank = classes.size();
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            auto reply = Owned(xcb_get_property_reply(m_connection, cookies[i], nullptr));
            if (!reply || reply->format != 8 || bestRank == 0)
                continue;
            // WM_CLASS is the instance name and the class, each ending in a zero byte.
            const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
            const int length = xcb_get_property_value_length(reply.get());
            const int nameEnd = int(std::find(data, data + length, '\0') - data);
            if (nameEnd >= length)
                continue;
            const char* cls = data + nameEnd + 1;
            const QString found = QString::fromLatin1(cls, int(std::find(cls, data + length, '\0') - cls));
            const qsizetype rank = classes.indexOf(found);
            if (rank >= 0 && rank < bestRank) {
                bestRank = rank;
                best = candidates[i];
            }
        }
        DrainLater();
        return best;
    }

    bool GetRect(ForeignHandle handle, QRect& rect) override
    {
        if (!handle)
            return false;
        const auto window = static_cast<xcb_window_t>(handle);
        const auto geometryCookie = xcb_get_geometry(m_connection, window);
        const auto originCookie = xcb_translate_coordinates(m_connection, window, m_root, 0, 0);
        const auto extentsCookie = ExtentsRequest(window);
        auto geometry = Owned(xcb_get_geometry_reply(m_connection, geometryCookie, nullptr));
        auto origin = Owned(xcb_translate_coordinates_reply(m_connection, originCookie, nullptr));
        const Extents e = ExtentsReply(extentsCookie);
        DrainLater();
        if (!geometry || !origin)
            return false;
        const int bw = geometry->border_width;
        rect = DeviceToLogical(QRect(origin->dst_x - bw - e.left, origin->dst_y - bw - e.top,
                                     geometry->width + 2 * bw + e.left + e.right,
                                     geometry->height + 2 * bw + e.top + e.bottom));
        return true;
    }

    bool SetRect(ForeignHandle handle, const QRect& logical) override
    {
        if (!handle)
            return false;
        const QRect rect = LogicalToDevice(logical);
        const auto window = static_cast<xcb_window_t>(handle);
        const auto geometryCookie = xcb_get_geometry(m_connection, window);
        const auto extentsCookie = ExtentsRequest(window);
        auto geometry = Owned(xcb_get_geometry_reply(m_connection, geometryCookie, nullptr));
        const Extents e = ExtentsReply(extentsCookie);
        DrainLater();
        if (!geometry)
            return false;
        const int bw = geometry->border_width;
        const std::uint32_t values[] = {std::uint32_t(rect.x()), std::uint32_t(rect.y()),
                                        std::uint32_t(std::max(1, rect.width() - 2 * bw - e.left - e.right)),
                                        std::uint32_t(std::max(1, rect.height() - 2 * bw - e.top - e.bottom))};
        const auto done = xcb_request_check(
            m_connection, xcb_configure_window_checked(m_connection, window,
                                                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                                           XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                                       values));
        const bool ok = !done;
        std::free(done);
        return ok;
    }

    void Restore(ForeignHandle handle) override
    {
        if (!handle)
            return;
        const auto window = static_cast<xcb_window_t>(handle);
        xcb_map_window(m_connection, window);
        Raise(window);
        xcb_flush(m_connection);
    }

    void SetForeground(ForeignHandle handle) override
    {
        if (!handle)
            return;
        const auto window = static_cast<xcb_window_t>(handle);
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.window = window;
        event.type = m_activeWindow;
        event.format = 32;
        event.data.data32[0] = 1; // from an application
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        Raise(window);
        xcb_flush(m_connection);
    }

    QRect WorkArea() override
    {
        const auto areaCookie = xcb_get_property(m_connection, 0, m_root, m_workArea, XCB_ATOM_CARDINAL, 0, 4096);
        const auto currentCookie = xcb_get_property(m_connection, 0, m_root, m_currentDesktop, XCB_ATOM_CARDINAL, 0, 1);
        const std::vector<std::uint32_t> area = Cardinals(areaCookie);
        const std::vector<std::uint32_t> current = Cardinals(currentCookie);
        DrainLater();
        if (area.size() >= 4) {
            std::size_t desktop = 0;
            if (!current.empty() && area.size() >= 4 * (std::size_t(current[0]) + 1))
                desktop = current[0];
            const std::uint32_t* a = area.data() + 4 * desktop;
            return DeviceToLogical(QRect(int(a[0]), int(a[1]), int(a[2]), int(a[3])));
        }
        return PrimaryAvailableGeometry();
    }

    void SetChangeHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

    void WatchTopLevels(bool on) override
    {
        if (on == m_watchTopLevels)
            return;
        m_watchTopLevels = on;
        SelectOnRoot();
    }

    void WatchWindow(ForeignHandle handle) override
    {
        const auto window = static_cast<xcb_window_t>(handle);
        if (window == m_watched)
            return;
        m_watched = window;
        WatchFrames();
    }

private:
    struct Extents {
        int left = 0, right = 0, top = 0, bottom = 0;
    };

    void Raise(xcb_window_t window)
    {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }

    xcb_get_property_cookie_t ExtentsRequest(xcb_window_t window)
    {
        return xcb_get_property(m_connection, 0, window, m_frameExtents, XCB_ATOM_CARDINAL, 0, 4);
    }

    Extents ExtentsReply(xcb_get_property_cookie_t cookie)
    {
        Extents e;
        const std::vector<std::uint32_t> v = Cardinals(cookie);
        if (v.size() >= 4) {
            e.left = int(v[0]);
            e.right = int(v[1]);
            e.top = int(v[2]);
            e.bottom = int(v[3]);
        }
        return e;
    }

    std::vector<std::uint32_t> Cardinals(xcb_get_property_cookie_t cookie)
    {
        std::vector<std::uint32_t> values;
        auto reply = Owned(xcb_get_property_reply(m_connection, cookie, nullptr));
        if (reply && reply->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
            values.assign(v, v + xcb_get_property_value_length(reply.get()) / 4);
        }
        return values;
    }

    // The windows a property of type WINDOW lists; false when the window has no such property.
    bool WindowList(xcb_window_t window, xcb_atom_t property, std::vector<xcb_window_t>& windows)
    {
        auto reply = Owned(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, XCB_ATOM_WINDOW, 0, 65536), nullptr));
        if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32)
            return false;
        const auto* v = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        windows.assign(v, v + xcb_get_property_value_length(reply.get()) / 4);
        return true;
    }

    // The children of every window, in order.
    std::vector<xcb_window_t> Children(const std::vector<xcb_window_t>& parents)
    {
        std::vector<xcb_query_tree_cookie_t> cookies;
        cookies.reserve(parents.size());
        for (xcb_window_t w : parents)
            cookies.push_back(xcb_query_tree(m_connection, w));
        std::vector<xcb_window_t> result;
        for (const auto& cookie : cookies) {
            if (auto reply = Owned(xcb_query_tree_reply(m_connection, cookie, nullptr))) {
                const xcb_window_t* c = xcb_query_tree_children(reply.get());
                result.insert(result.end(), c, c + xcb_query_tree_children_length(reply.get()));
            }
        }
        return result;
    }

    void SelectEvents(xcb_window_t window, std::uint32_t mask)
    {
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    }

    // The root's client list is watched while top-level windows are; without the list (no window
    // manager, or one that keeps none) windows created, mapped and reparented on the root are.
    void SelectOnRoot()
    {
        std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
        if (m_watchTopLevels) {
            mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            auto reply = Owned(xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, m_root, m_clientList, XCB_ATOM_WINDOW, 0, 0), nullptr));
            if (!reply || reply->type == XCB_ATOM_NONE)
                mask |= XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            DrainLater();
        }
        if (mask != m_rootMask) {
            m_rootMask = mask;
            SelectEvents(m_root, mask);
            xcb_flush(m_connection);
        }
    }

    // The watched window and every ancestor below the root (a window manager's frames): their
    // moves, resizes, maps, unmaps, reparenting and destruction.
    void WatchFrames()
    {
        for (xcb_window_t w : m_frames)
            SelectEvents(w, XCB_EVENT_MASK_NO_EVENT);
        m_frames.clear();
        for (xcb_window_t w = m_watched; w && w != m_root;) {
            m_frames.push_back(w);
            SelectEvents(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            auto tree = Owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, w), nullptr));
            w = tree ? tree->parent : 0;
        }
        xcb_flush(m_connection);
        DrainLater();
    }

    bool Watched(xcb_window_t window) const
    {
        return std::find(m_frames.begin(), m_frames.end(), window) != m_frames.end();
    }

    // Whether the event is one the handler is called for.
    bool Relevant(const xcb_generic_event_t* event)
    {
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (!m_watchTopLevels || e->window != m_root || e->atom != m_clientList)
                return false;
            SelectOnRoot(); // a window manager came or went
            return true;
        }
        case XCB_CREATE_NOTIFY:
            return m_watchTopLevels && reinterpret_cast<const xcb_create_notify_event_t*>(event)->parent == m_root;
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            return (m_watchTopLevels && e->event == m_root) || Watched(e->window);
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
            if (Watched(e->window) && e->event == e->window)
                WatchFrames(); // a new frame around it, or none
            return (m_watchTopLevels && e->event == m_root) || Watched(e->window);
        }
        case XCB_CONFIGURE_NOTIFY:
            return Watched(reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window);
        case XCB_UNMAP_NOTIFY:
            return Watched(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
        case XCB_DESTROY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (!Watched(e->window))
                return false;
            // Its events stop by themselves.
            m_frames.erase(std::find(m_frames.begin(), m_frames.end(), e->window));
            return true;
        }
        default:
            return false; // errors of requests nobody waits for, and events nobody asked for
        }
    }

    // Every event that has come, then the handler once if one of them matters.
    void Dispatch()
    {
        m_drainPosted = false;
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            changed = Relevant(event) || changed;
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            m_notifier.setEnabled(false);
            return;
        }
        if (changed && m_handler)
            m_handler();
    }

    // Waiting for a reply reads whatever events came before it into xcb's queue, where the
    // socket no longer announces them: they are handled on the next turn of the event loop.
    void DrainLater()
    {
        if (m_drainPosted)
            return;
        m_drainPosted = true;
        QMetaObject::invokeMethod(
            &m_notifier, [this] { Dispatch(); }, Qt::QueuedConnection);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    QSocketNotifier m_notifier;
    xcb_atom_t m_clientList = XCB_ATOM_NONE, m_frameExtents = XCB_ATOM_NONE, m_workArea = XCB_ATOM_NONE,
               m_currentDesktop = XCB_ATOM_NONE, m_activeWindow = XCB_ATOM_NONE;
    std::function<void()> m_handler;
    bool m_watchTopLevels = false;
    std::uint32_t m_rootMask = XCB_EVENT_MASK_NO_EVENT;
    xcb_window_t m_watched = XCB_WINDOW_NONE;
    std::vector<xcb_window_t> m_frames; // the watched window, then its frames up to the root
    bool m_drainPosted = false;
};

#endif

} // namespace

namespace ForeignWindows {

std::unique_ptr<IForeignWindows> CreateNone() { return std::make_unique<NoForeignWindows>(); }

std::unique_ptr<IForeignWindows> Create()
{
#ifdef KESTREL_HAVE_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        int screenNumber = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
        if (!xcb_connection_has_error(connection)) {
            xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
            for (int i = 0; i < screenNumber && screen.rem; ++i)
                xcb_screen_next(&screen);
            if (screen.rem)
                return std::make_unique<X11ForeignWindows>(connection, screen.data->root);
        }
        xcb_disconnect(connection);
    }
#endif
    return CreateNone();
}

} // namespace ForeignWindows

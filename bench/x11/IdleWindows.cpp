// N idle top-level windows for the X11 idle bench: each mapped, with a class of its own and a
// title, as an ordinary desktop's programs leave them. Runs until killed.
//   x11_idle_windows N
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 0;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "x11_idle_windows: no display\n");
        return 1;
    }
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screen);
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t background = screen.data->white_pixel;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen.data->root, std::int16_t(10 + i % 40 * 20),
                          std::int16_t(10 + i / 40 * 20), 200, 150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen.data->root_visual, XCB_CW_BACK_PIXEL, &background);
        std::string wmClass = "idle";
        wmClass.push_back('\0');
        wmClass += "IdleWindow" + std::to_string(i);
        wmClass.push_back('\0');
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            std::uint32_t(wmClass.size()), wmClass.data());
        const std::string title = "Idle window " + std::to_string(i);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(title.size()), title.data());
        xcb_map_window(connection, window);
    }
    // A round trip: every window exists when "ready" is printed.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}

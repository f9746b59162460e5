// A window of another process for the display capture tests: a plain xcb window at a given
// place, one colour or a checkerboard of two. Prints "ready" once it is on the screen and stays
// until its standard input closes.
//
//   mivolt-test-window X Y WIDTH HEIGHT COLOUR [COLOUR2 SQUARE]     (colours as 0xRRGGBB)
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};

void paint(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, int width, int height,
           int square) {
    if (square <= 0)
        return;
    std::vector<xcb_rectangle_t> squares;
    for (int y = 0; y < height; y += square)
        for (int x = 0; x < width; x += square)
            if ((x / square + y / square) % 2)
                squares.push_back({int16_t(x), int16_t(y), uint16_t(square), uint16_t(square)});
    xcb_poly_fill_rectangle(c, w, gc, uint32_t(squares.size()), squares.data());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT COLOUR [COLOUR2 SQUARE]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const uint32_t colour = std::strtoul(argv[5], nullptr, 0);
    const uint32_t colour2 = argc == 8 ? std::strtoul(argv[6], nullptr, 0) : 0;
    const int square = argc == 8 ? std::atoi(argv[7]) : 0;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    // Override-redirect: placed exactly where asked, whatever manages windows.
    const uint32_t values[] = {colour, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(x), int16_t(y),
                      uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, XCB_GC_FOREGROUND, &colour2);
    xcb_map_window(c, w);
    paint(c, w, gc, width, height, square);
    std::unique_ptr<xcb_get_input_focus_reply_t, Free>(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // all of it is drawn
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    for (;;) {
        while (std::unique_ptr<xcb_generic_event_t, Free> e{xcb_poll_for_event(c)})
            if ((e->response_type & 0x7f) == XCB_EXPOSE)
                paint(c, w, gc, width, height, square);
        xcb_flush(c);
        if (xcb_connection_has_error(c) || poll(fds, 2, -1) < 0)
            return 1;
        char buffer[64];
        if (fds[0].revents && read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            return 0;
    }
}

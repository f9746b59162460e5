// A window of another process for the display capture tests: a plain xcb window at a given
// place, one colour or a checkerboard of two. Prints "ready" once it is on the screen and stays
// until its standard input closes.
//
//   mivolt-test-window X Y WIDTH HEIGHT COLOUR [COLOUR2 SQUARE]     (colours as 0xRRGGBB)
//   mivolt-test-window X Y WIDTH HEIGHT counter
// With "counter" the window shows picture n at n/30 s of the monotonic clock: red and green carry
// n mod 256 (16 steps each, see pictureColour), blue is 0x80. A line "START NS" on standard
// input starts the changes at NS on that clock (the first picture then), one every 1/30 s; a
// late wake-up shows the next picture, never skips one. For each picture it prints
// "N SENT SHOWN": the clock's nanoseconds when it was sent and when the server had drawn it.
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

unsigned long long now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (unsigned long long)t.tv_sec * 1000000000ull + (unsigned long long)t.tv_nsec;
}

uint32_t pictureColour(uint32_t n) {
    return ((n % 16) * 16 + 8) << 16 | (((n / 16) % 16) * 16 + 8) << 8 | 0x80;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT COLOUR [COLOUR2 SQUARE]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    const bool counter = std::strcmp(argv[5], "counter") == 0;
    const uint32_t colour = counter ? pictureColour(0) : std::strtoul(argv[5], nullptr, 0);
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

    // The next picture at each 1/30 s of the monotonic clock, however late a wake-up is.
    const int timer = counter ? timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC) : -1;
    uint32_t picture = 0;
    const xcb_gcontext_t fill = xcb_generate_id(c);
    xcb_create_gc(c, fill, w, 0, nullptr);
    pollfd fds[] = {
        {STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}, {timer, POLLIN, 0}};
    for (;;) {
        uint64_t ticks = 0;
        if (counter && fds[2].revents && read(timer, &ticks, sizeof ticks) == sizeof ticks) {
            const uint32_t next = pictureColour(++picture);
            const unsigned long long sent = now();
            xcb_change_gc(c, fill, XCB_GC_FOREGROUND, &next);
            const xcb_rectangle_t all{0, 0, uint16_t(width), uint16_t(height)};
            xcb_poly_fill_rectangle(c, w, fill, 1, &all);
            std::unique_ptr<xcb_get_input_focus_reply_t, Free>(
                xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            std::printf("%u %llu %llu\n", picture, sent, now());
            std::fflush(stdout);
        }
        while (std::unique_ptr<xcb_generic_event_t, Free> e{xcb_poll_for_event(c)})
            if ((e->response_type & 0x7f) == XCB_EXPOSE)
                paint(c, w, gc, width, height, square);
        xcb_flush(c);
        if (xcb_connection_has_error(c) || poll(fds, counter ? 3 : 2, -1) < 0)
            return 1;
        char buffer[64] = {};
        if (fds[0].revents) {
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer - 1);
            if (n <= 0)
                return 0;
            unsigned long long start = 0;
            if (counter && std::sscanf(buffer, "START %llu", &start) == 1) {
                const long long period = 1000000000 / 30;
                itimerspec when{{0, period},
                                {time_t(start / 1000000000ull), long(start % 1000000000ull)}};
                timerfd_settime(timer, TFD_TIMER_ABSTIME, &when, nullptr);
            }
        }
    }
}

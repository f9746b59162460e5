#include "FlashWindow.h"

#include <stdexcept>

FlashWindow::FlashWindow()
    : display_(XOpenDisplay(nullptr), &XCloseDisplay) {
    if (!display_)
        throw std::runtime_error("cannot open the X display");
    Display* d = display_.get();
    const int screen = DefaultScreen(d);
    width_ = unsigned(DisplayWidth(d, screen));
    height_ = unsigned(DisplayHeight(d, screen));
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(d, screen);
    window_ =
        XCreateWindow(d, RootWindow(d, screen), 0, 0, width_, height_, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    gc_ = XCreateGC(d, window_, 0, nullptr);
    XMapRaised(d, window_);
    flash(false);
}

FlashWindow::~FlashWindow() {
    XFreeGC(display_.get(), gc_);
    XDestroyWindow(display_.get(), window_);
}

Monotonic::Interval FlashWindow::flash(bool white) {
    Display* d = display_.get();
    const int screen = DefaultScreen(d);
    XSetForeground(d, gc_, white ? WhitePixel(d, screen) : BlackPixel(d, screen));
    const double sent = Monotonic::now();
    XFillRectangle(d, window_, gc_, 0, 0, width_, height_);
    XSync(d, False);
    return {sent, Monotonic::now()};
}

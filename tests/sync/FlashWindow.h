#pragma once

#include "Monotonic.h"

#include <X11/Xlib.h>

#include <memory>

// A black override-redirect window over the whole screen that turns white on demand. Each change
// is synchronous and returns when the X server drew it: after the request and before the reply.
class FlashWindow {
public:
    FlashWindow();
    FlashWindow(const FlashWindow&) = delete;
    FlashWindow& operator=(const FlashWindow&) = delete;
    ~FlashWindow();

    Monotonic::Interval flash(bool white);

private:
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display_;
    Window window_ = 0;
    GC gc_ = nullptr;
    unsigned width_ = 0;
    unsigned height_ = 0;
};

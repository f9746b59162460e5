#pragma once

#include "Monotonic.h"

#include <X11/Xlib.h>

#include <exception>
#include <memory>
#include <thread>
#include <vector>

// Watches one pixel of the screen every half millisecond on its own X connection and notes when
// it turns bright: each edge as the interval it must lie in.
class PixelSensor {
public:
    PixelSensor(int x, int y);
    // Stops watching and returns the rising edges seen; throws what went wrong while watching.
    std::vector<Monotonic::Interval> stop();

private:
    void run(std::stop_token stop);

    std::unique_ptr<Display, decltype(&XCloseDisplay)> display_;
    int x_;
    int y_;
    std::vector<Monotonic::Interval> edges_;
    std::exception_ptr failure_;
    std::jthread thread_;
};

#include "PixelSensor.h"

#include "Monotonic.h"
#include "RealtimePriority.h"

#include <X11/Xutil.h>

#include <stdexcept>

namespace {
constexpr double pollInterval = 0.0005;

struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageDeleter>;
} // namespace

PixelSensor::PixelSensor(int x, int y)
    : display_(XOpenDisplay(nullptr), &XCloseDisplay)
    , x_(x)
    , y_(y) {
    if (!display_)
        throw std::runtime_error("cannot open the X display");
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

std::vector<Monotonic::Interval> PixelSensor::stop() {
    thread_.request_stop();
    thread_.join();
    if (failure_)
        std::rethrow_exception(failure_);
    return edges_;
}

void PixelSensor::run(std::stop_token stop) {
    tryRealtimePriority();
    Display* d = display_.get();
    const Window root = DefaultRootWindow(d);
    bool wasBright = true; // an edge only after dark has been seen
    double previousSent = 0;
    double next = Monotonic::now();
    try {
        while (!stop.stop_requested()) {
            const double sent = Monotonic::now();
            const Image image(XGetImage(d, root, x_, y_, 1, 1, AllPlanes, ZPixmap));
            const double received = Monotonic::now();
            if (!image)
                throw std::runtime_error("cannot read the screen");
            const bool bright = (XGetPixel(image.get(), 0, 0) & 0xff) > 0x80;
            // The change was drawn after the previous request was sent and before this reply came.
            if (bright && !wasBright)
                edges_.push_back({previousSent, received});
            wasBright = bright;
            previousSent = sent;
            next += pollInterval;
            if (next < received)
                next = received;
            Monotonic::sleepUntil(next);
        }
    } catch (...) {
        failure_ = std::current_exception();
    }
}

#pragma once

#include <cmath>
#include <ctime>

// The rig's one time base: the monotonic clock in seconds, which is also GStreamer's system clock.
namespace Monotonic {

inline double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A moment known to lie between two times.
struct Interval {
    double after;
    double before;

    double middle() const { return (after + before) / 2; }
    double halfWidth() const { return (before - after) / 2; }
};

inline void sleepUntil(double t) {
    timespec ts{};
    ts.tv_sec = time_t(std::floor(t));
    ts.tv_nsec = long((t - std::floor(t)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

} // namespace Monotonic

#include "engine/timing/FrameClock.h"

#include <utility>

void FrameClock::setFrameDuration(GstClockTime duration) {
    frameDuration_ = duration;
}

void FrameClock::restart() {
    started_ = false;
}

std::optional<FrameClock::Frame> FrameClock::next(GstElement* element) {
    GstClock* clock = gst_element_get_clock(element);
    if (!clock || !GST_CLOCK_TIME_IS_VALID(frameDuration_)) {
        if (clock)
            gst_object_unref(clock);
        return std::nullopt;
    }
    const GstClockTime base = gst_element_get_base_time(element);
    if (!started_) {
        // The first frame too is captured at a frame time, a frame time apart from the next.
        started_ = true;
        nextFrame_ = (gst_clock_get_time(clock) - base) / frameDuration_ + 1;
    }
    GstClockID wait = gst_clock_new_single_shot_id(clock, base + nextFrame_ * frameDuration_);
    {
        std::lock_guard lock(mutex_);
        if (interrupted_) {
            gst_clock_id_unref(wait);
            gst_object_unref(clock);
            return std::nullopt;
        }
        wait_ = wait;
    }
    const GstClockReturn r = gst_clock_id_wait(wait, nullptr);
    {
        std::lock_guard lock(mutex_);
        wait_ = nullptr;
    }
    gst_clock_id_unref(wait);
    const GstClockTime now = gst_clock_get_time(clock) - base;
    gst_object_unref(clock);
    if (r == GST_CLOCK_UNSCHEDULED)
        return std::nullopt;
    // The frame time nearest to the capture: a thread that woke up late (a busy machine) takes a
    // picture that belongs to a later frame time once it is more than half a frame late.
    const guint64 index = (now + frameDuration_ / 2) / frameDuration_;
    const guint64 missed = index > nextFrame_ ? index - nextFrame_ : 0;
    nextFrame_ = index + 1;
    return Frame{index * frameDuration_, index, missed};
}

void FrameClock::interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    if (wait_)
        gst_clock_id_unschedule(wait_);
}

void FrameClock::resume() {
    std::lock_guard lock(mutex_);
    interrupted_ = false;
}

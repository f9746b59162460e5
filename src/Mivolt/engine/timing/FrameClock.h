#pragma once

#include <gst/gst.h>

#include <mutex>
#include <optional>

// Paces a live video source at the frame times of its running time: each frame is the picture
// at a frame time and is stamped with it, so frames are a whole frame time apart in the file
// however late the source's thread wakes up. A flush may interrupt a wait from any thread.
class FrameClock {
public:
    struct Frame {
        GstClockTime time; // running time
        guint64 index;     // frame times since the running time's 0
        guint64 missed;    // frame times passed without a frame before this one
    };

    void setFrameDuration(GstClockTime duration);
    GstClockTime frameDuration() const { return frameDuration_; }
    // The next wait starts again at the frame time after the clock's now (a new stream).
    void restart();
    // Waits on `element`'s clock for the next frame time. Nothing when interrupted.
    std::optional<Frame> next(GstElement* element);
    // Wakes a wait; until resume(), waits return at once with nothing.
    void interrupt();
    void resume();

private:
    GstClockTime frameDuration_ = GST_CLOCK_TIME_NONE;
    bool started_ = false; // the source's streaming thread only, like nextFrame_
    guint64 nextFrame_ = 0;
    std::mutex mutex_;
    GstClockID wait_ = nullptr; // under mutex_
    bool interrupted_ = false;  // under mutex_
};

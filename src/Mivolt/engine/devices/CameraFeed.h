#pragma once

#include "engine/gst/GstHandle.h"

#include <atomic>
#include <memory>
#include <mutex>

// Carries frames of the shared camera capture into the recording pipeline's appsrc. Frames come
// on the capture's streaming thread with the time they were captured on the system clock, which
// both pipelines share; each is stamped with that time on the recording pipeline's running time,
// so the camera lines up with every other stream however long the frame took to get here.
class CameraFeed {
public:
    explicit CameraFeed(ElementHandle appsrc);

    // The recording pipeline's base time, fixed before it plays. Frames before it are dropped.
    void setBaseTime(GstClockTime base);
    void push(GstSample* sample, GstClockTime captured); // any thread
    // No frame is pushed after this returns.
    void close();
    bool isClosed();

private:
    ElementHandle appsrc_;
    std::atomic<GstClockTime> base_{GST_CLOCK_TIME_NONE};
    std::mutex mutex_; // guards the fields below and the pushing
    bool closed_ = false;
    GstClockTime lastPts_ = GST_CLOCK_TIME_NONE;
    std::unique_ptr<GstCaps, GstCapsDeleter> caps_;
};

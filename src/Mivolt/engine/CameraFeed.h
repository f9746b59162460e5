#pragma once

#include "engine/GstHandle.h"

#include <atomic>
#include <memory>
#include <mutex>

// Carries frames of the shared camera capture into the recording pipeline's appsrc. Frames come
// on the capture's streaming thread; each is stamped with the recording pipeline's running time
// at arrival, so the camera shares the clock of every other stream of the recording. Frames that
// arrive while the recording is paused or not yet playing are dropped.
class CameraFeed {
public:
    explicit CameraFeed(ElementHandle appsrc);

    void push(GstSample* sample); // any thread
    void setPaused(bool paused);
    // Ends the stream with the first frame stamped at or after `runningTime` (the moment the
    // recording stops), so the camera's stream lasts as long as the others.
    void endAt(GstClockTime runningTime);
    // Ends the stream now, if it has not ended yet.
    void end();
    // No frame is pushed after this returns.
    void close();

private:
    ElementHandle appsrc_;
    std::atomic<bool> paused_{false};
    std::mutex mutex_; // guards the fields below and the pushing
    bool closed_ = false;
    bool ended_ = false;
    GstClockTime endPts_ = GST_CLOCK_TIME_NONE;
    GstClockTime lastPts_ = GST_CLOCK_TIME_NONE;
    std::unique_ptr<GstCaps, GstCapsDeleter> caps_;
};

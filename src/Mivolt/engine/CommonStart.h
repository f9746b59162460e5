#pragma once

#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <vector>

// Makes every stream of a recording begin at the same moment. Each file's timeline starts at
// its first sample, and sources deliver their first samples at different times after the
// pipeline starts playing; so each stream drops what it has before the moment every stream has
// delivered (a stream that has not delivered within a second is not waited for). Files then
// start within a frame of one another, and a moment has the same timestamp in each.
class CommonStart {
public:
    // One call per stream, with a pad its buffers pass (any streaming thread afterwards).
    void attach(GstPad* pad);
    // The running time the files start at, once every stream has delivered.
    GstClockTime startTime();

private:
    struct Stream {
        CommonStart* owner = nullptr;
        GstClockTime first = GST_CLOCK_TIME_NONE;
    };
    static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer stream);
    bool admit(Stream& stream, GstClockTime pts);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Stream>> streams_;
    GstClockTime start_ = GST_CLOCK_TIME_NONE;
};

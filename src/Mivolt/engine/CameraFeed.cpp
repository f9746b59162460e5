#include "engine/CameraFeed.h"

#include <gst/app/gstappsrc.h>

#include <utility>

CameraFeed::CameraFeed(ElementHandle appsrc)
    : appsrc_(std::move(appsrc)) {}

void CameraFeed::setPaused(bool paused) {
    paused_ = paused;
}

void CameraFeed::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

void CameraFeed::endAt(GstClockTime runningTime) {
    std::lock_guard lock(mutex_);
    endPts_ = runningTime;
}

void CameraFeed::end() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (std::exchange(ended_, true))
        return;
    gst_app_src_end_of_stream(GST_APP_SRC(appsrc_.get()));
}

void CameraFeed::push(GstSample* sample) {
    if (paused_)
        return;
    GstBuffer* in = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    if (!in || !caps)
        return;

    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    // The pipeline has a clock only once it plays; before that there is no running time.
    GstClock* clock = gst_element_get_clock(appsrc_.get());
    if (!clock)
        return;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(appsrc_.get());
    if (now < base)
        return;
    const GstClockTime pts = now - base;
    if (GST_CLOCK_TIME_IS_VALID(lastPts_) && pts <= lastPts_)
        return;
    lastPts_ = pts;

    auto* appsrc = GST_APP_SRC(appsrc_.get());
    if (!caps_ || !gst_caps_is_equal(caps_.get(), caps)) {
        caps_.reset(gst_caps_ref(caps));
        gst_app_src_set_caps(appsrc, caps);
    }
    GstBuffer* out = gst_buffer_copy(in); // shares the memory; only the metadata is new
    GST_BUFFER_PTS(out) = pts;
    GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(out) = GST_CLOCK_TIME_NONE;
    gst_app_src_push_buffer(appsrc, out);
    if (GST_CLOCK_TIME_IS_VALID(endPts_) && pts >= endPts_) {
        closed_ = ended_ = true;
        gst_app_src_end_of_stream(appsrc);
    }
}

#include "engine/devices/CameraFeed.h"

#include <gst/app/gstappsrc.h>

#include <utility>

CameraFeed::CameraFeed(ElementHandle appsrc)
    : appsrc_(std::move(appsrc)) {}

void CameraFeed::setBaseTime(GstClockTime base) {
    base_ = base;
}

void CameraFeed::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool CameraFeed::isClosed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

void CameraFeed::push(GstSample* sample, GstClockTime captured) {
    GstBuffer* in = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstClockTime base = base_;
    if (!in || !caps || !GST_CLOCK_TIME_IS_VALID(base) || !GST_CLOCK_TIME_IS_VALID(captured) ||
        captured < base)
        return;
    const GstClockTime pts = captured - base;

    std::lock_guard lock(mutex_);
    if (closed_ || (GST_CLOCK_TIME_IS_VALID(lastPts_) && pts <= lastPts_))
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
}

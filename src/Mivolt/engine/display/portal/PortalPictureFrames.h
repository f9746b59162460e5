#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

// The portal source's frames made of the shared screen's pictures: the first picture's layout at
// even sizes, a picture of another layout (the output's mode changed) scaled into that size.
class PortalPictureFrames {
public:
    enum class Layout { first, other, unknown };

    // The frames' caps for pictures of `pictures`: the same layout at even sizes, any frame rate.
    static GstCaps* framesCaps(const GstVideoInfo& pictures);
    // Whether `picture` has the layout `first` negotiated from the first one; else its own in
    // `info` (from its caps, or its video meta when the caps were not renegotiated), or none that
    // can be read: a buffer too small for the first layout and nothing that says what it holds.
    static Layout layoutOf(const GstVideoInfo& first, GstSample* picture, GstVideoInfo* info);
    // A frame of a picture of the first layout: its own memory when the layout already matches
    // `frames`, else a copy of the even-sized part with the default strides. Null when it cannot
    // be mapped.
    static GstBuffer* copied(const GstVideoInfo& pictures, const GstVideoInfo& frames,
                             GstSample* picture);
    // A picture of layout `in` scaled by `scaler` into a frame of `out`. Null when it cannot be
    // mapped.
    static GstBuffer* scaled(GstVideoConverter* scaler, const GstVideoInfo& in,
                             const GstVideoInfo& out, GstSample* picture);
};

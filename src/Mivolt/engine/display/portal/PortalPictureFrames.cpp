#include "engine/display/portal/PortalPictureFrames.h"

#include <cstring>

GstCaps* PortalPictureFrames::framesCaps(const GstVideoInfo& pictures) {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                               gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&pictures)),
                               "width", G_TYPE_INT, GST_VIDEO_INFO_WIDTH(&pictures) & ~1, "height",
                               G_TYPE_INT, GST_VIDEO_INFO_HEIGHT(&pictures) & ~1,
                               "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "framerate",
                               GST_TYPE_FRACTION_RANGE, 1, 1, 240, 1, nullptr);
}

GstBuffer* PortalPictureFrames::copied(const GstVideoInfo& pictures, const GstVideoInfo& frames,
                                       GstSample* picture) {
    GstBuffer* in = gst_sample_get_buffer(picture);
    GstVideoMeta* meta = gst_buffer_get_video_meta(in);
    bool sameLayout = GST_VIDEO_INFO_WIDTH(&pictures) == GST_VIDEO_INFO_WIDTH(&frames) &&
                      GST_VIDEO_INFO_HEIGHT(&pictures) == GST_VIDEO_INFO_HEIGHT(&frames);
    if (meta)
        for (guint p = 0; p < meta->n_planes; ++p)
            sameLayout = sameLayout && meta->stride[p] == GST_VIDEO_INFO_PLANE_STRIDE(&frames, p) &&
                         meta->offset[p] == GST_VIDEO_INFO_PLANE_OFFSET(&frames, p);
    if (sameLayout)
        return gst_buffer_copy(in);
    GstVideoFrame from, to;
    if (!gst_video_frame_map(&from, &pictures, in, GST_MAP_READ))
        return nullptr;
    GstBuffer* out = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&frames), nullptr);
    if (!gst_video_frame_map(&to, &frames, out, GST_MAP_WRITE)) {
        gst_video_frame_unmap(&from);
        gst_buffer_unref(out);
        return nullptr;
    }
    // Packed RGB: one plane; the rows of the even-sized part.
    const gsize rowBytes = gsize(GST_VIDEO_FRAME_COMP_PSTRIDE(&to, 0)) * GST_VIDEO_FRAME_WIDTH(&to);
    for (int y = 0; y < GST_VIDEO_FRAME_HEIGHT(&to); ++y)
        std::memcpy(static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&to, 0)) +
                        gsize(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&to, 0),
                    static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&from, 0)) +
                        gsize(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&from, 0),
                    rowBytes);
    gst_video_frame_unmap(&to);
    gst_video_frame_unmap(&from);
    return out;
}

PortalPictureFrames::Layout PortalPictureFrames::layoutOf(const GstVideoInfo& firstLayout,
                                                          GstSample* picture, GstVideoInfo* info) {
    GstBuffer* buffer = gst_sample_get_buffer(picture);
    GstCaps* caps = gst_sample_get_caps(picture);
    if (!caps || !gst_video_info_from_caps(info, caps))
        *info = firstLayout;
    if (const GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
        meta && (int(meta->width) != GST_VIDEO_INFO_WIDTH(info) ||
                 int(meta->height) != GST_VIDEO_INFO_HEIGHT(info))) {
        gst_video_info_set_format(info, meta->format, meta->width, meta->height);
        for (guint p = 0; p < meta->n_planes; ++p) {
            GST_VIDEO_INFO_PLANE_STRIDE(info, p) = meta->stride[p];
            GST_VIDEO_INFO_PLANE_OFFSET(info, p) = meta->offset[p];
        }
    }
    const bool isFirst = GST_VIDEO_INFO_WIDTH(info) == GST_VIDEO_INFO_WIDTH(&firstLayout) &&
                         GST_VIDEO_INFO_HEIGHT(info) == GST_VIDEO_INFO_HEIGHT(&firstLayout) &&
                         GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_INFO_FORMAT(&firstLayout);
    // The last plane's rows of this layout must lie inside the buffer.
    const gsize last = GST_VIDEO_INFO_N_PLANES(info) - 1;
    const gsize needed =
        GST_VIDEO_INFO_PLANE_OFFSET(info, last) +
        gsize(GST_VIDEO_INFO_PLANE_STRIDE(info, last)) *
            GST_VIDEO_FORMAT_INFO_SCALE_HEIGHT(info->finfo, last, GST_VIDEO_INFO_HEIGHT(info));
    if (gst_buffer_get_size(buffer) < needed)
        return Layout::unknown;
    return isFirst ? Layout::first : Layout::other;
}

GstBuffer* PortalPictureFrames::scaled(GstVideoConverter* scaler, const GstVideoInfo& in,
                                       const GstVideoInfo& out, GstSample* picture) {
    GstVideoFrame from, to;
    if (!gst_video_frame_map(&from, &in, gst_sample_get_buffer(picture), GST_MAP_READ))
        return nullptr;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&out), nullptr);
    if (!gst_video_frame_map(&to, &out, buffer, GST_MAP_WRITE)) {
        gst_video_frame_unmap(&from);
        gst_buffer_unref(buffer);
        return nullptr;
    }
    gst_video_converter_frame(scaler, &from, &to);
    gst_video_frame_unmap(&to);
    gst_video_frame_unmap(&from);
    return buffer;
}

#include "engine/RgbToNv12.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <cstdint>
#include <initializer_list>

namespace rgbtonv12 {

// BT.709 limited range in fixed point: luma x256 (its sums fit 16 bits, which is what makes
// it fast), chroma x16384; each chroma row of coefficients sums to zero, so greys stay exactly
// neutral. The word layout is B, G, R, x from the lowest byte.
// Built for AVX2 too where the compiler can dispatch on it: the loops are plain so that they
// vectorise.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void convertRows(const unsigned* __restrict top, const unsigned* __restrict bottom,
                 unsigned char* __restrict topLuma, unsigned char* __restrict bottomLuma,
                 unsigned char* __restrict chroma, int pairs) {
    const auto luma = [](uint32_t p) {
        return uint8_t(
            (47 * ((p >> 16) & 255) + 157 * ((p >> 8) & 255) + 16 * (p & 255) + (16 << 8) + 128) >>
            8);
    };
    for (int i = 0; i < 2 * pairs; ++i) {
        topLuma[i] = luma(top[i]);
        bottomLuma[i] = luma(bottom[i]);
    }
    for (int i = 0; i < pairs; ++i) {
        const uint32_t a = top[2 * i], b = top[2 * i + 1], c = bottom[2 * i], d = bottom[2 * i + 1];
        const auto sum = [&](int shift) {
            return int((a >> shift) & 255) + int((b >> shift) & 255) + int((c >> shift) & 255) +
                   int((d >> shift) & 255);
        };
        const int r = sum(16), g = sum(8), bl = sum(0);
        // Sums of four pixels: a shift of 14 + 2, with 128 and a half added.
        chroma[2 * i] = uint8_t((-1649 * r - 5547 * g + 7196 * bl + (128 << 16) + (1 << 15)) >> 16);
        chroma[2 * i + 1] =
            uint8_t((7196 * r - 6536 * g - 660 * bl + (128 << 16) + (1 << 15)) >> 16);
    }
}

} // namespace rgbtonv12

namespace {

struct RgbToNv12 {
    GstVideoFilter parent;
};
struct RgbToNv12Class {
    GstVideoFilterClass parent_class;
};

GType rgbToNv12Type();

GstCaps* transformCaps(GstBaseTransform*, GstPadDirection direction, GstCaps* caps,
                       GstCaps* filter) {
    GstCaps* out = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, i));
        gst_structure_remove_fields(s, "format", "colorimetry", "chroma-site", nullptr);
        if (direction == GST_PAD_SINK) {
            gst_structure_set(s, "format", G_TYPE_STRING, "NV12", "colorimetry", G_TYPE_STRING,
                              "bt709", nullptr);
        } else {
            GValue formats = G_VALUE_INIT, format = G_VALUE_INIT;
            g_value_init(&formats, GST_TYPE_LIST);
            g_value_init(&format, G_TYPE_STRING);
            for (const char* name : {"BGRx", "BGRA"}) {
                g_value_set_static_string(&format, name);
                gst_value_list_append_value(&formats, &format);
            }
            gst_structure_take_value(s, "format", &formats);
            g_value_unset(&format);
        }
        out = gst_caps_merge_structure(out, s);
    }
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, out, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(out);
        out = both;
    }
    return out;
}

gboolean setInfo(GstVideoFilter*, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo* out) {
    // 4:2:0 has no chroma for a lone last row or column; the recorder crops to even sizes.
    return GST_VIDEO_INFO_WIDTH(in) % 2 == 0 && GST_VIDEO_INFO_HEIGHT(in) % 2 == 0 &&
           GST_VIDEO_INFO_WIDTH(in) == GST_VIDEO_INFO_WIDTH(out) &&
           GST_VIDEO_INFO_HEIGHT(in) == GST_VIDEO_INFO_HEIGHT(out);
}

GstFlowReturn transformFrame(GstVideoFilter*, GstVideoFrame* in, GstVideoFrame* out) {
    const int width = GST_VIDEO_FRAME_WIDTH(in);
    const int height = GST_VIDEO_FRAME_HEIGHT(in);
    const auto* src = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(in, 0));
    auto* luma = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
    auto* chroma = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 1));
    const int srcStride = GST_VIDEO_FRAME_PLANE_STRIDE(in, 0);
    const int lumaStride = GST_VIDEO_FRAME_PLANE_STRIDE(out, 0);
    const int chromaStride = GST_VIDEO_FRAME_PLANE_STRIDE(out, 1);
    for (int y = 0; y < height; y += 2)
        rgbtonv12::convertRows(reinterpret_cast<const unsigned*>(src + y * srcStride),
                               reinterpret_cast<const unsigned*>(src + (y + 1) * srcStride),
                               luma + y * lumaStride, luma + (y + 1) * lumaStride,
                               chroma + y / 2 * chromaStride, width / 2);
    return GST_FLOW_OK;
}

void classInit(gpointer klass, gpointer) {
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "BGRx to NV12", "Filter/Converter/Video",
                                          "Converts screen frames for the H.264 encoder", "Mivolt");
    GstCaps* sink = gst_caps_from_string("video/x-raw,format={BGRx,BGRA}");
    GstCaps* src = gst_caps_from_string("video/x-raw,format=NV12,colorimetry=bt709");
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sink));
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, src));
    gst_caps_unref(sink);
    gst_caps_unref(src);
    GST_BASE_TRANSFORM_CLASS(klass)->transform_caps = &transformCaps;
    GST_VIDEO_FILTER_CLASS(klass)->set_info = &setInfo;
    GST_VIDEO_FILTER_CLASS(klass)->transform_frame = &transformFrame;
}

GType rgbToNv12Type() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_VIDEO_FILTER, "MivoltRgbToNv12", sizeof(RgbToNv12Class), &classInit,
        sizeof(RgbToNv12), nullptr, GTypeFlags(0));
    return type;
}

} // namespace

void registerRgbToNv12() {
    static const bool registered =
        gst_element_register(nullptr, "mivoltrgbtonv12", GST_RANK_NONE, rgbToNv12Type());
    (void)registered;
}

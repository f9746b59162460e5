#include "engine/display/RgbToNv12.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>
#include <initializer_list>

namespace rgbtonv12 {

// BT.709 limited range in fixed point: luma x256 (its sums fit 16 bits), chroma x16384; each
// chroma row of coefficients sums to zero, so greys stay exactly neutral. The word layout is
// B, G, R, x from the lowest byte.
void convertRowsPortable(const unsigned* __restrict top, const unsigned* __restrict bottom,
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

#if defined(__GNUC__) && defined(__x86_64__)
namespace {

#define MIVOLT_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Luma of 8 pixels (their words, the first two and the last two of each 128-bit lane in `lo`
// and `hi`), in pixel order as 32-bit lanes.
MIVOLT_AVX2 __m256i luma8(__m256i lo, __m256i hi) {
    const __m256i coef =
        _mm256_setr_epi16(16, 157, 47, 0, 16, 157, 47, 0, 16, 157, 47, 0, 16, 157, 47, 0);
    const __m256i sums =
        _mm256_hadd_epi32(_mm256_madd_epi16(lo, coef), _mm256_madd_epi16(hi, coef));
    return _mm256_srli_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32((16 << 8) + 128)), 8);
}

// U and V of the four 2x2 blocks of 8 pixels, from the words of both rows added up, as
// U0 V0 U1 V1 | U2 V2 U3 V3 in 32-bit lanes.
MIVOLT_AVX2 __m256i chroma8(__m256i lo, __m256i hi) {
    const __m256i u = _mm256_setr_epi16(7196, -5547, -1649, 0, 7196, -5547, -1649, 0, 7196, -5547,
                                        -1649, 0, 7196, -5547, -1649, 0);
    const __m256i v = _mm256_setr_epi16(-660, -6536, 7196, 0, -660, -6536, 7196, 0, -660, -6536,
                                        7196, 0, -660, -6536, 7196, 0);
    const __m256i uv0 = _mm256_hadd_epi32(_mm256_madd_epi16(lo, u), _mm256_madd_epi16(lo, v));
    const __m256i uv1 = _mm256_hadd_epi32(_mm256_madd_epi16(hi, u), _mm256_madd_epi16(hi, v));
    const __m256i sums = _mm256_hadd_epi32(uv0, uv1);
    return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32((128 << 16) + (1 << 15))),
                             16);
}

// The same sums as the plain loop, 16 pixels of both rows at a time: pixels widened to 16-bit
// words and multiplied with pmaddwd, two products summed per 32-bit lane. What the compiler
// made of the plain loop used 32-bit multiplies (vpmulld) at several times the cost. Returns
// the pairs done; the caller does the rest.
__attribute__((target("avx2"))) int convertRowsAvx2(const unsigned* top, const unsigned* bottom,
                                                    unsigned char* topLuma,
                                                    unsigned char* bottomLuma,
                                                    unsigned char* chroma, int pairs) {
    const __m256i zero = _mm256_setzero_si256();
    int done = 0;
    for (; done + 8 <= pairs; done += 8) {
        const int p = 2 * done;
        __m256i yTop[2], yBottom[2], c[2];
        for (int half = 0; half < 2; ++half) {
            const __m256i t =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + p + 8 * half));
            const __m256i b =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + p + 8 * half));
            const __m256i tLo = _mm256_unpacklo_epi8(t, zero), tHi = _mm256_unpackhi_epi8(t, zero);
            const __m256i bLo = _mm256_unpacklo_epi8(b, zero), bHi = _mm256_unpackhi_epi8(b, zero);
            yTop[half] = luma8(tLo, tHi);
            yBottom[half] = luma8(bLo, bHi);
            c[half] = chroma8(_mm256_add_epi16(tLo, bLo), _mm256_add_epi16(tHi, bHi));
        }
        // Packing works per 128-bit lane; the permutes put the lanes back in pixel order.
        const __m256i topWords =
            _mm256_permute4x64_epi64(_mm256_packus_epi32(yTop[0], yTop[1]), 0xd8);
        const __m256i bottomWords =
            _mm256_permute4x64_epi64(_mm256_packus_epi32(yBottom[0], yBottom[1]), 0xd8);
        const __m256i lumaBytes =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(topWords, bottomWords), 0xd8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(topLuma + p),
                         _mm256_castsi256_si128(lumaBytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bottomLuma + p),
                         _mm256_extracti128_si256(lumaBytes, 1));
        const __m256i chromaWords = _mm256_permute4x64_epi64(_mm256_packs_epi32(c[0], c[1]), 0xd8);
        const __m256i chromaBytes =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(chromaWords, chromaWords), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + p),
                         _mm256_castsi256_si128(chromaBytes));
    }
    return done;
}

#undef MIVOLT_AVX2

} // namespace
#endif

void convertRows(const unsigned* top, const unsigned* bottom, unsigned char* topLuma,
                 unsigned char* bottomLuma, unsigned char* chroma, int pairs) {
    int done = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        done = convertRowsAvx2(top, bottom, topLuma, bottomLuma, chroma, pairs);
#endif
    convertRowsPortable(top + 2 * done, bottom + 2 * done, topLuma + 2 * done,
                        bottomLuma + 2 * done, chroma + 2 * done, pairs - done);
}

} // namespace rgbtonv12

namespace {

struct RgbToNv12 {
    GstVideoFilter parent;
};
struct RgbToNv12Class {
    GstVideoFilterClass parent_class;
};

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

} // namespace

GType rgbToNv12Type() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_VIDEO_FILTER, "MivoltRgbToNv12", sizeof(RgbToNv12Class), &classInit,
        sizeof(RgbToNv12), nullptr, GTypeFlags(0));
    return type;
}

// The display's BGRx to NV12 conversion against the BT.709 formulas and against videoconvert
// doing the same job, on frames of flat 2x2 blocks with videoconvert picking, not filtering,
// chroma: there all three must agree, videoconvert within its own 8-bit rounding.
#include "engine/display/DisplayElements.h"
#include "engine/display/RgbToNv12.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Width 50: NV12 rows are padded to 52, so a wrong stride shows.
constexpr int width = 50;
constexpr int height = 6;

struct Nv12 {
    std::vector<uint8_t> luma, chroma; // unpadded
};

std::vector<uint32_t> blockFrame(std::mt19937& random) {
    std::vector<uint32_t> frame(width * height);
    for (int by = 0; by < height; by += 2)
        for (int bx = 0; bx < width; bx += 2) {
            // Extremes often, anything else too.
            const auto channel = [&] {
                const uint32_t v = random() % 260;
                return v >= 256 ? (v % 2 ? 255u : 0u) : v;
            };
            const uint32_t pixel = channel() | channel() << 8 | channel() << 16 | 0xffu << 24;
            for (int y = by; y < by + 2; ++y)
                for (int x = bx; x < bx + 2; ++x)
                    frame[y * width + x] = pixel;
        }
    return frame;
}

Nv12 convert(const std::string& converter, const std::vector<uint32_t>& frame) {
    const std::string description =
        "appsrc name=in format=time caps=video/x-raw,format=BGRx,width=" + std::to_string(width) +
        ",height=" + std::to_string(height) + ",framerate=30/1 ! " + converter +
        " ! video/x-raw,format=NV12,colorimetry=bt709 ! appsink name=out sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error)
        g_error_free(error);
    if (!pipeline)
        return {};
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const gsize bytes = frame.size() * sizeof(uint32_t);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, frame.data(), bytes);
    GST_BUFFER_PTS(buffer) = 0;
    gst_app_src_push_buffer(GST_APP_SRC(in), buffer);
    gst_app_src_end_of_stream(GST_APP_SRC(in));

    Nv12 result;
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 5 * GST_SECOND)) {
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
        GstVideoFrame mapped;
        if (gst_video_frame_map(&mapped, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            for (int plane = 0; plane < 2; ++plane) {
                const auto* data =
                    static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, plane));
                const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, plane);
                auto& target = plane == 0 ? result.luma : result.chroma;
                for (int y = 0; y < (plane == 0 ? height : height / 2); ++y)
                    target.insert(target.end(), data + y * stride, data + y * stride + width);
            }
            gst_video_frame_unmap(&mapped);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    return result;
}

int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int most = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// BT.709, limited range, in floating point.
Nv12 exact(const std::vector<uint32_t>& frame) {
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    Nv12 out;
    const auto channels = [](uint32_t p, double& r, double& g, double& b) {
        r = ((p >> 16) & 255) / 255.0;
        g = ((p >> 8) & 255) / 255.0;
        b = (p & 255) / 255.0;
    };
    for (uint32_t p : frame) {
        double r, g, b;
        channels(p, r, g, b);
        out.luma.push_back(uint8_t(std::lround(16 + 219 * (kr * r + kg * g + kb * b))));
    }
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) {
            double r, g, b;
            channels(frame[y * width + x], r, g, b);
            const double luma = kr * r + kg * g + kb * b;
            out.chroma.push_back(uint8_t(std::lround(128 + 224 * (b - luma) / (2 * (1 - kb)))));
            out.chroma.push_back(uint8_t(std::lround(128 + 224 * (r - luma) / (2 * (1 - kr)))));
        }
    return out;
}

TEST(RecorderDisplayConversionTest, matchesTheFormulasAndVideoconvert) {
    gst_init(nullptr, nullptr);
    registerDisplayElements();
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const auto frame = blockFrame(random);
        const Nv12 ours = convert("mivoltrgbtonv12", frame);
        const Nv12 reference = convert("videoconvert chroma-mode=none", frame);
        ASSERT_EQ(ours.luma.size(), size_t(width * height));
        ASSERT_EQ(ours.chroma.size(), size_t(width * height / 2));
        ASSERT_EQ(reference.luma.size(), ours.luma.size());
        ASSERT_EQ(reference.chroma.size(), ours.chroma.size());
        const Nv12 formulas = exact(frame);
        EXPECT_LE(maxDifference(ours.luma, formulas.luma), 1) << "round " << round;
        EXPECT_LE(maxDifference(ours.chroma, formulas.chroma), 1) << "round " << round;
        EXPECT_LE(maxDifference(ours.luma, reference.luma), 1) << "round " << round;
        EXPECT_LE(maxDifference(ours.chroma, reference.chroma), 2) << "round " << round;
    }
}

TEST(RecorderDisplayConversionTest, blackWhiteAndGreyAreExactAndNeutral) {
    std::vector<unsigned> row(8);
    for (unsigned v : {0u, 128u, 255u}) {
        std::fill(row.begin(), row.end(), v | v << 8 | v << 16);
        std::vector<unsigned char> top(8), bottom(8), chroma(8);
        rgbtonv12::convertRows(row.data(), row.data(), top.data(), bottom.data(), chroma.data(), 4);
        const int expected = 16 + (v * 219 + 127) / 255;
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(top[i], expected) << v;
            EXPECT_EQ(bottom[i], expected) << v;
            EXPECT_EQ(chroma[i], 128) << v;
        }
    }
}

// The vectorised rows against the plain loop, bit for bit, at lengths around its 16 pixels.
TEST(RecorderDisplayConversionTest, vectorisedRowsMatchThePlainLoop) {
    std::mt19937 random(7);
    for (int pairs : {1, 7, 8, 9, 15, 16, 17, 25, 960, 1920}) {
        std::vector<unsigned> top(2 * pairs), bottom(2 * pairs);
        for (unsigned& p : top)
            p = random();
        for (unsigned& p : bottom)
            p = random();
        top[0] = bottom[1] = 0xffffffffu;
        top[1] = bottom[0] = 0;
        std::vector<unsigned char> t1(2 * pairs), b1(2 * pairs), c1(2 * pairs);
        std::vector<unsigned char> t2(2 * pairs), b2(2 * pairs), c2(2 * pairs);
        rgbtonv12::convertRows(top.data(), bottom.data(), t1.data(), b1.data(), c1.data(), pairs);
        rgbtonv12::convertRowsPortable(top.data(), bottom.data(), t2.data(), b2.data(), c2.data(),
                                       pairs);
        EXPECT_EQ(t1, t2) << pairs;
        EXPECT_EQ(b1, b2) << pairs;
        EXPECT_EQ(c1, c2) << pairs;
    }
}

} // namespace

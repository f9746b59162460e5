#include "engine/recorder/EncoderProfile.h"

#include <algorithm>
#include <limits>
#include <sched.h>

namespace {

constexpr int anySize = std::numeric_limits<int>::max();

// Rows by size, smallest first; the last row takes every larger picture. Measured with
// bench/quality against the screen's own frames (a page of text and colour scrolled sideways,
// the whole screen changing every frame, shown at 1:1): quantizer 23 holds SSIM 0.998 at every
// size, as ffmpeg's default CRF 23 does; only film grain, which no quantizer compresses, stays
// under 0.98. Ultrafast is the preset that two cores keep up with at 3840x2160 (about 24 ms a
// frame there); a slower preset buys a smaller file at a cost in CPU that the larger sizes
// cannot pay. Zero latency: no look-ahead and no frame reordering, so a frame is in the file one
// frame time after its capture, and the threads work on slices of one frame (sliced threads)
// instead of on frames in flight, which would hold several 4K frames each. The cap only bounds
// bursts: at 1080p 60 Mbit/s, nearly four times the 16 Mbit/s the scrolled page takes.
constexpr EncoderProfile displayRows[] = {
    {"display-1080p", 1920 * 1200, "qual", 23, "ultrafast", "zerolatency", 15, 60000, 1000, 0, 2},
    {"display-1440p", 2560 * 1600, "qual", 23, "ultrafast", "zerolatency", 15, 100000, 1000, 0, 3},
    {"display-2160p", anySize, "qual", 23, "ultrafast", "zerolatency", 15, 160000, 1000, 0, 4},
};

// The camera: the same quality; its picture is small, so one thread keeps up.
constexpr EncoderProfile cameraRows[] = {
    {"camera-720p", 1280 * 720, "qual", 23, "ultrafast", "zerolatency", 15, 8000, 1000, 1, 1},
    {"camera-1080p", anySize, "qual", 23, "ultrafast", "zerolatency", 15, 16000, 1000, 1, 1},
};

template <size_t N>
const EncoderProfile& pick(const EncoderProfile (&rows)[N], int width, int height) {
    const long long pixels = (long long)std::max(width, 0) * std::max(height, 0);
    for (const EncoderProfile& row : rows)
        if (pixels <= row.maxPixels)
            return row;
    return rows[N - 1];
}

} // namespace

const EncoderProfile& EncoderProfile::forDisplay(int width, int height) {
    return pick(displayRows, width, height);
}

const EncoderProfile& EncoderProfile::forCamera(int width, int height) {
    return pick(cameraRows, width, height);
}

int EncoderProfile::encoderThreads() const {
    if (threads > 0)
        return threads;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cores, 1, maxThreads);
}

void EncoderProfile::apply(GstElement* x264enc, bool allowFrameReordering) const {
    gst_util_set_object_arg(G_OBJECT(x264enc), "pass", rateControl);
    gst_util_set_object_arg(G_OBJECT(x264enc), "speed-preset", preset);
    gst_util_set_object_arg(G_OBJECT(x264enc), "tune", tune);
    // With "qual" the bitrate is the cap of the buffer (x264's VBV); with "cbr" the rate itself.
    g_object_set(x264enc, "quantizer", guint(quantizer), "bitrate", guint(maxBitrateKbps),
                 "vbv-buf-capacity", guint(bufferMs), "key-int-max", guint(keyFrameFrames),
                 "threads", guint(encoderThreads()), nullptr);
    if (!allowFrameReordering)
        g_object_set(x264enc, "bframes", 0u, nullptr);
}

QJsonObject EncoderProfile::toJson() const {
    return QJsonObject{{"profile", name},
                       {"encoder", "x264"},
                       {"rateControl", rateControl},
                       {"quantizer", quantizer},
                       {"preset", preset},
                       {"tune", tune},
                       {"keyFrameInterval", keyFrameFrames},
                       {"maxBitrateKbps", maxBitrateKbps},
                       {"bufferMs", bufferMs},
                       {"threads", encoderThreads()}};
}

// A microphone's samples put on the recording's timeline: each sample lands where its capture
// time says, although single capture times are off (read late) and the source's own rate is not
// its nominal one.
#include "engine/timing/StreamTiming.h"
#include "engine/timing/RecordingTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int rate = 48000;
constexpr GstClockTime ms = GST_MSECOND;

// Pushes interleaved F32 stereo buffers through a pad with the stream's timing probe and keeps
// what comes out: each input sample carries its own number (plus one; silence is 0).
class AudioStream {
public:
    AudioStream() {
        gst_init(nullptr, nullptr);
        src_ = gst_pad_new("src", GST_PAD_SRC);
        sink_ = gst_pad_new("sink", GST_PAD_SINK);
        gst_pad_set_element_private(sink_, this);
        gst_pad_set_chain_function(sink_, [](GstPad* pad, GstObject*, GstBuffer* buffer) {
            static_cast<AudioStream*>(gst_pad_get_element_private(pad))->received(buffer);
            return GST_FLOW_OK;
        });
        gst_pad_set_active(src_, TRUE);
        gst_pad_set_active(sink_, TRUE);
        gst_pad_link(src_, sink_);
        gst_pad_push_event(src_, gst_event_new_stream_start("microphone"));
        GstCaps* caps = gst_caps_from_string(
            "audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2");
        gst_pad_push_event(src_, gst_event_new_caps(caps));
        gst_caps_unref(caps);
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(src_, gst_event_new_segment(&segment));
        timing_.attach(src_);
    }
    ~AudioStream() {
        gst_pad_set_active(src_, FALSE);
        gst_pad_set_active(sink_, FALSE);
        gst_object_unref(src_);
        gst_object_unref(sink_);
    }

    // `frames` samples from sample number `first` on, stamped `captured`.
    void push(guint64 first, guint64 frames, GstClockTime captured) {
        std::vector<float> data(frames * 2);
        for (guint64 i = 0; i < frames; ++i)
            data[2 * i] = data[2 * i + 1] = float(first + i + 1);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, data.size() * sizeof(float), nullptr);
        gst_buffer_fill(buffer, 0, data.data(), data.size() * sizeof(float));
        GST_BUFFER_PTS(buffer) = captured;
        gst_pad_push(src_, buffer);
    }

    RecordingTimeline timeline{1, nullptr};
    // Per output position (in samples from the timeline's 0): the input sample's number + 1.
    std::vector<float> out;
    GstClockTime firstOut = GST_CLOCK_TIME_NONE;

private:
    void received(GstBuffer* buffer) {
        if (!GST_CLOCK_TIME_IS_VALID(firstOut))
            firstOut = GST_BUFFER_PTS(buffer);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        const auto* samples = reinterpret_cast<const float*>(map.data);
        for (gsize i = 0; i < map.size / sizeof(float); i += 2)
            out.push_back(samples[i]);
        gst_buffer_unmap(buffer, &map);
        gst_buffer_unref(buffer);
    }

    StreamTiming timing_{timeline, 0, StreamTiming::Kind::audio};
    GstPad* src_ = nullptr;
    GstPad* sink_ = nullptr;
};

// How far (ms) the output sample at `position` is from where its capture time puts it, for a
// source whose sample n was captured at `captureOf(n)`.
template <typename CaptureOf>
double misplacement(const AudioStream& s, size_t position, CaptureOf captureOf) {
    const float number = s.out.at(position);
    EXPECT_GT(number, 0) << "silence at " << position;
    const double captured = captureOf(guint64(number - 1));
    const double placed = double(*s.timeline.start()) / GST_SECOND +
                          double(s.firstOut) / GST_SECOND + double(position) / rate;
    return (placed - captured) * 1000;
}

TEST(StreamTimingTest, SamplesLandAtTheirCaptureTimes) {
    constexpr GstClockTime start = 1000 * ms;
    constexpr guint64 frames = 480; // 10 ms buffers
    const struct {
        const char* name;
        double ratio;           // the source's real rate / its nominal rate
        GstClockTime firstLate; // the first buffer read this late
        guint64 breakAfter;     // buffers, then a break in the samples (0: none)
        int breakMs;            // lost audio (> 0), or samples ahead of their capture times (< 0)
    } cases[] = {
        {"the first buffer read late", 1.0, 9 * ms, 0, 0},
        {"a source 700 ppm fast", 1.0007, 0, 0, 0},
        {"a source 700 ppm slow", 0.9993, 0, 0, 0},
        {"100 ms lost in an overrun", 1.0, 0, 500, 100},
        // After a stall of the process the audio server delivers what it held: the samples
        // run ahead of their capture times, by more than a buffer holds.
        {"samples 100 ms ahead after a stall", 1.0, 0, 500, -100},
        // Offsets under a jump's size: closed at once too, not at a sample a buffer.
        {"samples 30 ms ahead", 1.0, 0, 500, -30},
        {"samples 20 ms behind", 1.0, 0, 500, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStream s;
        const double shift = c.breakMs / 1000.0;
        // Sample n's real capture time, in seconds.
        auto captureOf = [&](guint64 n) {
            const double after = c.breakAfter && n >= c.breakAfter * frames ? shift : 0;
            return double(start) / GST_SECOND + double(n) / (rate * c.ratio) + after;
        };
        guint64 n = 0;
        for (int b = 0; b < 2000; ++b, n += frames) {
            const GstClockTime late = b == 0 ? c.firstLate : 0;
            s.push(n, frames, GstClockTime(captureOf(n) * GST_SECOND) + late);
        }
        ASSERT_TRUE(s.timeline.start());
        ASSERT_GT(s.out.size(), size_t(rate));
        EXPECT_NEAR(misplacement(s, 0, captureOf), 0, 1.0) << "at the start";
        if (c.breakAfter) {
            // Half a second after the break, in output samples.
            const size_t after = size_t(double(c.breakAfter * frames) + (shift + 0.5) * rate);
            EXPECT_NEAR(misplacement(s, after, captureOf), 0, 1.0) << "after the break";
        }
        // A drift is worked off by a sample a buffer once its smoothed measure exceeds 2 ms; the
        // smoothing (a time constant of 2 s) lags 1.4 ms behind a 700 ppm drift.
        EXPECT_NEAR(misplacement(s, s.out.size() - 1, captureOf), 0, 3.5) << "at the end";
    }
}

} // namespace

// The timeline every stream of a recording is cut to: where the common start falls, and what of
// a buffer's capture interval is kept and where it lands, around pauses and the end.
#include "engine/timing/RecordingTimeline.h"

#include <gtest/gtest.h>

namespace {

constexpr GstClockTime ms = GST_MSECOND;

TEST(RecordingTimelineTest, StartsAtTheLatestFirstCaptureOfTheStreamsThatCameInTime) {
    const struct {
        const char* name;
        std::vector<size_t> notWaited; // streams that hold what they captured (audio)
        std::vector<std::pair<size_t, GstClockTime>> captures; // stream, capture time
        std::optional<GstClockTime> start;
    } cases[] = {
        {"every stream delivered", {}, {{0, 100 * ms}, {1, 130 * ms}, {2, 120 * ms}}, 130 * ms},
        {"one stream still missing",
         {},
         {{0, 100 * ms}, {1, 130 * ms}, {0, 900 * ms}},
         std::nullopt},
        // The streams that waited a whole second kept nothing of it: they start at its end
        // rather than with a second of nothing, and the third starts later on the same
        // timeline (its file says so with an edit list).
        {"a second without the third",
         {},
         {{0, 100 * ms}, {1, 130 * ms}, {0, 1100 * ms}},
         1100 * ms},
        {"an outlier", {}, {{0, 100 * ms}, {1, 120 * ms}, {2, 1150 * ms}}, 1150 * ms},
        // A microphone is not waited for: the pictures start when they are there.
        {"a slow microphone", {2}, {{0, 100 * ms}, {1, 130 * ms}}, 130 * ms},
        {"a microphone before the pictures",
         {2},
         {{2, 40 * ms}, {0, 100 * ms}, {1, 130 * ms}},
         130 * ms},
        {"a microphone before a slow camera", {2}, {{2, 40 * ms}, {0, 100 * ms}}, std::nullopt},
        {"a microphone alone", {0, 1, 2}, {{1, 40 * ms}, {1, 50 * ms}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int started = 0;
        RecordingTimeline timeline(3, [&] { ++started; });
        for (size_t stream : c.notWaited)
            timeline.notWaitedFor(stream);
        for (auto [stream, t] : c.captures)
            timeline.sawCapture(stream, t);
        EXPECT_EQ(timeline.start(), c.start);
        EXPECT_EQ(started, c.start ? 1 : 0);
    }
    // One microphone and nothing else: it starts the recording by itself.
    RecordingTimeline alone(1, nullptr);
    alone.notWaitedFor(0);
    alone.sawCapture(0, 40 * ms);
    EXPECT_EQ(alone.start(), 40 * ms);
}

TEST(RecordingTimelineTest, PausesAreCutOutOfEveryStreamAndTheEndClosesIt) {
    RecordingTimeline timeline(1, nullptr);
    timeline.sawCapture(0, 1000 * ms); // the start
    timeline.pause(3000 * ms);
    timeline.resume(5000 * ms);
    EXPECT_EQ(timeline.position(2999 * ms), 1999 * ms);
    EXPECT_EQ(timeline.position(4000 * ms), std::nullopt);
    EXPECT_EQ(timeline.position(5000 * ms), 2000 * ms);
    EXPECT_EQ(timeline.length(5500 * ms), 2500 * ms);

    // An audio buffer over the resume keeps its part after it, right after what came before.
    auto spans = timeline.recorded(4990 * ms, 5010 * ms);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].captureFrom, 5000 * ms);
    EXPECT_EQ(spans[0].captureTo, 5010 * ms);
    EXPECT_EQ(spans[0].at, 2000 * ms);

    // A short pause inside one buffer: both parts, back to back on the timeline.
    timeline.pause(6000 * ms);
    timeline.resume(6004 * ms);
    spans = timeline.recorded(5995 * ms, 6010 * ms);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].captureTo - spans[0].captureFrom, 5 * ms);
    EXPECT_EQ(spans[1].captureFrom, 6004 * ms);
    EXPECT_EQ(spans[1].at, spans[0].at + 5 * ms);

    // Stopped while paused: the end is the pause, and nothing after it is recorded.
    timeline.pause(7000 * ms);
    timeline.end(9000 * ms);
    EXPECT_EQ(timeline.length(9500 * ms), 3996 * ms);
    EXPECT_TRUE(timeline.recorded(8000 * ms, 9500 * ms).empty());
    EXPECT_TRUE(timeline.isEndedAt(9000 * ms));
    EXPECT_FALSE(timeline.isEndedAt(8999 * ms));
}

TEST(RecordingTimelineTest, NothingIsRecordedBeforeTheStart) {
    RecordingTimeline timeline(2, nullptr);
    timeline.sawCapture(0, 100 * ms);
    EXPECT_TRUE(timeline.recorded(100 * ms, 110 * ms).empty());
    EXPECT_EQ(timeline.length(500 * ms), 0u);
    timeline.sawCapture(1, 200 * ms);
    const auto spans = timeline.recorded(190 * ms, 210 * ms);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].captureFrom, 200 * ms);
    EXPECT_EQ(spans[0].at, 0u);
}

} // namespace

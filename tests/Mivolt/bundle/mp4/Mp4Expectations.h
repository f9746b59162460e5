#pragma once

#include "MediaProbe.h"
#include "Mp4Decoding.h"

#include <gtest/gtest.h>

#include <string>

struct Mp4Expectations {
    enum class Layout { fragmented, final };

    // What both demuxers must make of a file: ffmpeg reads it without a word, ffprobe and
    // GStreamer decode exactly the expected frames (0: the file has no such track).
    static void decodes(const std::string& path, size_t videoFrames, size_t audioFrames,
                        Layout layout) {
        SCOPED_TRACE(path);
        const auto ffmpeg = Mp4Decoding::ffmpeg(path);
        EXPECT_TRUE(ffmpeg.ok);
        EXPECT_EQ(ffmpeg.errors, "");
        const auto probe = MediaProbe::of(QString::fromStdString(path));
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->stream("video") != nullptr, videoFrames > 0);
        EXPECT_EQ(probe->stream("audio") != nullptr, audioFrames > 0);
        if (videoFrames && probe->stream("video")) {
            EXPECT_EQ(size_t(probe->stream("video")->frames), videoFrames);
        }
        // In a final file ffmpeg drops the priming frame the edit list cuts; in a fragmented
        // one it keeps it, placed before 0.
        if (audioFrames && probe->stream("audio")) {
            EXPECT_EQ(size_t(probe->stream("audio")->frames),
                      layout == Layout::final ? audioFrames - 1 : audioFrames);
        }
        const auto gst = Mp4Decoding::gstreamer(path, videoFrames > 0, audioFrames > 0);
        EXPECT_TRUE(gst.ok) << gst.error;
        EXPECT_EQ(size_t(gst.videoFrames), videoFrames);
        // avdec_aac leaves out the priming frame the edit list cuts
        if (audioFrames) {
            EXPECT_EQ(gst.audioSamples, int64_t(audioFrames - 1) * 1024);
        }
    }
};

#pragma once

#include "engine/bundle/mp4/Mp4TrackFormat.h"

#include <cstdint>
#include <string>
#include <vector>

// A stream encoded by a real GStreamer chain (x264enc ! h264parse, avenc_aac ! aacparse), sample
// by sample as an appsink hands it to the recorder.
struct EncodedStream {
    struct Sample {
        int64_t pts = 0;
        int64_t dts = 0;
        bool keyframe = false;
        std::vector<uint8_t> data;
    };
    Mp4TrackFormat format;
    std::vector<Sample> samples;

    // `frames` of 320x240 at 30 fps, a keyframe every 15 frames (0.5 s), with up to `bFrames`
    // B-frames between references.
    static EncodedStream video(int frames, int bFrames = 0);
    // `seconds` of 48 kHz mono AAC from audiotestsrc with the given properties, e.g. "wave=silence"
    // or "wave=ticks tick-interval=500000000 freq=2000".
    static EncodedStream audio(double seconds, const std::string& sourceProperties);
    // The same source's PCM before encoding: mono 32-bit float at 48 kHz.
    static std::vector<float> pcm(double seconds, const std::string& sourceProperties);
};

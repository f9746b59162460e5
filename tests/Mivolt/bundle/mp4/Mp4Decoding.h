#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Decodes an MP4 file with each of the two demuxers players use here: ffmpeg's and GStreamer's
// qtdemux.
struct Mp4Decoding {
    // `ffmpeg -v error -i F -f null -`: what it printed (empty when it read the file cleanly) and
    // whether it exited with 0.
    struct Ffmpeg {
        bool ok = false;
        std::string errors;
    };
    static Ffmpeg ffmpeg(const std::string& path);

    // filesrc ! qtdemux, each stream through decodebin into a fakesink.
    struct Gstreamer {
        bool ok = false; // reached the end without an error
        std::string error;
        int videoFrames = 0;
        int64_t audioSamples = 0; // decoded PCM frames
        int64_t videoEndNs = 0;   // end of the last decoded frame
    };
    static Gstreamer gstreamer(const std::string& path, bool video, bool audio);

    // The first audio stream decoded by ffmpeg to mono 32-bit float PCM at 48 kHz.
    static std::vector<float> ffmpegAudio(const std::string& path);
};

#pragma once

#include "EncodedStream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FragmentedMp4Writer;

// Writes recordings from encoded streams and takes their files apart, for the container's tests.
struct Mp4TestRecording {
    // The streams the tests record, encoded once: 3 s of camera and of two microphones.
    struct Encoded {
        EncodedStream video = EncodedStream::video(90);
        // Frames reordered: the first is shown 2 frames after it is decoded.
        EncodedStream reordered = EncodedStream::video(90, 2);
        // A short 2 kHz tick every half second.
        EncodedStream ticks = EncodedStream::audio(3, ticksSource);
        // A silent microphone: every AAC frame of the same size.
        EncodedStream silence = EncodedStream::audio(3, "wave=silence");
    };
    static const Encoded& encoded();
    static constexpr const char* ticksSource = "wave=ticks tick-interval=500000000 freq=2000";

    struct Streams {
        const EncodedStream* video = nullptr;
        const EncodedStream* audio = nullptr;
        int64_t videoStartNs = 0;    // where the video starts on the timeline (audio starts at 0)
        bool irregularVideo = false; // frame times jitter by up to +/-12 ms, as arrival stamps do
        int64_t audioLatencyNs = 0;  // how much later than the video the audio reaches the writer
    };
    struct Written {
        bool finished = false;
        size_t videoSamples = 0;
        size_t audioSamples = 0;
        int64_t endNs = 0;
    };
    // Feeds every sample in decode-time order, as the streaming threads would, and finishes the
    // file with the end of the recording. `setUp` runs on the writer before the first sample.
    static Written write(int dirfd, const std::string& name, const Streams& streams,
                         const std::function<void(FragmentedMp4Writer&)>& setUp = {});

    // One moof+mdat of a fragmented file as written (byte range, and samples per track id).
    struct Fragment {
        uint64_t offset = 0;
        uint64_t end = 0;
        size_t videoSamples = 0;
        size_t audioSamples = 0;
    };
    // Tracks as write() makes them: the video first, when there is one.
    static std::vector<Fragment> fragments(const std::string& path, bool hasVideo);
    // The samples of the first `count` fragments.
    static Fragment samplesIn(const std::vector<Fragment>& fragments, size_t count);

    static std::vector<uint8_t> read(const std::string& path);
    static void save(const std::string& path, const std::vector<uint8_t>& bytes);
    // Writes the recording in a child process that dies the moment its file reaches `length`
    // bytes (the file-size limit with SIGXFSZ's default action: killed in the middle of a write,
    // nothing cleaned up). False when the child did not die that way.
    static bool writeKilledAt(int dirfd, const std::string& name, const Streams& streams,
                              uint64_t length);
};

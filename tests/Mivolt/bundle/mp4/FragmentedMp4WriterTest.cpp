#include "engine/bundle/mp4/FragmentedMp4Writer.h"
#include "Mp4Expectations.h"
#include "Mp4TestRecording.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <span>
#include <thread>

// Files as written, and the same files as a kill at any moment after the first fragment leaves
// them: both demuxers open them and decode every sample of every whole fragment, and a fragment
// holds well under a second.
TEST(FragmentedMp4Writer, KilledFileDecodesToItsLastWholeFragment) {
    const auto& e = Mp4TestRecording::encoded();
    struct Case {
        const char* name;
        Mp4TestRecording::Streams streams;
        size_t mostFramesInAFragment; // 15 = 0.5 s
    };
    const Case cases[] = {
        {"camera and silent microphone", {&e.video, &e.silence, 40'000'000}, 15},
        {"camera with irregular frame times", {&e.video, &e.ticks, 40'000'000, true}, 15},
        {"display", {&e.video, nullptr, 0}, 15},
        {"microphone alone", {nullptr, &e.ticks, 0}, 0},
        // Audio reaching the writer 0.7 s after the video, as a slow-starting source does: the
        // first fragment waits for it and is a second long.
        {"microphone slow to deliver", {&e.video, &e.ticks, 0, false, 700'000'000}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const auto written = Mp4TestRecording::write(dir.fd(), "f.mp4", c.streams);
        ASSERT_TRUE(written.finished);
        const auto fragments = Mp4TestRecording::fragments(dir.path("f.mp4"), c.streams.video);
        ASSERT_GE(fragments.size(), 5u);
        const auto all = Mp4TestRecording::samplesIn(fragments, fragments.size());
        EXPECT_EQ(all.videoSamples, written.videoSamples);
        EXPECT_EQ(all.audioSamples, written.audioSamples);
        // What a kill can cost; the last fragment, written by finish(), takes all that is left.
        for (const auto& f : std::span(fragments).first(fragments.size() - 1)) {
            EXPECT_LE(f.videoSamples, c.mostFramesInAFragment);
            EXPECT_LE(f.audioSamples, 48u); // a second of 48 kHz
        }
        Mp4Expectations::decodes(dir.path("f.mp4"), all.videoSamples, all.audioSamples,
                                 Mp4Expectations::Layout::fragmented);

        // The first fragment goes out with the first picture: a kill right after it leaves a
        // file that plays.
        if (c.mostFramesInAFragment == 15) {
            EXPECT_EQ(fragments[0].videoSamples, 1u);
            ASSERT_TRUE(Mp4TestRecording::writeKilledAt(dir.fd(), "killed-first.mp4", c.streams,
                                                        fragments[1].offset));
            const auto kept = Mp4TestRecording::samplesIn(fragments, 1);
            Mp4Expectations::decodes(dir.path("killed-first.mp4"), kept.videoSamples,
                                     kept.audioSamples, Mp4Expectations::Layout::fragmented);
        }

        const auto& third = fragments[2];
        const uint64_t cuts[] = {
            third.offset,                               // between two fragments
            third.offset + 6,                           // in the moof's header
            third.offset + 40,                          // in the moof
            third.end - (third.end - third.offset) / 2, // in the mdat
            third.end - 1,                              // all but the last byte
        };
        for (uint64_t cut : cuts) {
            SCOPED_TRACE("killed at " + std::to_string(cut));
            const std::string name = "killed-" + std::to_string(cut) + ".mp4";
            ASSERT_TRUE(Mp4TestRecording::writeKilledAt(dir.fd(), name, c.streams, cut));
            ASSERT_EQ(std::filesystem::file_size(dir.path(name)), cut);
            const auto kept = Mp4TestRecording::samplesIn(fragments, 2);
            Mp4Expectations::decodes(dir.path(name), kept.videoSamples, kept.audioSamples,
                                     Mp4Expectations::Layout::fragmented);
        }
    }
}

// Past the file-size limit (EFBIG, as a full disk gives ENOSPC): the file ends with its last whole
// fragment and reads cleanly, the failure is reported once, nothing is written after it.
TEST(FragmentedMp4Writer, WriteErrorKeepsTheWholeFragments) {
    TemporaryDirectory dir;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    int failures = 0;
    std::string reported;
    Mp4TestRecording::Written written;
    {
        const rlimit limited{300'000, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
        written = Mp4TestRecording::write(
            dir.fd(), "f.mp4",
            {&Mp4TestRecording::encoded().video, &Mp4TestRecording::encoded().ticks, 0},
            [&](FragmentedMp4Writer& w) {
                w.setOnFailure([&, &writer = w](const std::string& error) {
                    ++failures;
                    reported = error;
                    EXPECT_TRUE(writer.failed()); // callable from the callback
                });
            });
        setrlimit(RLIMIT_FSIZE, &saved);
    }
    EXPECT_FALSE(written.finished);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(reported, "File too large");

    const auto fragments = Mp4TestRecording::fragments(dir.path("f.mp4"), true);
    ASSERT_GE(fragments.size(), 2u);
    EXPECT_EQ(std::filesystem::file_size(dir.path("f.mp4")), fragments.back().end);
    EXPECT_LE(fragments.back().end, 300'000u);
    const auto kept = Mp4TestRecording::samplesIn(fragments, fragments.size());
    EXPECT_LT(kept.videoSamples, written.videoSamples);
    Mp4Expectations::decodes(dir.path("f.mp4"), kept.videoSamples, kept.audioSamples,
                             Mp4Expectations::Layout::fragmented);
}

TEST(FragmentedMp4Writer, CreatesOnlyNewPrivateFiles) {
    TemporaryDirectory dir;
    const std::vector formats{Mp4TestRecording::encoded().video.format};
    { FragmentedMp4Writer first(dir.fd(), "f.mp4", formats); }
    struct stat st {};
    ASSERT_EQ(stat(dir.path("f.mp4").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THROW(FragmentedMp4Writer(dir.fd(), "f.mp4", formats), std::system_error);

    // A name planted as a link to another file is refused, and that file left alone.
    std::filesystem::create_symlink(dir.path("f.mp4"), dir.path("link.mp4"));
    EXPECT_THROW(FragmentedMp4Writer(dir.fd(), "link.mp4", formats), std::system_error);
    EXPECT_EQ(std::filesystem::file_size(dir.path("f.mp4")), size_t(st.st_size));
}

TEST(FragmentedMp4Writer, RefusesTimesACallerGotWrong) {
    TemporaryDirectory dir;
    FragmentedMp4Writer w(dir.fd(), "f.mp4", {Mp4TestRecording::encoded().video.format});
    const auto& s = Mp4TestRecording::encoded().video.samples;
    EXPECT_THROW(w.addSample(0, -1, -1, true, s[0].data), std::invalid_argument);
    EXPECT_THROW(w.addSample(1, 0, 0, true, s[0].data), std::invalid_argument);
    w.addSample(0, 100'000'000, 100'000'000, true, s[0].data);
    EXPECT_THROW(w.addSample(0, 90'000'000, 90'000'000, false, s[1].data), std::invalid_argument);
    EXPECT_THROW(w.addSample(0, 110'000'000, 120'000'000, false, s[1].data), std::invalid_argument);
    EXPECT_TRUE(w.finish(std::nullopt));
}

namespace {

// Lets threads feeding samples advance together, 100 ms of media at a time, as live sources do.
class Lockstep {
public:
    explicit Lockstep(int parties)
        : parties_(parties) {}
    void reach(int64_t ns) {
        std::unique_lock lock(mutex_);
        while (ns >= gate_) {
            if (++arrived_ == parties_) {
                open();
            } else {
                const int64_t gate = gate_;
                changed_.wait(lock, [&] { return gate_ != gate; });
            }
        }
    }
    void leave() {
        std::lock_guard lock(mutex_);
        if (--parties_ > 0 && arrived_ == parties_)
            open();
    }

private:
    void open() {
        arrived_ = 0;
        gate_ += 100'000'000;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    int parties_;
    int arrived_ = 0;
    int64_t gate_ = 100'000'000;
};

} // namespace

// Each track from its own streaming thread, the camera joining at a frame that is not a keyframe:
// every audio sample and every frame from the first keyframe on is in the file.
TEST(FragmentedMp4Writer, TracksFedFromTheirOwnThreads) {
    TemporaryDirectory dir;
    const auto& video = Mp4TestRecording::encoded().video;
    const auto& audio = Mp4TestRecording::encoded().ticks;
    ASSERT_FALSE(video.samples[1].keyframe);
    size_t firstKeyframe = 2;
    while (!video.samples[firstKeyframe].keyframe)
        ++firstKeyframe;
    {
        FragmentedMp4Writer w(dir.fd(), "f.mp4", {video.format, audio.format});
        Lockstep live(2);
        std::thread camera([&] {
            for (size_t i = 1; i < video.samples.size(); ++i) {
                const auto& s = video.samples[i];
                live.reach(s.dts);
                w.addSample(0, s.pts, s.dts, s.keyframe, s.data);
            }
            live.leave();
        });
        std::thread microphone([&] {
            for (const auto& s : audio.samples) {
                live.reach(s.dts);
                w.addSample(1, s.pts, s.dts, true, s.data);
            }
            live.leave();
        });
        camera.join();
        microphone.join();
        EXPECT_TRUE(w.finish(std::nullopt));
    }
    Mp4Expectations::decodes(dir.path("f.mp4"), video.samples.size() - firstKeyframe,
                             audio.samples.size(), Mp4Expectations::Layout::fragmented);
}

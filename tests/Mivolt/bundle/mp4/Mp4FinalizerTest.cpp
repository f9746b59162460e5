#include "engine/bundle/mp4/Mp4Finalizer.h"
#include "Mp4Expectations.h"
#include "Mp4TestRecording.h"
#include "TemporaryDirectory.h"
#include "engine/bundle/mp4/Mp4BoxReader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace {

using Outcome = Mp4Finalizer::Outcome;

const Mp4TestRecording::Streams display{&Mp4TestRecording::encoded().video, nullptr, 40'000'000};
const Mp4TestRecording::Streams webcam{&Mp4TestRecording::encoded().video,
                                       &Mp4TestRecording::encoded().ticks, 40'000'000};

std::vector<std::string> topLevelBoxes(const std::string& path) {
    const auto file = Mp4TestRecording::read(path);
    std::vector<std::string> out;
    for (const Mp4Box& b : Mp4BoxReader::boxes(file)) {
        const char type[5] = {char(b.type >> 24), char(b.type >> 16), char(b.type >> 8),
                              char(b.type), 0};
        out.push_back(b.complete ? type : "incomplete");
    }
    return out;
}

// Where each tick of the test microphone begins in decoded audio, in seconds.
std::vector<double> tickOnsets(const std::vector<float>& pcm) {
    std::vector<double> out;
    for (size_t i = 0; i < pcm.size(); ++i) {
        if (std::fabs(pcm[i]) < 0.25f)
            continue;
        out.push_back(double(i) / 48000);
        i += 48000 / 4; // past this tick
    }
    return out;
}

} // namespace

// display.mp4 (video) and webcam.mp4 (video and audio) of one recording, the video 40 ms after
// t = 0: normal MP4s with every sample, and the same instant is 0 in both (also with reordered
// frames, whose first is shown later than it is decoded); the AAC priming is cut.
TEST(Mp4Finalizer, FinalizedFilesShareOneZeroAndCutThePriming) {
    TemporaryDirectory dir;
    const auto& reordered = Mp4TestRecording::encoded().reordered;
    struct File {
        const char* name;
        Mp4TestRecording::Streams streams;
        double videoStart;
    };
    const File files[] = {
        {"display.mp4", display, 0.040},
        {"webcam.mp4", webcam, 0.040},
        {"reordered.mp4",
         {&reordered, nullptr, 40'000'000},
         0.040 + double(reordered.samples.front().pts) / 1e9},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const std::string name = f.name;
        const auto written = Mp4TestRecording::write(dir.fd(), name, f.streams);
        ASSERT_TRUE(written.finished);
        const auto result = Mp4Finalizer::finalize(dir.fd(), name);
        ASSERT_EQ(result.outcome, Outcome::finalized) << result.error;
        EXPECT_EQ(result.samples, written.videoSamples + written.audioSamples);
        EXPECT_NEAR(result.durationSeconds, double(written.endNs) / 1e9, 0.001);
        EXPECT_EQ(topLevelBoxes(dir.path(name)),
                  (std::vector<std::string>{"ftyp", "moov", "mdat"}));
        EXPECT_FALSE(std::filesystem::exists(dir.path(Mp4Finalizer::temporaryName(name))));

        Mp4Expectations::decodes(dir.path(name), written.videoSamples, written.audioSamples,
                                 Mp4Expectations::Layout::final);
        const auto probe = MediaProbe::of(QString::fromStdString(dir.path(name)));
        ASSERT_TRUE(probe);
        EXPECT_NEAR(probe->duration, result.durationSeconds, 0.001);
        EXPECT_NEAR(probe->stream("video")->startTime, f.videoStart, 0.001);
        if (written.audioSamples) {
            EXPECT_NEAR(probe->stream("audio")->startTime, 0.0, 0.001);
        }
    }

    // Each tick of the microphone, decoded, is where it was in what the microphone gave.
    const auto recorded = tickOnsets(EncodedStream::pcm(3, Mp4TestRecording::ticksSource));
    const auto decoded = tickOnsets(Mp4Decoding::ffmpegAudio(dir.path("webcam.mp4")));
    ASSERT_GE(recorded.size(), 5u);
    ASSERT_EQ(decoded.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_NEAR(decoded[i], recorded[i], 0.001) << "tick " << i;
}

// A killed recording keeps every whole fragment; the one cut short is left out.
TEST(Mp4Finalizer, KilledFileKeepsEveryWholeFragment) {
    TemporaryDirectory dir;
    ASSERT_TRUE(Mp4TestRecording::write(dir.fd(), "whole.mp4", webcam).finished);
    const auto fragments = Mp4TestRecording::fragments(dir.path("whole.mp4"), true);
    ASSERT_GE(fragments.size(), 5u);
    const auto file = Mp4TestRecording::read(dir.path("whole.mp4"));
    const auto& fourth = fragments[3];

    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        size_t wholeFragments;
    };
    const Case cases[] = {
        {"killed in a moof",
         [&](const std::string& n) {
             ASSERT_TRUE(Mp4TestRecording::writeKilledAt(dir.fd(), n, webcam, fourth.offset + 50));
         },
         3},
        {"killed in an mdat",
         [&](const std::string& n) {
             ASSERT_TRUE(Mp4TestRecording::writeKilledAt(dir.fd(), n, webcam, fourth.end - 100));
         },
         3},
        // A crash of the machine can keep the moof and lose part of what follows it.
        {"moof whole, its mdat cut short",
         [&](const std::string& n) {
             Mp4TestRecording::save(dir.path(n),
                                    {file.begin(), file.begin() + ptrdiff_t(fourth.end - 100)});
         },
         3},
        // Killed after writing a fragment and before marking it a moof.
        {"whole fragment not yet marked",
         [&](const std::string& n) {
             std::vector<uint8_t> bytes(file.begin(), file.begin() + ptrdiff_t(fourth.end));
             std::memcpy(bytes.data() + fourth.offset + 4, "free", 4);
             Mp4TestRecording::save(dir.path(n), bytes);
         },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name).substr(0, 12) + ".mp4";
        c.make(name);
        const auto kept = Mp4TestRecording::samplesIn(fragments, c.wholeFragments);
        const auto result = Mp4Finalizer::finalize(dir.fd(), name);
        ASSERT_EQ(result.outcome, Outcome::finalized) << result.error;
        EXPECT_EQ(result.samples, kept.videoSamples + kept.audioSamples);
        Mp4Expectations::decodes(dir.path(name), kept.videoSamples, kept.audioSamples,
                                 Mp4Expectations::Layout::final);
    }
}

TEST(Mp4Finalizer, FinalFileIsLeftAlone) {
    TemporaryDirectory dir;
    ASSERT_TRUE(Mp4TestRecording::write(dir.fd(), "webcam.mp4", webcam).finished);
    const auto first = Mp4Finalizer::finalize(dir.fd(), "webcam.mp4");
    ASSERT_EQ(first.outcome, Outcome::finalized) << first.error;
    const auto finalBytes = Mp4TestRecording::read(dir.path("webcam.mp4"));

    const auto again = Mp4Finalizer::finalize(dir.fd(), "webcam.mp4");
    EXPECT_EQ(again.outcome, Outcome::alreadyFinal) << again.error;
    EXPECT_EQ(again.samples, first.samples);
    EXPECT_NEAR(again.durationSeconds, first.durationSeconds, 1e-6);
    EXPECT_EQ(Mp4TestRecording::read(dir.path("webcam.mp4")), finalBytes);
}

// With no room for the new file (the file-size limit gives EFBIG where a full disk gives ENOSPC)
// the fragmented file stays as it was and the temporary file goes; a stale temporary file of an
// interrupted run does not stop the next one.
TEST(Mp4Finalizer, FailureLeavesTheOriginalUntouched) {
    TemporaryDirectory dir;
    ASSERT_TRUE(Mp4TestRecording::write(dir.fd(), "webcam.mp4", webcam).finished);
    const auto original = Mp4TestRecording::read(dir.path("webcam.mp4"));
    const std::string temporary = dir.path(Mp4Finalizer::temporaryName("webcam.mp4"));

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit limited{original.size() / 2, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limited);
    const auto failed = Mp4Finalizer::finalize(dir.fd(), "webcam.mp4");
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(failed.outcome, Outcome::failed);
    EXPECT_NE(failed.error.find("File too large"), std::string::npos) << failed.error;
    EXPECT_EQ(Mp4TestRecording::read(dir.path("webcam.mp4")), original);
    EXPECT_FALSE(std::filesystem::exists(temporary));

    Mp4TestRecording::save(temporary, {1, 2, 3});
    const auto retried = Mp4Finalizer::finalize(dir.fd(), "webcam.mp4");
    EXPECT_EQ(retried.outcome, Outcome::finalized) << retried.error;
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

// Damaged and hostile MP4 files, each a killed recording with a few bytes changed: the finaliser
// never reads outside its boxes, never takes more memory than the file's bytes justify, and never
// replaces a file with one that plays less.
#include "Mp4Expectations.h"
#include "Mp4TestRecording.h"
#include "TemporaryDirectory.h"
#include "engine/bundle/mp4/Mp4BoxReader.h"
#include "engine/bundle/mp4/Mp4Finalizer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>

namespace {

using Outcome = Mp4Finalizer::Outcome;

const Mp4TestRecording::Streams webcam{&Mp4TestRecording::encoded().video,
                                       &Mp4TestRecording::encoded().ticks, 40'000'000};

// Where a box lies in a file: the offset of its header and its declared size.
struct Place {
    uint64_t offset = 0;
    uint64_t headerSize = 0;
    uint64_t size = 0;
};

// The first box along `path` (e.g. {"moov", "trak"}) inside [offset, offset + size) of `bytes`.
Place find(const std::vector<uint8_t>& bytes, Place within,
           std::initializer_list<const char*> path) {
    Place place = within;
    for (const char* type : path) {
        const std::span<const uint8_t> range(bytes.data() + place.offset + place.headerSize,
                                             place.size - place.headerSize);
        const auto boxes = Mp4BoxReader::boxes(range);
        const auto box = Mp4BoxReader::find(boxes, type);
        if (!box)
            throw std::runtime_error(std::string("no box ") + type);
        place = {place.offset + place.headerSize + box->offset, box->headerSize, box->size};
    }
    return place;
}

Place whole(const std::vector<uint8_t>& bytes) {
    return {0, 0, bytes.size()};
}

void put32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (24 - 8 * i));
}

long maxResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(Mp4DamagedFiles, AreRefusedOrCutWithoutReadingPastTheirBoxes) {
    TemporaryDirectory dir;
    ASSERT_TRUE(Mp4TestRecording::write(dir.fd(), "whole.mp4", webcam).finished);
    const auto fragments = Mp4TestRecording::fragments(dir.path("whole.mp4"), true);
    ASSERT_GE(fragments.size(), 5u);
    // A recording killed in its fifth fragment: what the repair finds after a crash.
    ASSERT_TRUE(
        Mp4TestRecording::writeKilledAt(dir.fd(), "killed.mp4", webcam, fragments[4].offset + 50));
    const auto killed = Mp4TestRecording::read(dir.path("killed.mp4"));
    // scripts/fuzz-mp4 seeds its fuzzer with these.
    if (const char* seeds = std::getenv("MIVOLT_MP4_SEEDS")) {
        Mp4TestRecording::save(std::string(seeds) + "/killed.mp4", killed);
        Mp4TestRecording::save(std::string(seeds) + "/whole.mp4",
                               Mp4TestRecording::read(dir.path("whole.mp4")));
        std::vector<uint8_t> cut(killed.begin(), killed.begin() + ptrdiff_t(fragments[1].end));
        Mp4TestRecording::save(std::string(seeds) + "/two-fragments.mp4", cut);
    }
    const auto moofOf = [&](size_t fragment) {
        return Place{fragments[fragment].offset, 8,
                     find(killed,
                          {fragments[fragment].offset, 0,
                           fragments[fragment].end - fragments[fragment].offset},
                          {"moof"})
                         .size};
    };
    const auto trunOf = [&](size_t fragment) {
        return find(killed, moofOf(fragment), {"traf", "trun"});
    };
    const auto tfdtOf = [&](size_t fragment) {
        return find(killed, moofOf(fragment), {"traf", "tfdt"});
    };
    const auto twoFragments = Mp4TestRecording::samplesIn(fragments, 2);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        Outcome outcome;
        size_t samples; // when finalised
    };
    const Case cases[] = {
        // A normal file's header whose trak claims more than the moov holds.
        {"moov without mvex, trak longer than the moov",
         [&](std::vector<uint8_t>& b) {
             const Place moov = find(b, whole(b), {"moov"});
             std::memcpy(b.data() + find(b, whole(b), {"moov", "mvex"}).offset + 4, "free", 4);
             put32(b, find(b, whole(b), {"moov", "trak"}).offset, uint32_t(moov.size + 1000));
         },
         Outcome::failed, 0},
        // The third fragment's trun runs past its traf: that fragment ends what is kept.
        {"trun longer than its traf",
         [&](std::vector<uint8_t>& b) {
             put32(b, trunOf(2).offset, uint32_t(trunOf(2).size + 64));
         },
         Outcome::finalized, twoFragments.videoSamples + twoFragments.audioSamples},
        // A huge sample count with no per-sample fields: nothing but the defaults to read, and
        // far fewer bytes than that many samples would take.
        {"trun with 0xfffffff0 samples and no fields",
         [&](std::vector<uint8_t>& b) {
             const Place trun = trunOf(2);
             put32(b, trun.offset + 8, 0x000001); // version 0, only the data offset
             put32(b, trun.offset + 12, 0xfffffff0);
         },
         Outcome::finalized, twoFragments.videoSamples + twoFragments.audioSamples},
        {"trun with 50 million samples and no fields",
         [&](std::vector<uint8_t>& b) {
             const Place trun = trunOf(2);
             put32(b, trun.offset + 8, 0x000001);
             put32(b, trun.offset + 12, 50'000'000);
         },
         Outcome::finalized, twoFragments.videoSamples + twoFragments.audioSamples},
        // 4 bytes of the first tfdt: the fragmented file still plays by its sample durations, a
        // finalised one would start 2^40 ticks late. It is kept as it is.
        {"first tfdt far ahead",
         [&](std::vector<uint8_t>& b) { put32(b, tfdtOf(0).offset + 12, 0x100); }, Outcome::failed,
         0},
        {"last tfdt far ahead",
         [&](std::vector<uint8_t>& b) { put32(b, tfdtOf(3).offset + 12, 0x100); }, Outcome::failed,
         0},
        {"a tfdt going back",
         [&](std::vector<uint8_t>& b) {
             put32(b, tfdtOf(2).offset + 12, 0);
             put32(b, tfdtOf(2).offset + 16, 0);
         },
         Outcome::failed, 0},
        // Killed before anything: the file is empty, or ends inside its header.
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, Outcome::empty, 0},
        {"cut in its header", [](std::vector<uint8_t>& b) { b.resize(40); }, Outcome::empty, 0},
        {"not an MP4 at all",
         [](std::vector<uint8_t>& b) {
             b.assign({0, 0, 0, 9, 'j', 'u', 'n', 'k', 0, 0, 0, 9});
         },
         Outcome::failed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = killed;
        c.damage(bytes);
        const std::string name = "damaged.mp4";
        Mp4TestRecording::save(dir.path(name), bytes);
        const long memoryBefore = maxResidentKiB();
        const auto result = Mp4Finalizer::finalize(dir.fd(), name);
        EXPECT_LT(maxResidentKiB() - memoryBefore, 64 * 1024) << "KiB more at the peak";
        ASSERT_EQ(result.outcome, c.outcome) << result.error;
        EXPECT_FALSE(std::filesystem::exists(dir.path(Mp4Finalizer::temporaryName(name))));
        if (c.outcome == Outcome::finalized) {
            EXPECT_EQ(result.samples, c.samples);
            Mp4Expectations::decodes(dir.path(name), twoFragments.videoSamples,
                                     twoFragments.audioSamples, Mp4Expectations::Layout::final);
        } else {
            EXPECT_EQ(Mp4TestRecording::read(dir.path(name)), bytes) << "left as it was";
        }
    }
}

// A file whose first decode time is damaged (ffmpeg plays it by its sample durations) keeps
// playing as before the repair.
TEST(Mp4DamagedFiles, AFileThatWouldPlayLessIsKept) {
    TemporaryDirectory dir;
    ASSERT_TRUE(Mp4TestRecording::write(dir.fd(), "whole.mp4", webcam).finished);
    const auto fragments = Mp4TestRecording::fragments(dir.path("whole.mp4"), true);
    auto bytes = Mp4TestRecording::read(dir.path("whole.mp4"));
    const Place moof{fragments[0].offset, 8, fragments[1].offset - fragments[0].offset};
    put32(bytes, find(bytes, moof, {"traf", "tfdt"}).offset + 16, 0x40000000);
    Mp4TestRecording::save(dir.path("webcam.mp4"), bytes);
    const auto before = MediaProbe::of(QString::fromStdString(dir.path("webcam.mp4")));
    ASSERT_TRUE(before && before->stream("video"));

    const auto result = Mp4Finalizer::finalize(dir.fd(), "webcam.mp4");
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_NE(result.error.find("decode times"), std::string::npos) << result.error;
    EXPECT_EQ(Mp4TestRecording::read(dir.path("webcam.mp4")), bytes);
    const auto after = MediaProbe::of(QString::fromStdString(dir.path("webcam.mp4")));
    ASSERT_TRUE(after && after->stream("video"));
    EXPECT_EQ(after->stream("video")->frames, before->stream("video")->frames);
    EXPECT_GT(after->stream("video")->frames, 0);
}

#pragma once

#include "Mp4TrackFormat.h"
#include "UniqueFd.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

class Mp4BoxWriter;

// Writes one recording's MP4 file as it is recorded, so that whatever is on disk when the process
// dies is a file both ffmpeg and GStreamer's qtdemux play to its last whole fragment.
//
// Layout (ISO BMFF fragmented MP4): ftyp, a moov that describes the tracks and holds no samples
// (mvex/trex announces the fragments), then fragments of about 500 ms, each a moof followed by its
// mdat. Both demuxers find the moov first and then walk moof by moof, so a cut anywhere costs at
// most the fragment being written; the moof comes first so a reader knows the samples before it
// meets their data. Every trun states every sample's duration, size and flags (and for video its
// composition offset): nothing relies on defaults, which a killed file never gets to write. Each
// traf's tfdt carries the absolute decode time of its first sample on the recording's timeline, so
// a track that starts after 0 is placed right without an edit list, and the recording's files
// share one zero; the AAC priming edit is in the moov, which both demuxers apply to fragments.
//
// Fragments are cut before a video keyframe at least 400 ms into the fragment (on time, every
// 500 ms, without video; after 2 s whatever comes) and hold each track's samples from before the
// cut; the first waits until every track has begun and then goes out at once, with what each
// track holds by then (the first picture): from then on a process that dies leaves a file that
// plays, also while a busy machine's encoder is still catching up. A video sample is held back until the next
// one gives its duration (from rounded absolute times, so durations never drift); an AAC sample
// lasts 1024 ticks. Memory stays within about one fragment.
//
// A fragment goes out in one write() with its moof box typed 'free', and its type is set to
// 'moof' by a second 4-byte write once all of it is on disk. ffmpeg reads every moof when it
// opens a file and refuses the whole file when one is cut short, whereas both demuxers skip a
// 'free' box of any length: a file killed mid-write still opens. Mp4Finalizer also takes a whole
// fragment still typed 'free' (killed between the two writes). On a write error the file is cut
// back to the end of the last whole fragment and never touched again. Mp4Finalizer turns the file
// into a normal MP4 once the recording ends (or after a crash).
class FragmentedMp4Writer {
public:
    // Creates `name` in the open directory `dirfd` as a new file (exclusive, no symbolic link
    // followed, mode 0600). Throws std::system_error when it cannot be created (EEXIST included),
    // std::invalid_argument for a track format that cannot be written.
    FragmentedMp4Writer(int dirfd, std::string name, std::vector<Mp4TrackFormat> tracks);
    // Writes what is pending, as finish(std::nullopt) would.
    ~FragmentedMp4Writer();
    FragmentedMp4Writer(const FragmentedMp4Writer&) = delete;
    FragmentedMp4Writer& operator=(const FragmentedMp4Writer&) = delete;

    // One encoded sample; times in nanoseconds on the recording's timeline (0 = t = 0 of every
    // file of the recording). dts never decreases within a track; video pts >= dts; audio pts is
    // ignored (= dts). Negative or decreasing times and an unknown track are caller bugs and throw
    // std::invalid_argument. Thread-safe. A video track starts at its first keyframe (earlier
    // frames are dropped). A no-op once the file failed or finished.
    void addSample(size_t track, int64_t ptsNs, int64_t dtsNs, bool keyframe,
                   std::span<const uint8_t> data);
    // Writes what is pending and closes the file. endNs, when given, is where the recording ends:
    // the last video sample lasts until then (else as long as the one before it). Returns false
    // when the file failed.
    bool finish(std::optional<int64_t> endNs);

    bool failed() const;
    std::string error() const; // strerror text of the failed write, e.g. "No space left on device"
    // Called once, on the thread whose write failed, after the file was cut back; the writer's
    // lock is not held, so the callback may call failed() and error().
    void setOnFailure(std::function<void(const std::string&)> onFailure);

private:
    struct Sample {
        uint64_t dts = 0; // ticks of the track's timescale
        uint32_t duration = 0;
        uint32_t compositionOffset = 0;
        uint32_t size = 0;
        bool sync = false;
    };
    struct Track {
        Mp4TrackFormat format;
        std::vector<Sample> samples; // complete, for the fragment being gathered
        std::vector<uint8_t> data;
        // Video holds back its newest sample until the next one's dts gives its duration.
        std::optional<Sample> held;
        std::vector<uint8_t> heldData;
        std::optional<uint64_t> lastDts;
        uint32_t lastDuration = 0;
        std::optional<int64_t> startNs; // of the track's first sample in the coming fragment
    };

    bool fragmentDue(size_t track, int64_t dtsNs, bool keyframe) const;
    void completeHeld(Track& t, uint64_t duration);
    size_t writeTrackFragment(Mp4BoxWriter& w, size_t track, size_t count) const;
    void forgetWritten(const std::vector<size_t>& counts, const std::vector<size_t>& sizes);
    // Both return the error text of a failed write (already recorded), else nothing.
    // Writes each track's samples before cutNs (all of them without one).
    std::optional<std::string> writeFragment(std::optional<int64_t> cutNs);
    std::optional<std::string> writeAll(std::span<const uint8_t> bytes);
    std::optional<std::string> markFragment(uint64_t moofAt);
    std::vector<uint8_t> header() const;
    void fail(const std::string& error);
    void notify(const std::optional<std::string>& error);

    UniqueFd fd_;
    std::vector<Track> tracks_;
    std::optional<size_t> videoDriver_; // the video track whose keyframes start fragments
    mutable std::mutex mutex_;
    uint32_t sequence_ = 0;
    uint64_t fileEnd_ = 0; // end of the last whole fragment on disk
    bool headerWritten_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::string error_;
    std::function<void(const std::string&)> onFailure_;
};

#include "FragmentedMp4Writer.h"

#include "Mp4BoxWriter.h"
#include "Mp4MovieBoxes.h"
#include "Mp4Ticks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace {

constexpr int64_t msNs = 1'000'000;
// A fragment is cut before the first video keyframe this long after its start (the recorder asks
// for a keyframe every 500 ms; a little slack for frame-time jitter) ...
constexpr int64_t keyframeCutNs = 400 * msNs;
// ... on time when there is no video ...
constexpr int64_t timedCutNs = 500 * msNs;
// ... and on time whatever comes, so memory and what a crash can lose stay bounded when the video
// stalls or has no keyframes.
constexpr int64_t longestFragmentNs = 2000 * msNs;

constexpr uint32_t aacFrameSamples = 1024;
constexpr uint32_t syncSampleFlags = 0x02000000;    // depends on no other sample
constexpr uint32_t nonSyncSampleFlags = 0x01010000; // depends on others, not a sync sample

} // namespace

FragmentedMp4Writer::FragmentedMp4Writer(int dirfd, std::string name,
                                         std::vector<Mp4TrackFormat> tracks) {
    if (tracks.empty())
        throw std::invalid_argument("an MP4 file needs a track");
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].timescale == 0)
            throw std::invalid_argument("a track needs a timescale");
        if (tracks[i].isVideo() && !driver_)
            driver_ = i;
        tracks_.push_back(Track{tracks[i], {}, {}, {}, {}, {}, 0});
    }
    (void)header(); // refuses formats that cannot be described before anything is created
    fd_.reset(
        openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd_)
        throw std::system_error(errno, std::generic_category(), "cannot create " + name);
}

FragmentedMp4Writer::~FragmentedMp4Writer() {
    finish(std::nullopt);
}

void FragmentedMp4Writer::setOnFailure(std::function<void(const std::string&)> onFailure) {
    std::lock_guard lock(mutex_);
    onFailure_ = std::move(onFailure);
}

bool FragmentedMp4Writer::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

std::string FragmentedMp4Writer::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void FragmentedMp4Writer::addSample(size_t track, int64_t ptsNs, int64_t dtsNs, bool keyframe,
                                    std::span<const uint8_t> data) {
    std::optional<std::string> error;
    {
        std::lock_guard lock(mutex_);
        if (track >= tracks_.size())
            throw std::invalid_argument("no such MP4 track");
        Track& t = tracks_[track];
        const bool video = t.format.isVideo();
        if (dtsNs < 0 || (video && ptsNs < dtsNs))
            throw std::invalid_argument("MP4 sample time before 0 or pts before dts");
        if (data.size() > UINT32_MAX)
            throw std::invalid_argument("MP4 sample too large");
        if (failed_ || finished_)
            return;
        uint64_t dts = Mp4Ticks::fromNs(dtsNs, t.format.timescale);
        if (t.lastDts && dts < *t.lastDts)
            throw std::invalid_argument("MP4 sample decode time went backwards");
        // Two video frames on one rounded tick would give one of them no duration.
        if (video && t.lastDts && dts == *t.lastDts)
            dts = *t.lastDts + 1;
        const uint64_t pts =
            video ? std::max(dts, Mp4Ticks::fromNs(ptsNs, t.format.timescale)) : dts;

        if (video && t.held)
            completeHeld(t, dts - t.held->dts);
        if (fragmentDue(track, dtsNs, keyframe))
            error = writeFragment();
        if (!failed_) {
            if (!fragmentStartNs_)
                fragmentStartNs_ = dtsNs;
            Sample s{dts, video ? 0 : aacFrameSamples, uint32_t(pts - dts), uint32_t(data.size()),
                     !video || keyframe};
            t.lastDts = dts;
            if (video) {
                t.held = s;
                t.heldData.assign(data.begin(), data.end());
            } else {
                t.samples.push_back(s);
                t.data.insert(t.data.end(), data.begin(), data.end());
            }
        }
    }
    notify(error);
}

bool FragmentedMp4Writer::finish(std::optional<int64_t> endNs) {
    std::optional<std::string> error;
    bool ok = false;
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return !failed_;
        finished_ = true;
        if (!failed_) {
            for (Track& t : tracks_) {
                if (!t.held)
                    continue;
                const uint64_t end =
                    endNs ? Mp4Ticks::fromNs(std::max<int64_t>(*endNs, 0), t.format.timescale) : 0;
                // A single frame without an end shows for a 30th of a second.
                const uint64_t fallback = t.lastDuration ? t.lastDuration : t.format.timescale / 30;
                completeHeld(t, end > t.held->dts ? end - t.held->dts : fallback);
            }
            error = writeFragment();
            if (!error && !headerWritten_) {
                const std::vector<uint8_t> bytes = header();
                error = writeAll(bytes);
                if (!error)
                    fileEnd_ += bytes.size();
            }
            if (!error && fsync(fd_.get()) != 0)
                error = std::string(std::strerror(errno));
            if (!error && fd_.close() != 0)
                error = std::string(std::strerror(errno));
            if (error && !failed_)
                fail(*error);
        }
        fd_.reset();
        ok = !failed_;
    }
    notify(error);
    return ok;
}

bool FragmentedMp4Writer::fragmentDue(size_t track, int64_t dtsNs, bool keyframe) const {
    if (!fragmentStartNs_)
        return false;
    const int64_t elapsed = dtsNs - *fragmentStartNs_;
    if (elapsed >= longestFragmentNs)
        return true;
    if (driver_)
        return track == *driver_ && keyframe && elapsed >= keyframeCutNs;
    return elapsed >= timedCutNs;
}

void FragmentedMp4Writer::completeHeld(Track& t, uint64_t duration) {
    Sample s = *t.held;
    s.duration = uint32_t(std::min<uint64_t>(std::max<uint64_t>(duration, 1), UINT32_MAX));
    t.lastDuration = s.duration;
    t.samples.push_back(s);
    t.data.insert(t.data.end(), t.heldData.begin(), t.heldData.end());
    t.held.reset();
    t.heldData.clear();
}

std::vector<uint8_t> FragmentedMp4Writer::header() const {
    Mp4BoxWriter w;
    Mp4MovieBoxes::ftyp(w, true);
    w.begin("moov");
    Mp4MovieBoxes::mvhd(w, 0, uint32_t(tracks_.size() + 1));
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const Mp4TrackFormat& f = tracks_[i].format;
        const uint32_t id = uint32_t(i + 1);
        w.begin("trak");
        Mp4MovieBoxes::tkhd(w, id, 0, f.isVideo(), uint32_t(f.width) << 16,
                            uint32_t(f.height) << 16);
        // Both demuxers apply a media edit in a fragmented file (ffmpeg shifts the track's times
        // back, qtdemux starts its segment there), so the encoder's priming is cut already while
        // recording. A start after 0 needs no edit: tfdt carries it.
        if (f.priming)
            Mp4MovieBoxes::edts(w, {{0, int64_t(f.priming)}});
        w.begin("mdia");
        Mp4MovieBoxes::mdhd(w, f.timescale, 0);
        Mp4MovieBoxes::hdlr(w, f.isVideo());
        w.begin("minf");
        Mp4MovieBoxes::mediaInformationHeaders(w, f.isVideo());
        w.begin("stbl");
        Mp4MovieBoxes::stsd(w, f);
        for (const char* table : {"stts", "stsc", "stsz", "stco"}) {
            w.beginFull(table, 0, 0);
            if (std::strcmp(table, "stsz") == 0)
                w.u32(0); // sample size: each its own
            w.u32(0);     // no entries
            w.end();
        }
        w.end(); // stbl
        w.end(); // minf
        w.end(); // mdia
        w.end(); // trak
    }
    w.begin("mvex");
    for (size_t i = 0; i < tracks_.size(); ++i) {
        w.beginFull("trex", 0, 0);
        w.u32(uint32_t(i + 1));
        w.u32(1); // sample description
        w.u32(0); // the defaults are never used: every trun states each sample
        w.u32(0);
        w.u32(0);
        w.end();
    }
    w.end();
    w.end(); // moov
    return std::move(w.buffer());
}

std::optional<std::string> FragmentedMp4Writer::writeFragment() {
    bool any = false;
    for (const Track& t : tracks_)
        any = any || !t.samples.empty();
    if (!any)
        return std::nullopt;

    Mp4BoxWriter w;
    if (!headerWritten_)
        w.bytes(header());
    const size_t moofStart = w.size();
    w.begin("moof");
    w.beginFull("mfhd", 0, 0);
    w.u32(++sequence_);
    w.end();
    std::vector<std::pair<size_t, const Track*>> dataOffsets; // where each trun's offset goes
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const Track& t = tracks_[i];
        if (t.samples.empty())
            continue;
        const bool video = t.format.isVideo();
        w.begin("traf");
        w.beginFull("tfhd", 0, 0x020000); // default-base-is-moof
        w.u32(uint32_t(i + 1));
        w.end();
        w.beginFull("tfdt", 1, 0);
        w.u64(t.samples.front().dts);
        w.end();
        // data offset, and per sample: duration, size, flags (+ composition offset for video)
        w.beginFull("trun", 0, 0x000701 | (video ? 0x000800 : 0));
        w.u32(uint32_t(t.samples.size()));
        dataOffsets.emplace_back(w.size(), &t);
        w.u32(0);
        for (const Sample& s : t.samples) {
            w.u32(s.duration);
            w.u32(s.size);
            w.u32(s.sync ? syncSampleFlags : nonSyncSampleFlags);
            if (video)
                w.u32(s.compositionOffset);
        }
        w.end();
        w.end();
    }
    w.end(); // moof
    uint64_t mdatSize = 8;
    for (const auto& [at, t] : dataOffsets)
        mdatSize += t->data.size();
    if (mdatSize > UINT32_MAX)
        throw std::length_error("MP4 fragment larger than 4 GiB");
    w.u32(uint32_t(mdatSize));
    w.fourcc("mdat");
    for (const auto& [at, t] : dataOffsets) {
        w.patchU32(at, uint32_t(w.size() - moofStart));
        w.bytes(t->data);
    }

    // The fragment goes out as a 'free' box first and becomes a moof only once all of it is on
    // disk: ffmpeg reads every moof when it opens a file, and one cut short makes it refuse the
    // whole file, while a 'free' box of any length is skipped by both demuxers.
    std::vector<uint8_t>& bytes = w.buffer();
    std::memcpy(bytes.data() + moofStart + 4, "free", 4);
    const uint64_t moofAt = fileEnd_ + moofStart;
    auto error = writeAll(bytes);
    if (!error)
        error = markFragment(moofAt);
    for (Track& t : tracks_) {
        t.samples.clear();
        t.data.clear();
    }
    fragmentStartNs_.reset();
    if (!error) {
        headerWritten_ = true;
        fileEnd_ += bytes.size();
    }
    return error;
}

std::optional<std::string> FragmentedMp4Writer::writeAll(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string error = n < 0 ? std::strerror(errno) : "nothing written";
            fail(error);
            return error;
        }
        done += size_t(n);
    }
    return std::nullopt;
}

std::optional<std::string> FragmentedMp4Writer::markFragment(uint64_t moofAt) {
    ssize_t n;
    do
        n = pwrite(fd_.get(), "moof", 4, off_t(moofAt + 4));
    while (n < 0 && errno == EINTR);
    if (n == 4)
        return std::nullopt;
    const std::string error = n < 0 ? std::strerror(errno) : "nothing written";
    fail(error);
    return error;
}

void FragmentedMp4Writer::fail(const std::string& error) {
    failed_ = true;
    error_ = error;
    // Whatever part of the fragment reached the disk would hide the whole fragments before it
    // from a reader that trusts box sizes, so the file ends where the last whole one ended.
    if (fd_) {
        while (ftruncate(fd_.get(), off_t(fileEnd_)) != 0 && errno == EINTR) {
        }
        fd_.reset();
    }
    for (Track& t : tracks_) {
        t.samples = {};
        t.data = {};
        t.held.reset();
        t.heldData = {};
    }
}

void FragmentedMp4Writer::notify(const std::optional<std::string>& error) {
    if (!error)
        return;
    std::function<void(const std::string&)> onFailure;
    {
        std::lock_guard lock(mutex_);
        onFailure = onFailure_;
    }
    if (onFailure)
        onFailure(*error);
}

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
        if (tracks[i].isVideo() && !videoDriver_)
            videoDriver_ = i;
        tracks_.emplace_back().format = tracks[i];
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
        // Frames before a video track's first keyframe cannot be decoded.
        if (video && !t.lastDts && !keyframe)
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
            error = writeFragment(dtsNs);
        if (!failed_) {
            if (!t.startNs)
                t.startNs = dtsNs;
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
            error = writeFragment(std::nullopt);
            if (!error && !headerWritten_) {
                const std::vector<uint8_t> bytes = header();
                error = writeAll(bytes);
                if (!error)
                    fileEnd_ += bytes.size();
            }
            if (!error && endNs) {
                Mp4BoxWriter end;
                end.begin("free");
                end.bytes(Mp4MovieBoxes::recordingEndTag);
                end.u64(uint64_t(std::max<int64_t>(*endNs, 0)));
                end.end();
                error = writeAll(end.buffer());
                if (!error)
                    fileEnd_ += end.size();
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
    const Track& t = tracks_[track];
    if (!t.startNs)
        return false;
    const int64_t elapsed = dtsNs - *t.startNs;
    if (elapsed >= longestFragmentNs)
        return true;
    // The first fragment waits for every track's first sample, so every track starts in it:
    // qtdemux dropped the audio before the play position when the audio first appeared in a
    // fragment after two seconds of video.
    for (const Track& other : tracks_)
        if (!other.lastDts)
            return false;
    const size_t driver = videoDriver_.value_or(0);
    if (!headerWritten_)
        return track == driver && elapsed > 0;
    if (videoDriver_)
        return track == driver && keyframe && elapsed >= keyframeCutNs;
    return track == driver && elapsed >= timedCutNs;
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

// The traf of the first `count` samples of `track`; where its trun's data offset goes.
size_t FragmentedMp4Writer::writeTrackFragment(Mp4BoxWriter& w, size_t track, size_t count) const {
    const Track& t = tracks_[track];
    const bool video = t.format.isVideo();
    w.begin("traf");
    w.beginFull("tfhd", 0, 0x020000); // default-base-is-moof
    w.u32(uint32_t(track + 1));
    w.end();
    w.beginFull("tfdt", 1, 0);
    w.u64(t.samples.front().dts);
    w.end();
    // data offset, and per sample: duration, size, flags (+ composition offset for video)
    w.beginFull("trun", 0, 0x000701 | (video ? 0x000800 : 0));
    w.u32(uint32_t(count));
    const size_t dataOffset = w.size();
    w.u32(0);
    for (const Sample& s : std::span(t.samples).first(count)) {
        w.u32(s.duration);
        w.u32(s.size);
        w.u32(s.sync ? syncSampleFlags : nonSyncSampleFlags);
        if (video)
            w.u32(s.compositionOffset);
    }
    w.end();
    w.end();
    return dataOffset;
}

// Lets go of the samples a fragment took, and starts each track's next one at what is left.
void FragmentedMp4Writer::forgetWritten(const std::vector<size_t>& counts,
                                        const std::vector<size_t>& sizes) {
    for (size_t i = 0; i < tracks_.size(); ++i) {
        Track& t = tracks_[i];
        t.samples.erase(t.samples.begin(), t.samples.begin() + std::ptrdiff_t(counts[i]));
        t.data.erase(t.data.begin(), t.data.begin() + std::ptrdiff_t(sizes[i]));
        const Sample* first = !t.samples.empty() ? &t.samples.front() : t.held ? &*t.held : nullptr;
        t.startNs.reset();
        if (first)
            t.startNs = int64_t(Mp4Ticks::rescale(first->dts, t.format.timescale, 1'000'000'000));
    }
}

std::optional<std::string> FragmentedMp4Writer::writeFragment(std::optional<int64_t> cutNs) {
    // Each track contributes its samples before the cut; later ones (a track ahead of the one
    // that cut) open the next fragment, so fragments stay interleaved in time.
    std::vector<size_t> counts(tracks_.size());
    std::vector<size_t> sizes(tracks_.size());
    bool any = false;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const Track& t = tracks_[i];
        const uint64_t cut = cutNs ? Mp4Ticks::fromNs(*cutNs, t.format.timescale) : UINT64_MAX;
        while (counts[i] < t.samples.size() && t.samples[counts[i]].dts < cut)
            sizes[i] += t.samples[counts[i]++].size;
        any = any || counts[i] > 0;
    }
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
    std::vector<std::pair<size_t, size_t>> dataOffsets; // where each track's trun offset goes
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (counts[i] > 0)
            dataOffsets.emplace_back(writeTrackFragment(w, i, counts[i]), i);
    }
    w.end(); // moof
    uint64_t mdatSize = 8;
    for (size_t size : sizes)
        mdatSize += size;
    if (mdatSize > UINT32_MAX)
        throw std::length_error("MP4 fragment larger than 4 GiB");
    w.u32(uint32_t(mdatSize));
    w.fourcc("mdat");
    for (const auto& [at, i] : dataOffsets) {
        w.patchU32(at, uint32_t(w.size() - moofStart));
        w.bytes(std::span(tracks_[i].data).first(sizes[i]));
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
    if (error)
        return error; // fail() has let go of every sample
    forgetWritten(counts, sizes);
    headerWritten_ = true;
    fileEnd_ += bytes.size();
    return std::nullopt;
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

#include "Mp4Finalizer.h"

#include "Mp4BoxReader.h"
#include "Mp4BoxWriter.h"
#include "Mp4FileIo.h"
#include "Mp4FinalMovie.h"
#include "Mp4MovieBoxes.h"
#include "Mp4SampleTrack.h"
#include "Mp4Ticks.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

// A moov is small (sample tables of a day-long recording are tens of MB); anything bigger is not
// one of ours.
constexpr uint64_t largestMoov = 256ull << 20;

using Track = Mp4SampleTrack;
using Sample = Mp4SampleTrack::Sample;
using Chunk = Mp4SampleTrack::Chunk;
using Defaults = Mp4SampleTrack::Defaults;

struct Fragment {
    uint64_t dataOffset = 0; // of the mdat payload in the fragmented file
    uint64_t dataSize = 0;
};

std::span<const uint8_t> child(std::span<const uint8_t> range, std::string_view type) {
    const auto boxes = Mp4BoxReader::boxes(range);
    const auto box = Mp4BoxReader::find(boxes, type);
    if (!box)
        return {};
    return Mp4BoxReader::payload(range, *box);
}

std::span<const uint8_t> wholeChild(std::span<const uint8_t> range, std::string_view type) {
    const auto boxes = Mp4BoxReader::boxes(range);
    const auto box = Mp4BoxReader::find(boxes, type);
    if (!box)
        return {};
    return range.subspan(box->offset, box->size);
}

Track parseTrak(std::span<const uint8_t> trak) {
    Track t;
    Mp4BoxReader tkhd(child(trak, "tkhd"));
    const uint8_t tkhdVersion = tkhd.u8();
    tkhd.skip(3 + (tkhdVersion == 1 ? 16 : 8));
    t.id = tkhd.u32();
    tkhd.skip(4 + (tkhdVersion == 1 ? 8 : 4) + 8 + 8 + 36);
    t.width16 = tkhd.u32();
    t.height16 = tkhd.u32();

    const auto mdia = child(trak, "mdia");
    Mp4BoxReader mdhd(child(mdia, "mdhd"));
    const uint8_t mdhdVersion = mdhd.u8();
    mdhd.skip(3 + (mdhdVersion == 1 ? 16 : 8));
    t.timescale = mdhd.u32();
    if (t.timescale == 0)
        throw std::runtime_error("track without a timescale");
    Mp4BoxReader hdlr(child(mdia, "hdlr"));
    hdlr.skip(8);
    const uint32_t handler = hdlr.u32();
    t.video = handler == 0x76696465;       // 'vide'
    if (!t.video && handler != 0x736f756e) // 'soun'
        throw std::runtime_error("track neither video nor sound");
    const auto stsd = wholeChild(child(child(mdia, "minf"), "stbl"), "stsd");
    if (stsd.empty())
        throw std::runtime_error("track without a sample description");
    t.stsd.assign(stsd.begin(), stsd.end());

    if (const auto elst = child(child(trak, "edts"), "elst"); !elst.empty()) {
        Mp4BoxReader r(elst);
        const uint8_t version = r.u8();
        r.skip(3);
        for (uint32_t n = r.u32(); n > 0; --n) {
            r.skip(version == 1 ? 8 : 4);
            const int64_t mediaTime = version == 1 ? int64_t(r.u64()) : int32_t(r.u32());
            r.skip(4);
            if (mediaTime >= 0) {
                t.editMediaTime = mediaTime;
                break;
            }
        }
    }
    return t;
}

Track* trackWithId(std::vector<Track>& tracks, uint32_t id) {
    for (Track& t : tracks)
        if (t.id == id)
            return &t;
    return nullptr;
}

// The samples of one trun, a run of samples one after another in the mdat.
struct Run {
    Track* track = nullptr;
    std::vector<Sample> samples;
    Chunk chunk;
};

// Where a traf's samples are read from and with which defaults.
struct TrackFragment {
    Track* track = nullptr;
    uint64_t base = 0; // data offsets count from here
    Defaults defaults;
    uint64_t dts = 0; // of its first sample
};

TrackFragment readTrackFragment(std::span<const uint8_t> traf, uint64_t moofOffset,
                                std::vector<Track>& tracks) {
    TrackFragment f;
    Mp4BoxReader tfhd(child(traf, "tfhd"));
    const uint32_t tfFlags = tfhd.u32() & 0xffffff;
    f.track = trackWithId(tracks, tfhd.u32());
    if (!f.track)
        throw std::runtime_error("fragment of an unknown track");
    f.base = moofOffset;
    if (tfFlags & 0x1)
        f.base = tfhd.u64();
    if (tfFlags & 0x2)
        tfhd.skip(4);
    f.defaults = f.track->defaults;
    if (tfFlags & 0x8)
        f.defaults.duration = tfhd.u32();
    if (tfFlags & 0x10)
        f.defaults.size = tfhd.u32();
    if (tfFlags & 0x20)
        f.defaults.flags = tfhd.u32();
    if (const auto tfdtPayload = child(traf, "tfdt"); !tfdtPayload.empty()) {
        Mp4BoxReader tfdt(tfdtPayload);
        const uint8_t version = tfdt.u8();
        tfdt.skip(3);
        f.dts = version == 1 ? tfdt.u64() : tfdt.u32();
    } else if (!f.track->samples.empty()) {
        f.dts = f.track->samples.back().dts + f.track->samples.back().duration;
    }
    return f;
}

// Reads a trun whose samples start at `dataPos` (moved past them), every sample inside `mdat`.
Run readRun(std::span<const uint8_t> payload, TrackFragment& f, uint64_t& dataPos,
            const Mp4Box& mdat, uint64_t newDataOffset) {
    Mp4BoxReader trun(payload);
    const uint8_t version = trun.u8();
    const uint32_t flags = trun.u24();
    const uint32_t count = trun.u32();
    if (flags & 0x1)
        dataPos = f.base + uint64_t(int64_t(int32_t(trun.u32())));
    std::optional<uint32_t> firstFlags;
    if (flags & 0x4)
        firstFlags = trun.u32();
    if (dataPos < mdat.payloadOffset() || dataPos > mdat.end())
        throw std::runtime_error("samples outside their mdat");
    // Every sample takes room: its fields in the trun, or its bytes in the mdat. A count that
    // more bytes than there are would have to hold is not believed.
    const Defaults& d = f.defaults;
    const uint64_t fieldBytes = 4 * uint64_t(std::popcount(flags & 0xf00));
    if (fieldBytes > 0 ? count > trun.remaining() / fieldBytes
                       : d.size == 0 || count > (mdat.end() - dataPos) / d.size)
        throw std::runtime_error("more samples than the fragment can hold");
    Run run{f.track, {}, {newDataOffset + (dataPos - mdat.payloadOffset()), count}};
    run.samples.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Sample s;
        s.dts = f.dts;
        s.duration = flags & 0x100 ? trun.u32() : d.duration;
        s.size = flags & 0x200 ? trun.u32() : d.size;
        uint32_t sampleFlags = flags & 0x400 ? trun.u32() : d.flags;
        if (i == 0 && firstFlags)
            sampleFlags = *firstFlags;
        s.sync = !(sampleFlags & 0x10000);
        if (flags & 0x800) {
            const uint32_t v = trun.u32();
            s.compositionOffset =
                version == 0 ? int32_t(std::min<uint32_t>(v, INT32_MAX)) : int32_t(v);
        }
        if (s.size > mdat.end() - dataPos)
            throw std::runtime_error("samples outside their mdat");
        if (f.dts > UINT64_MAX / 2)
            throw std::runtime_error("decode time out of range");
        dataPos += s.size;
        f.dts += s.duration;
        run.samples.push_back(s);
    }
    return run;
}

// Reads one fragment's moof; its samples must lie in the mdat payload that follows it. Throws when
// the fragment is not whole; nothing of it is kept then.
void parseFragment(std::span<const uint8_t> moof, uint64_t moofOffset, const Mp4Box& mdat,
                   std::vector<Track>& tracks, uint64_t newDataOffset) {
    std::vector<Run> runs;
    for (const Mp4Box& box : Mp4BoxReader::boxes(moof)) {
        if (!box.complete)
            throw std::runtime_error("moof cut short");
        if (!box.is("traf"))
            continue;
        const auto traf = Mp4BoxReader::payload(moof, box);
        TrackFragment f = readTrackFragment(traf, moofOffset, tracks);
        uint64_t dataPos = f.base;
        for (const Mp4Box& trunBox : Mp4BoxReader::boxes(traf))
            if (trunBox.is("trun"))
                runs.push_back(
                    readRun(Mp4BoxReader::payload(traf, trunBox), f, dataPos, mdat, newDataOffset));
    }
    for (Run& run : runs) {
        if (run.samples.empty())
            continue;
        run.track->chunks.push_back(run.chunk);
        run.track->samples.insert(run.track->samples.end(), run.samples.begin(), run.samples.end());
    }
}

bool isFragmentHeader(int fd, const Mp4Box& box) {
    if (box.is("moof"))
        return true;
    // A fragment whose writer died between writing it and marking it: its first child is mfhd.
    if (!box.is("free") || box.payloadSize() < 16)
        return false;
    const auto head = Mp4FileIo::readAt(fd, box.payloadOffset(), 8);
    return std::memcmp(head.data() + 4, "mfhd", 4) == 0;
}

// Each sample lasts until the next one starts, also across fragments, so the timeline of the
// finalised file is the one the fragments' decode times gave.
void closeGaps(Track& t) {
    for (size_t i = 0; i + 1 < t.samples.size(); ++i) {
        Sample& s = t.samples[i];
        const uint64_t next = t.samples[i + 1].dts;
        if (s.dts + s.duration != next)
            s.duration =
                uint32_t(std::clamp<uint64_t>(next > s.dts ? next - s.dts : 1, 1, UINT32_MAX));
    }
}

// What a normal MP4's movie header says it holds. Throws when its boxes are not whole.
Mp4Finalizer::Result alreadyFinal(std::span<const uint8_t> moov) {
    Mp4Finalizer::Result result;
    result.outcome = Mp4Finalizer::Outcome::alreadyFinal;
    Mp4BoxReader mvhd(child(moov, "mvhd"));
    const uint8_t version = mvhd.u8();
    mvhd.skip(3 + (version == 1 ? 16 : 8));
    const uint32_t timescale = mvhd.u32();
    const uint64_t duration = version == 1 ? mvhd.u64() : mvhd.u32();
    result.durationSeconds = timescale ? double(duration) / timescale : 0;
    for (const Mp4Box& box : Mp4BoxReader::boxes(moov)) {
        if (!box.is("trak"))
            continue;
        const auto stbl =
            child(child(child(Mp4BoxReader::payload(moov, box), "mdia"), "minf"), "stbl");
        Mp4BoxReader stsz(child(stbl, "stsz"));
        stsz.skip(8);
        result.samples += stsz.u32();
    }
    return result;
}

void syncAndClose(UniqueFd& fd) {
    if (fsync(fd.get()) != 0)
        Mp4FileIo::throwErrno("fsync");
    if (fd.close() != 0)
        Mp4FileIo::throwErrno("close");
}

// Opens `name` of `dirfd` for reading: a regular file only, never through a link, and without
// waiting on a FIFO or a device that someone put there instead.
UniqueFd openRegular(int dirfd, const std::string& name, int flags) {
    UniqueFd fd(openat(dirfd, name.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        Mp4FileIo::throwErrno("open");
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        Mp4FileIo::throwErrno("stat");
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("not a regular file");
    const int status = fcntl(fd.get(), F_GETFL);
    if (status < 0 || fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        Mp4FileIo::throwErrno("fcntl");
    return fd;
}

// The movie header of a recording's file, read from the top-level boxes.
struct MovieHeader {
    size_t index = 0; // among the top-level boxes
    std::vector<uint8_t> bytes;
};

// Nothing when the file holds no whole moov (it ends within its header).
std::optional<MovieHeader> readMovieHeader(int fd, const std::vector<Mp4Box>& top) {
    for (size_t i = 0; i < top.size(); ++i) {
        if (!top[i].complete || !top[i].is("moov"))
            continue;
        if (top[i].payloadSize() > largestMoov)
            throw std::runtime_error("movie header too large: not a recording's MP4 file");
        return MovieHeader{i, Mp4FileIo::readAt(fd, top[i].payloadOffset(), top[i].payloadSize())};
    }
    return std::nullopt;
}

// The tracks a fragmented file's moov describes, with the sample defaults of its mvex.
std::vector<Track> readTracks(std::span<const uint8_t> moov, std::span<const uint8_t> mvex) {
    std::vector<Track> tracks;
    for (const Mp4Box& box : Mp4BoxReader::boxes(moov))
        if (box.is("trak"))
            tracks.push_back(parseTrak(Mp4BoxReader::payload(moov, box)));
    for (const Mp4Box& box : Mp4BoxReader::boxes(mvex)) {
        if (!box.is("trex"))
            continue;
        Mp4BoxReader trex(Mp4BoxReader::payload(mvex, box));
        trex.skip(4);
        if (Track* t = trackWithId(tracks, trex.u32())) {
            trex.skip(4);
            t->defaults = {trex.u32(), trex.u32(), trex.u32()};
        }
    }
    if (tracks.empty())
        throw std::runtime_error("movie header without tracks");
    return tracks;
}

// Whole fragments after the moov, in file order, up to the first one that is not; their samples
// go into `tracks`.
std::vector<Fragment> readFragments(int fd, const std::vector<Mp4Box>& top, size_t moovIndex,
                                    std::vector<Track>& tracks) {
    std::vector<Fragment> fragments;
    uint64_t dataSize = 0;
    for (size_t i = moovIndex + 1; i + 1 < top.size(); ++i) {
        const Mp4Box& box = top[i];
        if (!box.complete)
            break;
        if (!isFragmentHeader(fd, box))
            continue;
        const Mp4Box& mdat = top[i + 1];
        if (!mdat.complete || !mdat.is("mdat") || box.payloadSize() > largestMoov)
            break;
        const auto moofBytes = Mp4FileIo::readAt(fd, box.payloadOffset(), box.payloadSize());
        try {
            parseFragment(moofBytes, box.offset, mdat, tracks, dataSize);
        } catch (const std::runtime_error&) {
            break; // a fragment that is not whole ends what can be kept
        }
        fragments.push_back({mdat.payloadOffset(), mdat.payloadSize()});
        dataSize += mdat.payloadSize();
        ++i;
    }
    return fragments;
}

// A file that was closed cleanly says where the recording ended.
void readRecordingEnd(int fd, const std::vector<Mp4Box>& top, std::vector<Track>& tracks) {
    for (const Mp4Box& box : top) {
        if (!box.complete || !box.is("free") || box.payloadSize() != 16)
            continue;
        const auto payload = Mp4FileIo::readAt(fd, box.payloadOffset(), 16);
        if (!std::equal(Mp4MovieBoxes::recordingEndTag.begin(),
                        Mp4MovieBoxes::recordingEndTag.end(), payload.begin()))
            continue;
        Mp4BoxReader r(std::span<const uint8_t>(payload).subspan(8));
        const uint64_t end = Mp4Ticks::rescale(r.u64(), 1000000000, Mp4MovieBoxes::movieTimescale);
        for (Track& t : tracks)
            t.end = end;
    }
}

uint64_t declaredDuration(const Track& t) {
    uint64_t sum = 0;
    for (const Sample& s : t.samples)
        sum += s.duration;
    return sum;
}

// The decode times of the fragments must make the recording's one timeline: never going back, no
// gap longer than what the samples themselves last, no track starting after the whole recording
// would have ended. Where they do not (a damaged tfdt), the finalised file would play less than
// the fragmented one, which players read by its sample durations: it is kept as it is.
void checkTimeline(const std::vector<Track>& tracks) {
    uint64_t longest = 0; // movie timescale
    for (const Track& t : tracks)
        longest = std::max(longest, Mp4Ticks::rescale(declaredDuration(t), t.timescale,
                                                      Mp4MovieBoxes::movieTimescale));
    for (const Track& t : tracks) {
        if (t.samples.empty())
            continue;
        for (size_t i = 0; i + 1 < t.samples.size(); ++i)
            if (t.samples[i + 1].dts < t.samples[i].dts)
                throw std::runtime_error("the fragments' decode times go back");
        const uint64_t declared = declaredDuration(t);
        const uint64_t span = t.samples.back().dts + t.samples.back().duration - t.samples[0].dts;
        if (span > declared + std::max<uint64_t>(declared / 10, t.timescale))
            throw std::runtime_error("the fragments' decode times leave gaps");
        if (Mp4Ticks::rescale(t.samples[0].dts, t.timescale, Mp4MovieBoxes::movieTimescale) >
            longest + Mp4MovieBoxes::movieTimescale)
            throw std::runtime_error("a track starts after the recording would have ended");
    }
}

// The finalised file's header: ftyp, moov with the sample tables, and the mdat's own header.
std::vector<uint8_t> finalHeader(const std::vector<Track>& tracks, uint64_t dataSize) {
    // The sample tables' size does not depend on the offsets they hold, only on their width.
    std::vector<uint8_t> header = Mp4FinalMovie::build(tracks, 0, false);
    const bool wideData = dataSize + 8 > UINT32_MAX;
    const uint64_t mdatHeader = wideData ? 16 : 8;
    const bool wideOffsets = header.size() + mdatHeader + dataSize > UINT32_MAX;
    header = Mp4FinalMovie::build(tracks, 0, wideOffsets);
    header = Mp4FinalMovie::build(tracks, header.size() + mdatHeader, wideOffsets);
    Mp4BoxWriter mdat;
    if (wideData) {
        mdat.u32(1);
        mdat.fourcc("mdat");
        mdat.u64(16 + dataSize);
    } else {
        mdat.u32(uint32_t(8 + dataSize));
        mdat.fourcc("mdat");
    }
    header.insert(header.end(), mdat.buffer().begin(), mdat.buffer().end());
    return header;
}

// Reads the new file back before it replaces anything: ftyp, moov and mdat whole, the data all
// there, and its header holding the samples and the duration that the fragments gave.
void checkWritten(int dirfd, const std::string& temporary, const Mp4Finalizer::Result& expected,
                  uint64_t dataSize) {
    const UniqueFd written = openRegular(dirfd, temporary, O_RDONLY);
    const auto top = Mp4BoxReader::boxesInFile(written.get());
    if (top.size() != 3 || !top[0].is("ftyp") || !top[1].is("moov") || !top[2].is("mdat") ||
        !top[2].complete || top[2].payloadSize() != dataSize)
        throw std::runtime_error("the finalised file does not read back whole");
    const auto moov =
        Mp4FileIo::readAt(written.get(), top[1].payloadOffset(), top[1].payloadSize());
    const Mp4Finalizer::Result read = alreadyFinal(moov);
    if (read.samples != expected.samples ||
        std::abs(read.durationSeconds - expected.durationSeconds) > 0.001)
        throw std::runtime_error("the finalised file holds less than its fragments");
}

// Writes `header` and the fragments' sample data into a new temporary file, checks it, and puts
// it in the place of `name`. On failure the temporary file is gone and `name` untouched.
void replaceWithFinal(int dirfd, const std::string& name, int in,
                      const std::vector<uint8_t>& header, const std::vector<Fragment>& fragments,
                      const Mp4Finalizer::Result& expected, uint64_t dataSize) {
    const std::string temporary = Mp4Finalizer::temporaryName(name);
    if (unlinkat(dirfd, temporary.c_str(), 0) != 0 && errno != ENOENT)
        Mp4FileIo::throwErrno("remove the stale temporary file");
    UniqueFd out(openat(dirfd, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        Mp4FileIo::throwErrno("create the temporary file");
    try {
        Mp4FileIo::writeAll(out.get(), header);
        for (const Fragment& f : fragments)
            Mp4FileIo::copyRange(in, f.dataOffset, f.dataSize, out.get());
        syncAndClose(out);
        checkWritten(dirfd, temporary, expected, dataSize);
        if (renameat(dirfd, temporary.c_str(), dirfd, name.c_str()) != 0)
            Mp4FileIo::throwErrno("rename");
    } catch (...) {
        unlinkat(dirfd, temporary.c_str(), 0);
        throw;
    }
    if (fsync(dirfd) != 0)
        Mp4FileIo::throwErrno("fsync the directory");
}

Mp4Finalizer::Result finalizeOpen(int dirfd, const std::string& name, int in) {
    const auto top = Mp4BoxReader::boxesInFile(in);
    const std::optional<MovieHeader> header = readMovieHeader(in, top);
    if (!header) {
        // Killed before its header was whole (the first moments of a recording): it holds
        // nothing that could be played, and never will.
        const bool beforeAnyData = std::all_of(top.begin(), top.end(), [](const Mp4Box& b) {
            return !b.complete || b.is("ftyp") || b.is("moov");
        });
        if (beforeAnyData) {
            Mp4Finalizer::Result empty;
            empty.outcome = Mp4Finalizer::Outcome::empty;
            return empty;
        }
        throw std::runtime_error("no movie header: not a recording's MP4 file");
    }
    const std::span<const uint8_t> moov(header->bytes);
    const auto mvex = child(moov, "mvex");
    if (mvex.empty())
        return alreadyFinal(moov);

    std::vector<Track> tracks = readTracks(moov, mvex);
    const std::vector<Fragment> fragments = readFragments(in, top, header->index, tracks);
    readRecordingEnd(in, top, tracks);
    checkTimeline(tracks);

    Mp4Finalizer::Result result;
    uint64_t dataSize = 0;
    for (const Fragment& f : fragments)
        dataSize += f.dataSize;
    for (Track& t : tracks) {
        closeGaps(t);
        result.samples += t.samples.size();
    }
    result.outcome = Mp4Finalizer::Outcome::finalized;
    result.durationSeconds =
        double(Mp4FinalMovie::duration(tracks)) / Mp4MovieBoxes::movieTimescale;
    replaceWithFinal(dirfd, name, in, finalHeader(tracks, dataSize), fragments, result, dataSize);
    return result;
}

} // namespace

std::string Mp4Finalizer::temporaryName(const std::string& name) {
    return "." + name + ".finalizing";
}

Mp4Finalizer::Result Mp4Finalizer::finalize(int dirfd, const std::string& name) {
    try {
        const UniqueFd in = openRegular(dirfd, name, O_RDONLY);
        return finalizeOpen(dirfd, name, in.get());
    } catch (const std::exception& e) {
        Result result;
        result.outcome = Outcome::failed;
        result.error = e.what();
        return result;
    }
}

#include "Mp4FinalMovie.h"

#include "Mp4BoxWriter.h"
#include "Mp4MovieBoxes.h"
#include "Mp4Ticks.h"

#include <algorithm>

namespace {

using Track = Mp4SampleTrack;
using Sample = Mp4SampleTrack::Sample;
using Chunk = Mp4SampleTrack::Chunk;

struct Timing {
    uint64_t mediaDuration = 0; // track timescale
    uint64_t emptyEdit = 0;     // movie timescale
    int64_t mediaTime = 0;      // track timescale
    uint64_t presented = 0;     // movie timescale
};

Timing timing(const Track& t) {
    Timing out;
    for (const Sample& s : t.samples)
        out.mediaDuration += s.duration;
    if (t.samples.empty())
        return out;
    const Sample& first = t.samples.front();
    const int64_t offset = std::max<int32_t>(first.compositionOffset, 0);
    out.emptyEdit =
        Mp4Ticks::rescale(first.dts + uint64_t(offset), t.timescale, Mp4MovieBoxes::movieTimescale);
    out.mediaTime = offset + t.editMediaTime;
    const uint64_t media = out.mediaDuration > uint64_t(out.mediaTime)
                               ? out.mediaDuration - uint64_t(out.mediaTime)
                               : 0;
    out.presented = Mp4Ticks::rescale(media, t.timescale, Mp4MovieBoxes::movieTimescale);
    if (t.end && *t.end > out.emptyEdit)
        out.presented = std::min(out.presented, *t.end - out.emptyEdit);
    return out;
}

template <typename T, typename Get>
std::vector<std::pair<uint32_t, T>> runLengths(const std::vector<Sample>& samples, Get get) {
    std::vector<std::pair<uint32_t, T>> out;
    for (const Sample& s : samples) {
        const T v = get(s);
        if (!out.empty() && out.back().second == v)
            ++out.back().first;
        else
            out.emplace_back(1, v);
    }
    return out;
}

// stts, ctts where samples are shown out of decode order, stss where not every one is a sync
// sample.
void sampleTimes(Mp4BoxWriter& w, const Track& t) {
    const auto durations =
        runLengths<uint32_t>(t.samples, [](const Sample& s) { return s.duration; });
    w.beginFull("stts", 0, 0);
    w.u32(uint32_t(durations.size()));
    for (const auto& [count, duration] : durations) {
        w.u32(count);
        w.u32(duration);
    }
    w.end();

    const bool offsets = std::any_of(t.samples.begin(), t.samples.end(),
                                     [](const Sample& s) { return s.compositionOffset != 0; });
    if (offsets) {
        const auto runs =
            runLengths<int32_t>(t.samples, [](const Sample& s) { return s.compositionOffset; });
        w.beginFull("ctts", 1, 0);
        w.u32(uint32_t(runs.size()));
        for (const auto& [count, offset] : runs) {
            w.u32(count);
            w.u32(uint32_t(offset));
        }
        w.end();
    }

    const size_t syncCount = size_t(
        std::count_if(t.samples.begin(), t.samples.end(), [](const Sample& s) { return s.sync; }));
    if (syncCount != t.samples.size()) {
        w.beginFull("stss", 0, 0);
        w.u32(uint32_t(syncCount));
        for (size_t i = 0; i < t.samples.size(); ++i)
            if (t.samples[i].sync)
                w.u32(uint32_t(i + 1));
        w.end();
    }
}

// stsc, stsz and stco (co64 for wide offsets): every chunk's samples and where it lies.
void sampleLayout(Mp4BoxWriter& w, const Track& t, uint64_t dataStart, bool wideOffsets) {
    std::vector<std::pair<uint32_t, uint32_t>> stsc; // first chunk, samples per chunk
    for (size_t i = 0; i < t.chunks.size(); ++i)
        if (stsc.empty() || stsc.back().second != t.chunks[i].samples)
            stsc.emplace_back(uint32_t(i + 1), t.chunks[i].samples);
    w.beginFull("stsc", 0, 0);
    w.u32(uint32_t(stsc.size()));
    for (const auto& [firstChunk, samples] : stsc) {
        w.u32(firstChunk);
        w.u32(samples);
        w.u32(1); // sample description
    }
    w.end();

    w.beginFull("stsz", 0, 0);
    w.u32(0);
    w.u32(uint32_t(t.samples.size()));
    for (const Sample& s : t.samples)
        w.u32(s.size);
    w.end();

    w.beginFull(wideOffsets ? "co64" : "stco", 0, 0);
    w.u32(uint32_t(t.chunks.size()));
    for (const Chunk& c : t.chunks) {
        if (wideOffsets)
            w.u64(dataStart + c.offset);
        else
            w.u32(uint32_t(dataStart + c.offset));
    }
    w.end();
}

void sampleTables(Mp4BoxWriter& w, const Track& t, uint64_t dataStart, bool wideOffsets) {
    w.begin("stbl");
    w.bytes(t.stsd);
    sampleTimes(w, t);
    sampleLayout(w, t, dataStart, wideOffsets);
    w.end();
}

} // namespace

uint64_t Mp4FinalMovie::duration(const std::vector<Mp4SampleTrack>& tracks) {
    uint64_t duration = 0;
    for (const Track& t : tracks) {
        const Timing time = timing(t);
        duration = std::max(duration, time.emptyEdit + time.presented);
    }
    return duration;
}

std::vector<uint8_t> Mp4FinalMovie::build(const std::vector<Mp4SampleTrack>& tracks,
                                          uint64_t dataStart, bool wideOffsets) {
    Mp4BoxWriter w;
    Mp4MovieBoxes::ftyp(w, false);
    w.begin("moov");
    uint32_t nextId = 1;
    for (const Track& t : tracks)
        nextId = std::max(nextId, t.id + 1);
    Mp4MovieBoxes::mvhd(w, duration(tracks), nextId);
    for (const Track& t : tracks) {
        const Timing time = timing(t);
        w.begin("trak");
        Mp4MovieBoxes::tkhd(w, t.id, time.emptyEdit + time.presented, t.video, t.width16,
                            t.height16);
        std::vector<Mp4MovieBoxes::Edit> edits;
        if (time.emptyEdit > 0)
            edits.push_back({time.emptyEdit, -1});
        if (time.emptyEdit > 0 || time.mediaTime > 0)
            edits.push_back({time.presented, time.mediaTime});
        if (!edits.empty() && !t.samples.empty())
            Mp4MovieBoxes::edts(w, edits);
        w.begin("mdia");
        Mp4MovieBoxes::mdhd(w, t.timescale, time.mediaDuration);
        Mp4MovieBoxes::hdlr(w, t.video);
        w.begin("minf");
        Mp4MovieBoxes::mediaInformationHeaders(w, t.video);
        sampleTables(w, t, dataStart, wideOffsets);
        w.end(); // minf
        w.end(); // mdia
        w.end(); // trak
    }
    w.end(); // moov
    return std::move(w.buffer());
}

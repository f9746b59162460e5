#include "Mp4TestRecording.h"

#include "engine/bundle/mp4/FragmentedMp4Writer.h"
#include "engine/bundle/mp4/Mp4BoxReader.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>

const Mp4TestRecording::Encoded& Mp4TestRecording::encoded() {
    static const Encoded streams;
    return streams;
}

Mp4TestRecording::Written
Mp4TestRecording::write(int dirfd, const std::string& name, const Streams& streams,
                        const std::function<void(FragmentedMp4Writer&)>& setUp) {
    std::vector<Mp4TrackFormat> formats;
    if (streams.video)
        formats.push_back(streams.video->format);
    if (streams.audio)
        formats.push_back(streams.audio->format);
    FragmentedMp4Writer writer(dirfd, name, formats);
    if (setUp)
        setUp(writer);

    const size_t audioTrack = streams.video ? 1 : 0;
    auto videoTime = [&](size_t i) {
        const auto& s = streams.video->samples[i];
        const int64_t jitter =
            streams.irregularVideo ? int64_t((i * 7919) % 25) * 1'000'000 - 12'000'000 : 0;
        return std::pair{streams.videoStartNs + s.pts + (i ? jitter : 0),
                         streams.videoStartNs + s.dts + (i ? jitter : 0)};
    };
    Written written;
    size_t v = 0, a = 0;
    const size_t videoCount = streams.video ? streams.video->samples.size() : 0;
    const size_t audioCount = streams.audio ? streams.audio->samples.size() : 0;
    while (v < videoCount || a < audioCount) {
        const bool takeVideo =
            v < videoCount &&
            (a == audioCount ||
             videoTime(v).second <= streams.audio->samples[a].dts + streams.audioLatencyNs);
        if (takeVideo) {
            const auto [pts, dts] = videoTime(v);
            const auto& s = streams.video->samples[v++];
            writer.addSample(0, pts, dts, s.keyframe, s.data);
            written.endNs = std::max(written.endNs, pts + 33'333'333);
        } else {
            const auto& s = streams.audio->samples[a++];
            writer.addSample(audioTrack, s.pts, s.dts, true, s.data);
            written.endNs = std::max(written.endNs, s.pts + 21'333'333);
        }
    }
    written.videoSamples = videoCount;
    written.audioSamples = audioCount;
    written.finished = writer.finish(written.endNs);
    return written;
}

std::vector<Mp4TestRecording::Fragment> Mp4TestRecording::fragments(const std::string& path,
                                                                    bool hasVideo) {
    const std::vector<uint8_t> file = read(path);
    const auto top = Mp4BoxReader::boxes(file);
    std::vector<Fragment> out;
    for (size_t i = 0; i + 1 < top.size(); ++i) {
        if (!top[i].is("moof"))
            continue;
        Fragment f{top[i].offset, top[i + 1].end(), 0, 0};
        const auto moof = Mp4BoxReader::payload(file, top[i]);
        for (const Mp4Box& traf : Mp4BoxReader::boxes(moof)) {
            if (!traf.is("traf"))
                continue;
            const auto trafBytes = Mp4BoxReader::payload(moof, traf);
            const auto parts = Mp4BoxReader::boxes(trafBytes);
            Mp4BoxReader tfhd(Mp4BoxReader::payload(trafBytes, *Mp4BoxReader::find(parts, "tfhd")));
            tfhd.skip(4);
            const uint32_t track = tfhd.u32();
            Mp4BoxReader trun(Mp4BoxReader::payload(trafBytes, *Mp4BoxReader::find(parts, "trun")));
            trun.skip(4);
            (hasVideo && track == 1 ? f.videoSamples : f.audioSamples) += trun.u32();
        }
        out.push_back(f);
    }
    return out;
}

Mp4TestRecording::Fragment Mp4TestRecording::samplesIn(const std::vector<Fragment>& fragments,
                                                       size_t count) {
    Fragment sum;
    for (size_t i = 0; i < count && i < fragments.size(); ++i) {
        sum.videoSamples += fragments[i].videoSamples;
        sum.audioSamples += fragments[i].audioSamples;
    }
    return sum;
}

std::vector<uint8_t> Mp4TestRecording::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Mp4TestRecording::save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool Mp4TestRecording::writeKilledAt(int dirfd, const std::string& name, const Streams& streams,
                                     uint64_t length) {
    // The child only writes (glibc keeps malloc usable after fork), then ends without running
    // anything of the parent's.
    const pid_t child = fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const rlimit limit{rlim_t(length), rlim_t(length)};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);
        try {
            write(dirfd, name, streams);
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

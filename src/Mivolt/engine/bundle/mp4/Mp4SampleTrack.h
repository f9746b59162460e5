#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// One track of a fragmented recording as the finaliser gathers it: how its samples are described,
// each sample's time, size and kind, and the chunks they are laid out in for the finalised file.
struct Mp4SampleTrack {
    struct Sample {
        uint64_t dts = 0;
        uint32_t duration = 0;
        uint32_t size = 0;
        int32_t compositionOffset = 0;
        bool sync = true;
    };

    struct Chunk {
        uint64_t offset = 0; // in the new file's sample data
        uint32_t samples = 0;
    };

    struct Defaults {
        uint32_t duration = 0;
        uint32_t size = 0;
        uint32_t flags = 0;
    };

    uint32_t id = 0;
    bool video = false;
    uint32_t timescale = 0;
    uint32_t width16 = 0;
    uint32_t height16 = 0;
    std::vector<uint8_t> stsd;   // the whole box, as the writer described the samples
    int64_t editMediaTime = 0;   // the priming edit of the fragmented file
    std::optional<uint64_t> end; // where the recording ended, movie timescale, when it says
    Defaults defaults;
    std::vector<Sample> samples;
    std::vector<Chunk> chunks;
};

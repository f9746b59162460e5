#pragma once

#include "Mp4SampleTrack.h"

#include <cstdint>
#include <vector>

// The finalised file's ftyp and moov: every track's edits and full sample tables, for sample data
// that starts at `dataStart` of the new file.
class Mp4FinalMovie {
public:
    // ftyp and moov; `wideOffsets` writes co64 instead of stco.
    static std::vector<uint8_t> build(const std::vector<Mp4SampleTrack>& tracks, uint64_t dataStart,
                                      bool wideOffsets);
    // The longest track's end as the edits present it, in the movie timescale.
    static uint64_t duration(const std::vector<Mp4SampleTrack>& tracks);
};

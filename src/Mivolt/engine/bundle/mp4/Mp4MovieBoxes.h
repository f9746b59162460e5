#pragma once

#include "Mp4BoxWriter.h"
#include "Mp4TrackFormat.h"
#include <array>

#include <cstdint>
#include <vector>

// The header boxes shared by the fragmented file and the finalised one.
class Mp4MovieBoxes {
public:
    // The movie's clock: the video's own 90 kHz, so an edit that delays a video track is exact to
    // its tick, and an audio track's start is exact to 11 us.
    static constexpr uint32_t movieTimescale = 90000;
    // Tags the `free` box a finished fragmented file ends with: the recording's end (u64 ns),
    // which the finaliser cuts each track to (an AAC track's last frame is padded past it).
    static constexpr std::array<uint8_t, 8> recordingEndTag{'m', 'v', 'l', 't', 'e', 'n', 'd', '1'};

    struct Edit {
        uint64_t duration; // in the movie timescale
        int64_t mediaTime; // in the track's timescale; -1 = an empty edit
    };

    static void ftyp(Mp4BoxWriter& w, bool fragmented);
    static void mvhd(Mp4BoxWriter& w, uint64_t duration, uint32_t nextTrackId);
    static void tkhd(Mp4BoxWriter& w, uint32_t trackId, uint64_t duration, bool video,
                     uint32_t width16, uint32_t height16);
    static void edts(Mp4BoxWriter& w, const std::vector<Edit>& edits);
    static void mdhd(Mp4BoxWriter& w, uint32_t timescale, uint64_t duration);
    static void hdlr(Mp4BoxWriter& w, bool video);
    // vmhd or smhd, and the data reference (samples in this file).
    static void mediaInformationHeaders(Mp4BoxWriter& w, bool video);
    static void stsd(Mp4BoxWriter& w, const Mp4TrackFormat& format);
};

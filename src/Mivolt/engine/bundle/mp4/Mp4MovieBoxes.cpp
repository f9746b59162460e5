#include "Mp4MovieBoxes.h"

#include <array>
#include <stdexcept>

namespace {

constexpr std::array<uint32_t, 9> unityMatrix{0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

void matrix(Mp4BoxWriter& w) {
    for (uint32_t v : unityMatrix)
        w.u32(v);
}

// An MPEG-4 descriptor header; the length in the 4-byte form every reader accepts.
void descriptor(Mp4BoxWriter& w, uint8_t tag, size_t length) {
    w.u8(tag);
    w.u8(uint8_t(0x80 | ((length >> 21) & 0x7f)));
    w.u8(uint8_t(0x80 | ((length >> 14) & 0x7f)));
    w.u8(uint8_t(0x80 | ((length >> 7) & 0x7f)));
    w.u8(uint8_t(length & 0x7f));
}

void esds(Mp4BoxWriter& w, const Mp4TrackFormat& f) {
    const size_t asc = f.audioSpecificConfig.size();
    const size_t decoderSpecific = 5 + asc;
    const size_t decoderConfig = 13 + decoderSpecific;
    const size_t slConfig = 5 + 1;
    w.beginFull("esds", 0, 0);
    descriptor(w, 0x03, 3 + decoderConfig + 5 + slConfig);
    w.u16(0); // ES_ID
    w.u8(0);  // no dependency, URL or OCR stream
    descriptor(w, 0x04, decoderConfig);
    w.u8(0x40); // MPEG-4 audio
    w.u8(0x15); // audio stream, upstream 0, reserved 1
    w.u24(0);   // buffer size: unknown
    w.u32(0);   // max bitrate: unknown
    w.u32(0);   // average bitrate: variable
    descriptor(w, 0x05, asc);
    w.bytes(f.audioSpecificConfig);
    descriptor(w, 0x06, 1);
    w.u8(0x02); // reserved for MP4
    w.end();
}

} // namespace

void Mp4MovieBoxes::ftyp(Mp4BoxWriter& w, bool fragmented) {
    w.begin("ftyp");
    w.fourcc("isom");
    w.u32(0x200);
    w.fourcc("isom");
    w.fourcc(fragmented ? "iso6" : "iso2");
    w.fourcc("avc1");
    w.fourcc("mp41");
    w.end();
}

void Mp4MovieBoxes::mvhd(Mp4BoxWriter& w, uint64_t duration, uint32_t nextTrackId) {
    const bool wide = duration > UINT32_MAX;
    w.beginFull("mvhd", wide ? 1 : 0, 0);
    if (wide) {
        w.u64(0);
        w.u64(0);
        w.u32(movieTimescale);
        w.u64(duration);
    } else {
        w.u32(0);
        w.u32(0);
        w.u32(movieTimescale);
        w.u32(uint32_t(duration));
    }
    w.u32(0x00010000); // rate 1.0
    w.u16(0x0100);     // volume 1.0
    w.zeros(10);
    matrix(w);
    w.zeros(24);
    w.u32(nextTrackId);
    w.end();
}

void Mp4MovieBoxes::tkhd(Mp4BoxWriter& w, uint32_t trackId, uint64_t duration, bool video,
                         uint32_t width16, uint32_t height16) {
    const bool wide = duration > UINT32_MAX;
    w.beginFull("tkhd", wide ? 1 : 0, 0x3); // enabled, in the movie
    if (wide) {
        w.u64(0);
        w.u64(0);
        w.u32(trackId);
        w.u32(0);
        w.u64(duration);
    } else {
        w.u32(0);
        w.u32(0);
        w.u32(trackId);
        w.u32(0);
        w.u32(uint32_t(duration));
    }
    w.zeros(8);
    w.u16(0); // layer
    w.u16(0); // alternate group
    w.u16(video ? 0 : 0x0100);
    w.u16(0);
    matrix(w);
    w.u32(video ? width16 : 0);
    w.u32(video ? height16 : 0);
    w.end();
}

void Mp4MovieBoxes::edts(Mp4BoxWriter& w, const std::vector<Edit>& edits) {
    bool wide = false;
    for (const Edit& e : edits)
        wide = wide || e.duration > UINT32_MAX || e.mediaTime > INT32_MAX;
    w.begin("edts");
    w.beginFull("elst", wide ? 1 : 0, 0);
    w.u32(uint32_t(edits.size()));
    for (const Edit& e : edits) {
        if (wide) {
            w.u64(e.duration);
            w.u64(uint64_t(e.mediaTime));
        } else {
            w.u32(uint32_t(e.duration));
            w.u32(uint32_t(int32_t(e.mediaTime)));
        }
        w.u16(1); // rate 1.0
        w.u16(0);
    }
    w.end();
    w.end();
}

void Mp4MovieBoxes::mdhd(Mp4BoxWriter& w, uint32_t timescale, uint64_t duration) {
    const bool wide = duration > UINT32_MAX;
    w.beginFull("mdhd", wide ? 1 : 0, 0);
    if (wide) {
        w.u64(0);
        w.u64(0);
        w.u32(timescale);
        w.u64(duration);
    } else {
        w.u32(0);
        w.u32(0);
        w.u32(timescale);
        w.u32(uint32_t(duration));
    }
    w.u16(0x55c4); // language "und"
    w.u16(0);
    w.end();
}

void Mp4MovieBoxes::hdlr(Mp4BoxWriter& w, bool video) {
    const std::string_view name = video ? "VideoHandler" : "SoundHandler";
    w.beginFull("hdlr", 0, 0);
    w.u32(0);
    w.fourcc(video ? "vide" : "soun");
    w.zeros(12);
    w.bytes({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
    w.u8(0);
    w.end();
}

void Mp4MovieBoxes::mediaInformationHeaders(Mp4BoxWriter& w, bool video) {
    if (video) {
        w.beginFull("vmhd", 0, 1);
        w.zeros(8); // graphics mode copy, no colour
    } else {
        w.beginFull("smhd", 0, 0);
        w.zeros(4); // centred balance
    }
    w.end();
    w.begin("dinf");
    w.beginFull("dref", 0, 0);
    w.u32(1);
    w.beginFull("url ", 0, 1); // the data is in this file
    w.end();
    w.end();
    w.end();
}

void Mp4MovieBoxes::stsd(Mp4BoxWriter& w, const Mp4TrackFormat& f) {
    w.beginFull("stsd", 0, 0);
    w.u32(1);
    if (f.isVideo()) {
        if (f.avcC.empty() || f.width <= 0 || f.height <= 0 || f.width > 0xffff ||
            f.height > 0xffff)
            throw std::invalid_argument("an H.264 track needs its size and avcC");
        w.begin("avc1");
        w.zeros(6);
        w.u16(1); // data reference
        w.zeros(16);
        w.u16(uint16_t(f.width));
        w.u16(uint16_t(f.height));
        w.u32(0x00480000); // 72 dpi
        w.u32(0x00480000);
        w.u32(0);
        w.u16(1);    // one frame per sample
        w.zeros(32); // compressor name
        w.u16(0x18); // colour, no alpha
        w.u16(0xffff);
        w.begin("avcC");
        w.bytes(f.avcC);
        w.end();
        if (f.bt709) {
            w.begin("colr");
            w.fourcc("nclx");
            w.u16(1); // primaries BT.709
            w.u16(1); // transfer BT.709
            w.u16(1); // matrix BT.709
            w.u8(0);  // limited range
            w.end();
        }
        w.begin("pasp");
        w.u32(1);
        w.u32(1);
        w.end();
        w.end();
    } else {
        if (f.audioSpecificConfig.empty() || f.sampleRate <= 0 || f.sampleRate > 0xffff ||
            f.channels <= 0)
            throw std::invalid_argument("an AAC track needs its rate, channels and config");
        w.begin("mp4a");
        w.zeros(6);
        w.u16(1); // data reference
        w.zeros(8);
        w.u16(uint16_t(f.channels));
        w.u16(16);
        w.u16(0);
        w.u16(0);
        w.u32(uint32_t(f.sampleRate) << 16);
        esds(w, f);
        w.end();
    }
    w.end();
}

#pragma once

#include <cstdint>
#include <vector>

// What one track of an MP4 file holds, as the encoders and parsers describe it.
struct Mp4TrackFormat {
    enum class Codec { h264, aac };
    Codec codec = Codec::h264;
    // 90000 for video, the sample rate for audio.
    uint32_t timescale = 90000;

    // h264: samples are access units with 4-byte length prefixes (stream-format=avc,
    // alignment=au); avcC is the codec_data of those caps. bt709 marks BT.709 limited range.
    int width = 0;
    int height = 0;
    bool bt709 = false;
    std::vector<uint8_t> avcC;

    // aac: raw AAC frames of 1024 PCM samples each; audioSpecificConfig is the codec_data.
    // priming = the encoder's delay in samples (1024 for avenc_aac), cut by an edit list.
    int sampleRate = 0;
    int channels = 0;
    std::vector<uint8_t> audioSpecificConfig;
    uint32_t priming = 0;

    bool isVideo() const { return codec == Codec::h264; }
};

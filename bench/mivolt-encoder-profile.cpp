// Prints the x264enc properties of the recorder's display encoder profile for a picture size, as
// gst-launch text: mivolt-encoder-profile WIDTH HEIGHT
#include "engine/recorder/EncoderProfile.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mivolt-encoder-profile WIDTH HEIGHT\n");
        return 2;
    }
    const EncoderProfile& p = EncoderProfile::forDisplay(std::atoi(argv[1]), std::atoi(argv[2]));
    std::printf("pass=%s quantizer=%d speed-preset=%s tune=%s key-int-max=%d bitrate=%d "
                "vbv-buf-capacity=%d threads=%d bframes=0\n",
                p.rateControl, p.quantizer, p.preset, p.tune, p.keyFrameFrames, p.maxBitrateKbps,
                p.bufferMs, p.encoderThreads());
    return 0;
}

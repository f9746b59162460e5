#pragma once

#include <glib-object.h>

// The display's BGRx frames to NV12 (BT.709, limited range) for the encoder, in one pass over
// the picture. videoconvert goes through a per-pixel table lookup for RGB to YUV and needs an
// eighth of a core at 1080p30; this pass (AVX2 where the CPU has it) needs a small part of that.
// Chroma is the mean of each 2x2 block.
//
// registerDisplayElements() registers it as "mivoltrgbtonv12".
GType rgbToNv12Type();

namespace rgbtonv12 {
// Converts two rows of `pairs` * 2 BGRx pixels (each read as a little-endian 32-bit word) into
// two luma rows and one interleaved chroma row. Exposed for tests.
void convertRows(const unsigned* top, const unsigned* bottom, unsigned char* topLuma,
                 unsigned char* bottomLuma, unsigned char* chroma, int pairs);
// The same in plain C++, which the vectorised path must match to the bit.
void convertRowsPortable(const unsigned* top, const unsigned* bottom, unsigned char* topLuma,
                         unsigned char* bottomLuma, unsigned char* chroma, int pairs);
} // namespace rgbtonv12

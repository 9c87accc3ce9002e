// A TQF16 file decoded straight into the full-screen bitmap, without the planes block in
// between: each decoded strip is merged into the bitmap's rows at once. Internal to decode/.
#pragma once
#include <cstdint>

#include "pell/decode/tqf16_decoder.h"
#include "pell/toolkit/image_header.h"

namespace pell {

// The 640 x 400 4-bit bitmap, palette included, that decodeSource followed by mergePlanes
// gives, with `screen` filled; null where decodeSource gives null, or without memory.
// `rect`, when given, receives the picture's rectangle once the header has been read.
PixelBuffer* decodeSourceToScreen(const uint8_t* source, uint32_t byteCount, ImageHeader* screen,
                                  SourceRect* rect);

}  // namespace pell

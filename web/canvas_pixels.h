// A picture's pixels in the form a canvas takes (red, green, blue, opaque; top row first),
// whole or made smaller for a thumbnail. Plain C++, so that it is tested natively too.
#pragma once
#include <cstdint>
#include <vector>

#include "pell/toolkit/image_header.h"

namespace pell {

// Every pixel of a 1-, 4- or 8-bit picture through its palette. False for other depths.
bool drawRgba(const PixelBuffer* pixels, const ImageHeader& header, std::vector<uint8_t>& out);

// The picture made smaller to `width` x `height` (no larger than itself), in the same form:
// each pixel the mean colour, rounded to nearest, of the block of picture pixels it covers
// (columns x * fullWidth / width up to (x + 1) * fullWidth / width, and lines likewise).
// False for depths other than 1, 4 and 8 bits and for sizes outside 1..the picture's own.
bool drawReducedRgba(const PixelBuffer* pixels, const ImageHeader& header, uint32_t width,
                     uint32_t height, std::vector<uint8_t>& out);

}  // namespace pell

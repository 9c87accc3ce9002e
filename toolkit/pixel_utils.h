// Pixel format utilities: change one colour, expand a palette bitmap to 24 bits, spread
// packed rows into the padded row layout, and copy one 24-bit bitmap into another.
//
// A colour here packs blue in bits 0-7, green in bits 8-15 and red in bits 16-23 (0xRRGGBB),
// the opposite byte order from the pixel values of the pixel context.
#pragma once
#include <cstdint>

#include "pell/toolkit/image_header.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// Control word of blitImage24: the key's blue, green and red in bits 0-23, a tolerance of
// 0 to 63 in bits 24-29, and two flags.
constexpr uint32_t kBlitKeyMask = 0x00FFFFFF;
constexpr uint32_t kBlitToleranceShift = 24;
constexpr uint32_t kBlitToleranceMask = 0x3F;
constexpr uint32_t kBlitBlend = 0x40000000;      // each byte the average of target and source
constexpr uint32_t kBlitColourKey = 0x80000000;  // source pixels inside the key are skipped

constexpr uint32_t makeBlitControl(uint32_t keyColour, uint32_t tolerance, uint32_t flags) {
  return (keyColour & kBlitKeyMask) | ((tolerance & kBlitToleranceMask) << kBlitToleranceShift) |
         flags;
}

// 4 and 8 bits: the palette entry `key` takes the colour (its flags stay), pixels are not
// touched. 24 bits: every pixel whose three bytes equal the key's low byte takes the colour.
// 0 when done; 1 for any other depth; 2 when a palette key lies beyond the 256 entries.
uint32_t replaceColour(PixelBuffer* pixels, ImageHeader* header, uint32_t key, uint32_t colour);

// A new 24-bit bitmap, described by `newHeader`, with each pixel of a 4- or 8-bit bitmap
// replaced by its palette colour; the new header's palette and prefix stay as they were.
// A 24-bit source: its whole header is copied into `newHeader`, and the result is null.
// Null with nothing changed for any other depth or a source wider or higher than 65535;
// null when no memory was had (the new header then holds the size and depth).
PixelBuffer* expandTo24Bits(const PixelBuffer* pixels, const ImageHeader* header,
                            ImageHeader* newHeader);

// Moves `height` rows that lie packed one after the other from the block's start to the row
// layout of the header, in place. The pad bytes hold whatever the moves left there.
// 0 when done; 1, with the block untouched, when the temporary row could not be had.
uint32_t spreadRows(PixelBuffer* pixels, const ImageHeader* header);

// Copies the source into the target with the source's first pixel at target column x and
// target row y (rows counted from the bottom), clipped to the target on every side, with
// the colour key and the blend of `control`. 0 when done; 1 when the target is not 24-bit,
// 2 when the source is not. Target and source must not overlap.
uint32_t blitImage24(PixelBuffer* targetPixels, const ImageHeader* targetHeader,
                     const PixelBuffer* sourcePixels, const ImageHeader* sourceHeader, int32_t x,
                     int32_t y, uint32_t control);

}  // namespace pell

PELL_PUBLIC_API_END

// Merging four bit planes of a 640 x 400 screen into a bottom-up 4-bit bitmap, and the
// layouts of raw plane buffers.
//
// Layout (low byte of the SourceKind):  palette         entry order   plane k at
//   0                                   none (default)  -             k * 32000
//   1                                   48 bytes        blue red green 48 + k * 32000
//   8                                   48 bytes        green red blue 48 + k * 32768
//   any other                           48 bytes        green red blue 48 + k * 32000
#pragma once
#include <cstdint>

#include "pell/decode/tqf16_decoder.h"
#include "pell/toolkit/image_header.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// Blue from bit 0, green from bit 1, red from bit 2; level 16 for colours 0-7, 128 above.
extern const PaletteEntry kDefaultPalette[16];

// How a palette's levels 0-15 become colour values: times 16 as the format defines them
// (15 gives 240), or times 17 so that level 15 is full brightness (255), as emulators show
// the colours. The built-in palette of a buffer without one is not scaled.
enum class PaletteScale : uint8_t { kTimes16, kTimes17 };

// The colour value of a palette level. Only the low four bits of a stored level count: a
// byte above 15 gives the colour of its low nibble, at either scale.
constexpr uint8_t scalePaletteLevel(uint8_t level, PaletteScale scale) {
  return static_cast<uint8_t>(scale == PaletteScale::kTimes17 ? (level & 0x0F) * 17 : level << 4);
}

// The bytes a plane buffer of that layout must hold.
uint32_t planeBufferLength(SourceKind kind);

// A new 640 x 400 4-bit bitmap with the palette in `header`; null when no memory was had.
// The caller provides planeBufferLength(kind) bytes.
PixelBuffer* mergePlanes(const uint8_t* planes, SourceKind kind, ImageHeader* header,
                         PaletteScale scale = PaletteScale::kTimes16);

// Reverses the row order in place (depths 4, 8 and 24). 0 when done or nothing to do,
// non-zero when the temporary row could not be had.
uint32_t flipRows(PixelBuffer* pixels, const ImageHeader* header);

// The layout of a raw plane file from its byte count and name (which may be null);
// 0 when the count is too small for any layout.
SourceKind detectSourceKind(const uint8_t* bytes, uint32_t byteCount, const char* name);

}  // namespace pell

PELL_PUBLIC_API_END

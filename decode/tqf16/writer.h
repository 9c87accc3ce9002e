// Writing TQF16: a picture in, the smallest file that decodes to it out.
//
// The file layout and the codes are those of tqf16/format.h. Decoding
// fixes every byte of every plane column whatever codes produced it, so each plane column is
// coded on its own, as the shortest code sequence that the decoder turns into exactly its
// bytes: literals, escaped literals, fills, alternating pairs, copies from the left and from
// planes 0-2 (with and without the invert prefix), runs of every length up to their limits.
// No run passes the end of its column, no invert prefix is left unused, and nothing follows
// the last code.
#pragma once
#include <cstdint>

#include "pell/decode/tqf16/format.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/toolkit/image_header.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// The largest file the writer can produce for a rectangle: the header and two bytes per plane
// byte (every byte an escaped literal).
uint32_t tqf16WorstCaseLength(const Tqf16Rect& rect);

// A TQF16 file holding `rect` of `planes`, a block in the decoder's layout (the palette as
// green, red, blue, then four planes 32768 bytes apart); the palette bytes are written as they
// stand and the fifth header word as 0. Null for a rectangle that is empty or leaves the
// screen, or when no memory was had; otherwise a block whose first *byteCount bytes are the
// file. Release it with freeBlock.
uint8_t* writeTqf16Planes(const DecodedPlanes* planes, const Tqf16Rect& rect, uint32_t* byteCount);

// The palette level (0-15) that a colour value shows: a multiple of 16 (level x 16) or of 17
// (level x 17, the full range); -1 for any other value.
int paletteLevelOf(uint8_t value);

// A TQF16 file holding a 4-bit picture with its top-left pixel at byte column `column` and
// line `line`. Its width must be a multiple of 8, it must fit on the screen there, and palette
// entries 0-15 must sit on levels (paletteLevelOf); null otherwise, or when no memory was had.
// Decoding the file gives exactly the picture.
uint8_t* writeTqf16Picture(const PixelBuffer* pixels, const ImageHeader* header, uint32_t column,
                           uint32_t line, uint32_t* byteCount);

}  // namespace pell

PELL_PUBLIC_API_END

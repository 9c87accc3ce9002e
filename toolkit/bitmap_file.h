// Bitmap files with the 64-byte information block, written and read with the plain file
// services rather than through the image procedures.
//
// File layout, little-endian:
//   0 "BM"  2 file size (4)  6 0 (2)  8 0 (2)  10 offset of the pixel data (4)
//   14 the header's BitmapInfo block (64 bytes)
//   78 palette up to 8 bits: 2^bits entries of blue, green, red, flags (P = 8, 64, 1024)
//   78 + P the rows as they lie in the pixel buffer, bottom row first, pads included
#pragma once
#include <cstdint>

#include "pell/toolkit/image_header.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr std::size_t kBitmapFileHeaderLength = 14;

// Writes the bitmap into a new or replaced file. 0 when the whole file was written and put
// in place (renamed whole, not flushed to the disk); 1 when it could not be created or
// written, or its size does not fit the 32-bit fields.
// On failure an existing file of that name is left as it was. The header is not changed:
// the information block goes out with infoLength 64, compression 0, imageSize from the row
// layout and the resolution and colour counts zeroed.
uint32_t writeBitmapFile(const char* name, const PixelBuffer* pixels, const ImageHeader* header);

// Loads the whole file (with 2000 zero bytes behind it) and copies its 64 bytes from offset
// 14 into the header's BitmapInfo block; nothing else in the header changes. Null, with the
// header unchanged, when the file cannot be loaded. Release the block with freeBlock.
uint8_t* loadBitmapInfo(const char* name, ImageHeader* header);

}  // namespace pell

PELL_PUBLIC_API_END

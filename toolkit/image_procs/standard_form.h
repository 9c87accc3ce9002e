// What the image procedures share: the limits every reader applies before it allocates,
// the start of a standard header, and the row conversions between packed depths.
//
// Readers deliver 4, 8 or 24 bits, the depths that pixel access and the other bitmap
// operations understand: 1-bit pictures arrive as 4-bit (same indexes, same palette),
// 32-bit ones as 24-bit with the fourth byte dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pell/platform/image_io.h"
#include "pell/services/image_formats.h"
#include "pell/toolkit/image_header.h"

namespace pell {

constexpr uint32_t kMaxImageSide = 0xFFFF;  // the standard form keeps sizes in 16 bits

// Coded formats (JPEG, GIF) cannot describe more than this many pixels per byte of file
// in any ordinary stream; a header that claims more is taken for a lie, so that a tiny
// file cannot make a reader reserve a huge picture. Small pictures always pass.
constexpr uint64_t kMaxPixelsPerFileByte = 4096;
constexpr uint64_t kAlwaysPlausiblePixels = uint64_t{1} << 20;

// The reason for a picture that standardSizeAllowed refuses.
inline Failure pictureTooLarge() {
  return failureOf(FailureReason::kTooLarge,
                   "the picture passes 65535 pixels a side or 256 MiB of rows");
}

// True when a picture of that size and depth fits the standard form: both sides within 16
// bits and the padded rows within kMaxImageBytes.
bool standardSizeAllowed(uint64_t width, uint64_t height, uint32_t bitsPerPixel);

// What every reader asks of the size a header claims, before anything is decoded or reserved
// for the picture: that it fits the standard form at the depth delivered (else
// pictureTooLarge()) and the claim limit of the reading thread, if any (else
// kPictureClaimRefused, image_read.h).
Failure judgeClaimedSize(uint64_t width, uint64_t height, uint32_t bitsPerPixel);

// True when a coded file of `fileSize` bytes can plausibly hold width x height pixels.
bool plausibleForFileSize(uint64_t width, uint64_t height, uint64_t fileSize);

// Clears the header and fills the fixed fields for the size and depth, as
// allocatePixelBuffer would; the palette is left zero for the caller to fill.
void startStandardHeader(ImageHeader* header, uint32_t width, uint32_t height,
                         uint16_t bitsPerPixel);

// A writer's check of what it was handed: the depth is one of `depths` (a bit mask: bit n
// for n bits per pixel; a writer passes the depths the format table gives its code; else
// kBadArgument with `depthText`, which names them), the size fits (else kTooLarge), and
// `dataLength` is exactly the padded rows.
Failure checkStandardInput(const ImageHeader& header, std::size_t dataLength, uint64_t depths,
                           const char* depthText);

// The data of a PNG oFFs chunk for a header whose rows are a placed picture away from the
// screen's top-left corner (placedOffTheCorner): x and y in pixels (32 bits each, big-endian), unit 0. False when
// there is no such place to record.
constexpr std::size_t kPngOffsetLength = 9;
bool pngOffsetOf(const ImageHeader& header, uint8_t data[kPngOffsetLength]);

// The palette index of pixel x in a packed row of 1, 4 or 8 bits.
inline uint8_t indexAt(const uint8_t* row, uint32_t x, uint32_t bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default: return row[x];
  }
}

// One row of `width` pixels from 1 to 4 bits per pixel.
void expandRow1To4(const uint8_t* in, uint8_t* out, uint32_t width);

// Palette indexes (1, 4 or 8 bits) to blue, green, red through the header's palette.
void expandRowToBgr(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t bits,
                    const ImageHeader& header);

}  // namespace pell

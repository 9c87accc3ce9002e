// The image header and pixel buffer that every bitmap operation shares.
//
// ImageHeader, 1116 bytes, little-endian:
//   0 headerLength  4 contentType  8 mediaType  12 headerPrefix (16; see PicturePlace)
//   28..91 BitmapInfo: 28 infoLength 32 width 36 height 40 planes(2) 42 bitsPerPixel(2)
//     44 compression 48 imageSize 52 xResolution 56 yResolution 60 coloursUsed
//     64 coloursImportant 68 resolutionUnits(2) 70 reserved(2) 72 recording(2)
//     74 rendering(2) 76 size1 80 size2 84 colourEncoding 88 identifier
//   92 palette: 256 entries of blue, green, red, flags
//
// PixelBuffer: `height` rows, bottom row first, each ceil(width*bits/8) bytes padded to a
// multiple of 4; 4-bit pixels two to a byte, the left one in the high four bits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pell/platform/le_bytes.h"
#include "pell/platform/memory.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr std::size_t kImageHeaderLength = 1116;
constexpr std::size_t kBitmapInfoOffset = 28;
constexpr std::size_t kBitmapInfoLength = 64;
constexpr std::size_t kPaletteOffset = 92;
constexpr std::size_t kPaletteEntries = 256;
constexpr std::size_t kPixelBufferSlack = 64;

// The largest pixel data this build accepts in one bitmap. Anything larger is refused
// before allocation: no picture the toolkit handles comes near it, and a hostile header
// must not make it reserve gigabytes.
constexpr uint64_t kMaxImageBytes = 256ull * 1024 * 1024;

struct PaletteEntry {
  uint8_t blue, green, red, flags;
};

struct ImageHeader {
  uint8_t bytes[kImageHeaderLength];

  uint32_t headerLength() const { return readU32le(bytes + 0); }
  uint32_t contentType() const { return readU32le(bytes + 4); }
  uint32_t mediaType() const { return readU32le(bytes + 8); }
  uint32_t infoLength() const { return readU32le(bytes + 28); }
  uint32_t width() const { return readU32le(bytes + 32); }
  uint32_t height() const { return readU32le(bytes + 36); }
  uint16_t planes() const { return readU16le(bytes + 40); }
  uint16_t bitsPerPixel() const { return readU16le(bytes + 42); }
  uint32_t compression() const { return readU32le(bytes + 44); }
  uint32_t imageSize() const { return readU32le(bytes + 48); }

  void setHeaderLength(uint32_t v) { putU32le(bytes + 0, v); }
  void setContentType(uint32_t v) { putU32le(bytes + 4, v); }
  void setMediaType(uint32_t v) { putU32le(bytes + 8, v); }
  void setInfoLength(uint32_t v) { putU32le(bytes + 28, v); }
  void setWidth(uint32_t v) { putU32le(bytes + 32, v); }
  void setHeight(uint32_t v) { putU32le(bytes + 36, v); }
  void setPlanes(uint16_t v) { putU16le(bytes + 40, v); }
  void setBitsPerPixel(uint16_t v) { putU16le(bytes + 42, v); }
  void setCompression(uint32_t v) { putU32le(bytes + 44, v); }
  void setImageSize(uint32_t v) { putU32le(bytes + 48, v); }

  uint8_t* bitmapInfo() { return bytes + kBitmapInfoOffset; }
  const uint8_t* bitmapInfo() const { return bytes + kBitmapInfoOffset; }

  PaletteEntry paletteEntry(std::size_t i) const {
    const uint8_t* p = bytes + kPaletteOffset + 4 * i;
    return {p[0], p[1], p[2], p[3]};
  }
  void setPaletteEntry(std::size_t i, PaletteEntry e) {
    uint8_t* p = bytes + kPaletteOffset + 4 * i;
    p[0] = e.blue;
    p[1] = e.green;
    p[2] = e.red;
    p[3] = e.flags;
  }
  uint8_t* palette() { return bytes + kPaletteOffset; }
  const uint8_t* palette() const { return bytes + kPaletteOffset; }
};
static_assert(sizeof(ImageHeader) == kImageHeaderLength, "the header keeps its byte layout");

// Where a picture sits on a larger screen (a TQF16 picture's rectangle on the 640 x 400
// screen, a PNG's offset, a GIF image's place on its logical screen). It travels in the
// header's 16-byte prefix, which allocatePixelBuffer and every copy of a header keep as they
// are, so that the record's layout stays the same: "PLCE", then screen width, screen height,
// left, top, width and height, 16 bits each. The rows the header describes hold either the
// picture alone (the header's size is the place's) or the whole screen with the picture in it
// (the header's size is the screen's). A screen of 0 x 0 is one whose size is not known.
struct PicturePlace {
  uint16_t screenWidth, screenHeight;
  uint16_t left, top, width, height;
};
constexpr std::size_t kPicturePlaceOffset = 12;

// The place the header carries, when it carries one that fits its rows (a place left behind
// by an operation that changed the picture's size is no place).
bool picturePlace(const ImageHeader& header, PicturePlace* place);
void setPicturePlace(ImageHeader* header, const PicturePlace& place);
void clearPicturePlace(ImageHeader* header);
// True when the header's rows are the placed picture alone (not its screen) and its place is
// away from the screen's top-left corner (where a picture without one goes), with `place`
// filled: what a writer records beside the rows.
bool placedOffTheCorner(const ImageHeader& header, PicturePlace* place);

// A pixel buffer is a block of imageSize + 64 bytes from the page allocator.
using PixelBuffer = uint8_t;
using PixelBufferOwner = std::unique_ptr<PixelBuffer, FreeBlockOf<struct PixelBufferTag>>;

// The row layout rule. Sums are formed in 64 bits so that no width overflows them.
inline uint64_t rowBytesFor(uint32_t width, uint32_t bitsPerPixel) {
  return (uint64_t{width} * bitsPerPixel + 7) / 8;
}
inline uint32_t rowPadFor(uint32_t width, uint32_t bitsPerPixel) {
  return static_cast<uint32_t>((4 - rowBytesFor(width, bitsPerPixel) % 4) % 4);
}
inline uint64_t rowStrideFor(uint32_t width, uint32_t bitsPerPixel) {
  return rowBytesFor(width, bitsPerPixel) + rowPadFor(width, bitsPerPixel);
}
inline uint32_t rowStride(const ImageHeader& header) {
  return static_cast<uint32_t>(rowStrideFor(header.width(), header.bitsPerPixel()));
}

// Fills the header's fixed fields for the size and depth and obtains a zero-filled buffer
// to match; null when the block is refused or the image would exceed kMaxImageBytes (the
// width, height, planes and depth fields are written first in every case).
PixelBuffer* allocatePixelBuffer(ImageHeader* header, uint16_t width, uint16_t height,
                                 uint16_t bitsPerPixel);

// The row pad (0 to 3) of the bitmap that the header describes.
uint32_t rowPad(const ImageHeader* header);

}  // namespace pell

PELL_PUBLIC_API_END

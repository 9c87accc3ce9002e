// Bitmap files.
//
// Written in the oldest form of the format:
//   0 "BM"  2 file size (4)  6 0 (2)  8 0 (2)  10 offset of the pixel data (4)
//   14 core information header, 12 bytes: size 12 (4), width (2), height (2), planes 1 (2),
//      bits per pixel (2)
//   26 palette for 1, 4 and 8 bits: 2^bits entries of blue, green, red
//   then the rows, bottom row first, each padded to a multiple of 4 bytes
#include <cstring>

#include "toolkit/image_header.h"
#include "toolkit/image_procs/image_procs.h"

namespace pell {

namespace {

constexpr std::size_t kFileHeaderLength = 14;
constexpr std::size_t kCoreInfoLength = 12;

bool identifyBitmap(const uint8_t* head, std::size_t headLength, uint64_t, const char*) {
  return headLength >= 18 && head[0] == 'B' && head[1] == 'M';
}

int writeBitmap(const uint8_t headerBytes[kStandardHeaderLength], const uint8_t* rows,
                std::size_t rowBytes, const char*, std::vector<uint8_t>& file) {
  ImageHeader header;
  std::memcpy(header.bytes, headerBytes, kImageHeaderLength);
  uint32_t bits = header.bitsPerPixel();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 1;
  if (header.width() > 0xFFFF || header.height() > 0xFFFF) return 1;
  std::size_t paletteLength = bits <= 8 ? 3u << bits : 0;
  std::size_t dataOffset = kFileHeaderLength + kCoreInfoLength + paletteLength;
  std::size_t fileSize = dataOffset + rowBytes;
  if (fileSize > UINT32_MAX) return 1;

  file.assign(fileSize, 0);
  uint8_t* p = file.data();
  p[0] = 'B';
  p[1] = 'M';
  putU32le(p + 2, static_cast<uint32_t>(fileSize));
  putU32le(p + 10, static_cast<uint32_t>(dataOffset));
  putU32le(p + 14, kCoreInfoLength);
  putU16le(p + 18, static_cast<uint16_t>(header.width()));
  putU16le(p + 20, static_cast<uint16_t>(header.height()));
  putU16le(p + 22, 1);
  putU16le(p + 24, static_cast<uint16_t>(bits));
  uint8_t* palette = p + kFileHeaderLength + kCoreInfoLength;
  for (std::size_t i = 0; i < paletteLength / 3; ++i) {
    PaletteEntry e = header.paletteEntry(i);
    palette[3 * i + 0] = e.blue;
    palette[3 * i + 1] = e.green;
    palette[3 * i + 2] = e.red;
  }
  if (rowBytes > 0) std::memcpy(p + dataOffset, rows, rowBytes);
  return 0;
}

}  // namespace

const ImageProcedure& bitmapProcedure() {
  static const ImageProcedure procedure{kBitmapProc, kMediaTypeImage,
                                        kCanReadTranslated | kCanWriteTranslated,
                                        identifyBitmap, nullptr, writeBitmap};
  return procedure;
}

}  // namespace pell

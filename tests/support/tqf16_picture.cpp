// Picture helpers: palette entries, pixels and the 640 x 400 index view of the planes.
#include "support/tqf16_encoder.h"

#include "pell/platform/le_bytes.h"

namespace pell::testsupport {

// A colour outside 0-15 is ignored; the levels are stored as given, neither masked nor clamped.
void setPaletteColour(Tqf16Header& header, int colour, uint8_t red, uint8_t green, uint8_t blue) {
  if (colour < 0 || colour > 15) return;
  // tqf16PaletteByte counts from the start of the file, but header.palette starts at the palette,
  // hence the subtraction.
  auto level = [&](uint32_t which) -> uint8_t& {
    return header.palette[tqf16PaletteByte(static_cast<uint32_t>(colour), which) - kTqf16PaletteOffset];
  };
  level(kTqf16BlueByte) = blue;
  level(kTqf16RedByte) = red;
  level(kTqf16GreenByte) = green;
}

void setPixel(Tqf16Picture& picture, int x, int y, uint8_t colour) {
  if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenLines) return;
  // Only the position is checked, so each plane must hold kPlaneBytes bytes. For x = 13, y = 2 the
  // offset is 2 * 80 + 1 = 161 and the bit is 0x80 >> 5 = 0x04.
  const std::size_t offset = static_cast<std::size_t>(y) * kByteColumns + x / 8;
  const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
  for (int k = 0; k < 4; ++k) {
    uint8_t& b = picture.planes[k][offset];
    // Clearing matters as much as setting: the pixel's old colour must not show through. The
    // byte's other seven pixels stay, and colour bits above bit 3 are dropped.
    b = (colour >> k) & 1 ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
  }
}

uint8_t pixelAt(const Tqf16Picture& picture, int x, int y) {
  if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenLines) return 0;
  const std::size_t offset = static_cast<std::size_t>(y) * kByteColumns + x / 8;
  // Mirrors the bit chosen in setPixel: x = 13 gives shift 2, which is mask 0x04.
  const int shift = 7 - x % 8;
  uint8_t colour = 0;
  for (int k = 0; k < 4; ++k) colour |= static_cast<uint8_t>(((picture.planes[k][offset] >> shift) & 1) << k);
  return colour;
}

bool setPlanesFromIndexes(Tqf16Picture& picture, std::span<const uint8_t> indexes) {
  if (indexes.size() != static_cast<std::size_t>(kScreenWidth) * kScreenLines) return false;
  for (std::size_t offset = 0; offset < kPlaneBytes; ++offset) {
    const uint8_t* pixels = indexes.data() + 8 * offset;
    for (int k = 0; k < 4; ++k) {
      uint8_t b = 0;
      // The first pixel is shifted left seven more times and so ends in bit 7, the leftmost place.
      for (int p = 0; p < 8; ++p) b = static_cast<uint8_t>((b << 1) | ((pixels[p] >> k) & 1));
      picture.planes[k][offset] = b;
    }
  }
  return true;
}

std::vector<uint8_t> indexesFromPlanes(const Tqf16Picture& picture) {
  std::vector<uint8_t> indexes(static_cast<std::size_t>(kScreenWidth) * kScreenLines);
  for (std::size_t offset = 0; offset < kPlaneBytes; ++offset) {
    for (int p = 0; p < 8; ++p) {
      uint8_t colour = 0;
      for (int k = 0; k < 4; ++k) colour |= static_cast<uint8_t>(((picture.planes[k][offset] >> (7 - p)) & 1) << k);
      indexes[8 * offset + p] = colour;
    }
  }
  return indexes;
}

std::vector<uint8_t> tqf16HeaderBytes(const Tqf16Header& header) {
  std::vector<uint8_t> bytes(kTqf16HeaderLength);
  putTqf16Rect(bytes.data(), {header.x0, header.y0, header.x1, header.y1});
  putU16le(&bytes[kTqf16FifthWordOffset], header.fifthWord);
  // The palette is already in file order, so it is copied without reordering.
  for (std::size_t i = 0; i < kTqf16PaletteLength; ++i) bytes[kTqf16PaletteOffset + i] = header.palette[i];
  return bytes;
}

std::vector<uint8_t> assembleTqf16(const Tqf16Header& header, std::span<const uint8_t> codeStream) {
  std::vector<uint8_t> file = tqf16HeaderBytes(header);
  file.insert(file.end(), codeStream.begin(), codeStream.end());
  return file;
}

}  // namespace pell::testsupport

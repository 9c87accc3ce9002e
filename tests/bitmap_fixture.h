// A bitmap owned by a test: a zeroed header and a buffer from allocatePixelBuffer, with
// helpers to fill it with a pattern and to read rows top-first as 0xRRGGBB for comparisons.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "pell/toolkit/image_header.h"

namespace pell::test {

struct Bitmap {
  ImageHeader header;
  PixelBufferOwner pixels;

  Bitmap(uint16_t width, uint16_t height, uint16_t bits) {
    std::memset(header.bytes, 0, sizeof header.bytes);
    pixels.reset(allocatePixelBuffer(&header, width, height, bits));
  }

  uint32_t width() const { return header.width(); }
  uint32_t height() const { return header.height(); }
  uint8_t* row(uint32_t y) { return pixels.get() + uint64_t{y} * rowStride(header); }

  // The palette index (1, 4 or 8 bits) or 0xRRGGBB (24 bits) of the pixel at column x of
  // stored row y (the bottom row is 0). Other depths are not pictures to these helpers.
  uint32_t value(uint32_t x, uint32_t y) const {
    const uint8_t* r = pixels.get() + uint64_t{y} * rowStride(header);
    uint32_t bits = header.bitsPerPixel();
    if (bits == 24) return uint32_t{r[3 * x + 2]} << 16 | uint32_t{r[3 * x + 1]} << 8 | r[3 * x];
    uint32_t bit = x * bits;
    uint32_t shift = 8 - bits - bit % 8;
    return (r[bit / 8] >> shift) & ((1u << bits) - 1);
  }
  void setValue(uint32_t x, uint32_t y, uint32_t v) {
    uint8_t* r = row(y);
    uint32_t bits = header.bitsPerPixel();
    if (bits == 24) {
      r[3 * x] = static_cast<uint8_t>(v);
      r[3 * x + 1] = static_cast<uint8_t>(v >> 8);
      r[3 * x + 2] = static_cast<uint8_t>(v >> 16);
      return;
    }
    uint32_t bit = x * bits;
    uint32_t shift = 8 - bits - bit % 8;
    uint32_t mask = ((1u << bits) - 1) << shift;
    r[bit / 8] = static_cast<uint8_t>((r[bit / 8] & ~mask) | ((v << shift) & mask));
  }

  uint32_t paletteRgb(uint32_t index) const {
    PaletteEntry e = header.paletteEntry(index);
    return uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
  }
  // The picture as 0xRRGGBB, top row first, the way another library hands it over.
  std::vector<uint32_t> rgbTopFirst() const {
    std::vector<uint32_t> out;
    for (uint32_t y = height(); y-- > 0;)
      for (uint32_t x = 0; x < width(); ++x) {
        uint32_t v = value(x, y);
        out.push_back(header.bitsPerPixel() == 24 ? v : paletteRgb(v));
      }
    return out;
  }
};

// Fills every pixel with a pattern that differs between neighbours, rows and depths, and
// (up to 8 bits) the palette with distinct colours.
inline void fillPattern(Bitmap& b) {
  uint32_t bits = b.header.bitsPerPixel();
  if (bits <= 8) {
    for (uint32_t i = 0; i < (1u << bits); ++i)
      b.header.setPaletteEntry(i, {static_cast<uint8_t>(i * 7 + 3), static_cast<uint8_t>(255 - i),
                                   static_cast<uint8_t>(i * 13 + 1), 0});
  }
  if (bits > 8 && bits != 24) {  // 16 and 32 bits are plain byte groups here
    for (uint32_t i = 0; i < b.header.imageSize(); ++i)
      b.pixels.get()[i] = static_cast<uint8_t>(i * 31 + 5);
    return;
  }
  uint32_t mask = bits == 24 ? 0xFFFFFF : (1u << bits) - 1;
  for (uint32_t y = 0; y < b.height(); ++y)
    for (uint32_t x = 0; x < b.width(); ++x)
      b.setValue(x, y, (x * 2654435761u + y * 40503u + (x ^ y) * 97u) & mask);
}

}  // namespace pell::test

// What the bitmap reader learns from a bitmap file's headers, shared by its plain-row and
// run-length parts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pell/platform/failure.h"

namespace pell {

// One colour of a pixel read through a bit mask: the bits `shift` up to `shift + width`.
struct ColourField {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t width = 0;  // 0: the colour is always 0
};

struct BitmapLayout {
  uint32_t infoLength = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool topDown = false;
  uint32_t bits = 0;
  uint32_t compression = 0;
  std::size_t paletteOffset = 0;
  std::size_t paletteEntries = 0;
  std::size_t entryLength = 0;
  std::size_t dataOffset = 0;
  bool masked = false;        // 16-, 24- and 32-bit pixels read through `fields`
  ColourField fields[3];      // blue, green, red
  ColourField alpha;          // read only while reads flatten transparency; width 0: opaque
  uint32_t flattenOnto = 0;   // 0xRRGGBB, with `alpha`
};

constexpr uint32_t kBitmapRle8 = 1;
constexpr uint32_t kBitmapRle4 = 2;

// Decodes RLE8 or RLE4 data into zeroed rows of the standard form (8 or 4 bits), bottom row
// first. A run that passes the end of its row is cut there; pixels the stream never
// reaches stay index 0.
Failure decodeBitmapRle(const uint8_t* data, std::size_t length, const BitmapLayout& layout,
                        std::vector<uint8_t>& rows);

}  // namespace pell

/*
 * Collects a picture's distinct colours in one pass and stops at the first pixel that rules out an
 * exact palette; by then part of the index array may be written, but the palette is still
 * untouched.
 */
#include "pell/toolkit/colours/exact_colours.h"

#include <cstring>

namespace pell {

bool findExactColours(const RgbImage& image, bool fullRange, LevelPalette* palette, uint8_t* indexes) {
  const uint32_t step = fullRange ? 17 : 16;
  uint8_t found[16][3];
  uint32_t count = 0, last = 0;
  const uint64_t pixels = uint64_t{image.width} * image.height;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels + 3 * i;
    // Runs of one colour are common, so the last match is tried before the list is searched.
    if (count == 0 || std::memcmp(found[last], p, 3) != 0) {
      last = 0;
      while (last < count && std::memcmp(found[last], p, 3) != 0) ++last;
      if (last == count) {
        if (count == 16) return false;
        // Only a new colour needs this test: on the 16 scale 240 passes as level 15, while 255
        // fails with remainder 15.
        for (int c = 0; c < 3; ++c)
          if (p[c] % step != 0 || p[c] / step > 15) return false;
        std::memcpy(found[count++], p, 3);
      }
    }
    indexes[i] = static_cast<uint8_t>(last);
  }
  *palette = {};
  palette->count = count;
  for (uint32_t k = 0; k < count; ++k)
    palette->colours[k] = {static_cast<uint8_t>(found[k][0] / step), static_cast<uint8_t>(found[k][1] / step),
                           static_cast<uint8_t>(found[k][2] / step)};
  return true;
}

}  // namespace pell

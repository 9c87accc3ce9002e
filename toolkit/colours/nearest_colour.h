// Finding a colour's nearest palette entry, the inner step of every mapping. Inside the
// colours room only.
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>

#include "pell/toolkit/colours/levels.h"

namespace pell::colours {

struct PaletteValues {
  uint8_t colours[16][3];
  // The same, one array per channel, with unused entries repeating entry 0 so that every
  // search looks at 16 (and the loop can run on vector lanes).
  int32_t red[16], green[16], blue[16];
};

PaletteValues valuesOf(const LevelPalette& palette, bool fullRange);

// The nearest entry; of equally near ones the first. Distance and index go into one number
// (the distance is below 2^18), so the search is a plain minimum.
inline uint8_t nearestIndex(const int* colour, const PaletteValues& values) {
  int32_t best = INT32_MAX;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t r = colour[0] - values.red[i], g = colour[1] - values.green[i], b = colour[2] - values.blue[i];
    best = std::min(best, (r * r + g * g + b * b) << 4 | i);
  }
  return static_cast<uint8_t>(best & 0x0F);
}

// The same search over only the entries that can be nearest anywhere in the colour's cell of
// 16 x 16 x 16 values: an entry whose nearest point of the cell lies farther than another
// entry's farthest point never wins there. Found for each cell when first met.
class NearestSearch {
 public:
  explicit NearestSearch(const PaletteValues& values) : values_(values) {}

  uint8_t nearest(const int* colour) {
    const uint32_t cell = uint32_t(colour[0] >> 4) << 8 | uint32_t(colour[1] >> 4) << 4 | uint32_t(colour[2] >> 4);
    uint32_t candidates = candidates_[cell];
    if (candidates == 0) candidates = candidates_[cell] = findCandidates(cell);
    int32_t best = INT32_MAX;
    for (; candidates != 0; candidates &= candidates - 1) {
      const int32_t i = __builtin_ctz(candidates);
      const int32_t r = colour[0] - values_.red[i], g = colour[1] - values_.green[i], b = colour[2] - values_.blue[i];
      best = std::min(best, (r * r + g * g + b * b) << 4 | i);
    }
    return static_cast<uint8_t>(best & 0x0F);
  }

 private:
  uint16_t findCandidates(uint32_t cell) const;

  const PaletteValues& values_;
  uint16_t candidates_[4096] = {};
};

}  // namespace pell::colours

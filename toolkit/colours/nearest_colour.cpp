/*
 * Prepares the tables for the nearest-colour searches: palette values laid out by channel, and for
 * a cell of the colour cube a bit mask of the entries worth comparing. The mask always has a bit
 * set, because the entry that sets the bound passes its own test, so the search can use 0 to mean
 * a cell not yet worked out.
 */
#include "pell/toolkit/colours/nearest_colour.h"

namespace pell::colours {

PaletteValues valuesOf(const LevelPalette& palette, bool fullRange) {
  PaletteValues values{};
  // An empty palette is searched as if it held its first entry alone. The copies of entry 0 sit at
  // higher indexes, so they lose every tie to it.
  const uint32_t count = std::max<uint32_t>(1, std::min<uint32_t>(palette.count, 16));
  for (uint32_t i = 0; i < 16; ++i) {
    values.colours[i][0] = levelValue(palette.colours[i].red, fullRange);
    values.colours[i][1] = levelValue(palette.colours[i].green, fullRange);
    values.colours[i][2] = levelValue(palette.colours[i].blue, fullRange);
    const uint32_t from = i < count ? i : 0;
    values.red[i] = levelValue(palette.colours[from].red, fullRange);
    values.green[i] = levelValue(palette.colours[from].green, fullRange);
    values.blue[i] = levelValue(palette.colours[from].blue, fullRange);
  }
  return values;
}

uint16_t NearestSearch::findCandidates(uint32_t cell) const {
  const int32_t low[3] = {int32_t(cell >> 8) * 16, int32_t((cell >> 4) & 15) * 16, int32_t(cell & 15) * 16};
  const int32_t* channels[3] = {values_.red, values_.green, values_.blue};
  int32_t nearest[16], farthest[16], bound = INT32_MAX;
  for (int i = 0; i < 16; ++i) {
    nearest[i] = farthest[i] = 0;
    for (int c = 0; c < 3; ++c) {
      // For the range 0 to 15 a value of 34 is 19 away at the nearest and 34 at the farthest.
      const int32_t v = channels[c][i], lo = low[c], hi = low[c] + 15;
      const int32_t near = v < lo ? lo - v : v > hi ? v - hi : 0;
      const int32_t far = std::max(v - lo, hi - v);
      nearest[i] += near * near;
      farthest[i] += far * far;
    }
    bound = std::min(bound, farthest[i]);
  }
  uint16_t mask = 0;
  // Equality stays in, so that a tie inside the cell still goes to the lowest index, as in the
  // full search.
  for (int i = 0; i < 16; ++i)
    if (nearest[i] <= bound) mask = static_cast<uint16_t>(mask | 1u << i);
  return mask;
}

}  // namespace pell::colours

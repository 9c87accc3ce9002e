/*
 * Rounds a channel value to a level by integer division, capped at 15 because 255 on the 16 scale
 * would round to 16.
 */
#include "pell/toolkit/colours/levels.h"

#include <algorithm>

namespace pell {

uint8_t nearestLevel(uint32_t value, bool fullRange) {
  const uint32_t step = fullRange ? 17 : 16;
  return static_cast<uint8_t>(std::min<uint32_t>(15, (value + step / 2) / step));
}

}  // namespace pell

/*
 * Rounds channel values to levels 0-15, halves going up.
 */
#include "pell/toolkit/colours/levels.h"

#include <algorithm>
#include <cmath>

namespace pell {

uint8_t nearestLevel(uint32_t value, bool fullRange) {
  const uint32_t step = fullRange ? 17 : 16;
  // The cap matters at step 16: 255 gives 263 / 16 = 16.
  return static_cast<uint8_t>(std::min<uint32_t>(15, (value + step / 2) / step));
}

uint8_t nearestLevelToMean(double value, bool fullRange) {
  return static_cast<uint8_t>(std::clamp(std::floor(value / (fullRange ? 17.0 : 16.0) + 0.5), 0.0, 15.0));
}

}  // namespace pell

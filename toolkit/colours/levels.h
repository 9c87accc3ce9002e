// The colours a 16-colour palette of 4-bit levels can hold: each channel one of 16 levels,
// shown as level x 16, or level x 17 over the full range (so that 15 gives 255).
#pragma once
#include <cstdint>
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// A palette colour as levels 0-15 per channel.
struct LevelColour {
  uint8_t red, green, blue;
};

struct LevelPalette {
  LevelColour colours[16];
  uint32_t count = 0;  // entries in use; the others are black
};

// What a level shows on the chosen scale.
inline uint8_t levelValue(uint8_t level, bool fullRange) {
  return static_cast<uint8_t>(level * (fullRange ? 17 : 16));
}

// The nearest level to a value on that scale.
uint8_t nearestLevel(uint32_t value, bool fullRange);
// The same for a value with a fraction, such as a cluster's mean, taken as it is (rounding it
// to a whole number first would send 7.6 to 8 and then, as a tie, up to 16).
uint8_t nearestLevelToMean(double value, bool fullRange);

}  // namespace pell

PELL_PUBLIC_API_END

// A decoded strip's four planes merged into 4-bit pixel rows. Internal to decode/.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pell/decode/cores.h"
#include "pell/decode/tqf16_strips.h"

namespace pell {

// Where a strip's pixels go: picture line i to row lineZeroRow - i of `pixels` (rows are
// `stride` bytes apart, bottom row first as in any bitmap), byte column c to the four bytes
// from 4 * (c - firstColumn) on.
struct MergeTarget {
  uint8_t* pixels;
  std::size_t stride;
  std::size_t lineZeroRow;
  uint32_t firstColumn;
};

// Where line `line` of the strip starts in the target.
inline uint8_t* mergeRowOf(const MergeTarget& target, const PlaneStrip& strip, uint32_t line) {
  return target.pixels + (target.lineZeroRow - line) * target.stride +
         4 * std::size_t{strip.firstColumn - target.firstColumn};
}

// Lines first..first + count - 1 of the strip, on the core in use (cores.h).
void mergeStripLines(const PlaneStrip& strip, const MergeTarget& target, uint32_t first, uint32_t count);

// Whole bands of sixteen lines of a full strip are merged with a table lookup per byte column,
// or by the core's own kernel where it has one (the avx512 and avx2 cores: a line of 64 pixel
// bytes at a time). Every core gives the same bytes.
void mergeStripLines(const PlaneStrip& strip, const MergeTarget& target, uint32_t first, uint32_t count,
                     Core core);

}  // namespace pell

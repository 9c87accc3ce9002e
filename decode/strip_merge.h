// A decoded strip's four planes merged into 4-bit pixel rows. Internal to decode/.
#pragma once
#include <cstddef>
#include <cstdint>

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

// Lines first..first + count - 1 of the strip.
void mergeStripLines(const PlaneStrip& strip, const MergeTarget& target, uint32_t first, uint32_t count);

// Whole bands of sixteen lines of a full strip are merged with a table lookup per byte column,
// or, where the processor has AVX-512 VBMI and GFNI, a line of 64 pixel bytes at a time; the
// call above takes the wide one where it can. Both give the same bytes.
enum class MergeCore { table, wide };
bool wideMergeAvailable();
void mergeStripLines(const PlaneStrip& strip, const MergeTarget& target, uint32_t first, uint32_t count,
                     MergeCore core);

}  // namespace pell

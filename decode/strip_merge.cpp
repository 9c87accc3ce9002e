/*
 * Turns a strip's four planes of bytes into rows of 4-bit pixels, four output bytes for each byte
 * column. Both mergeStripLines overloads lead to mergeWith, which takes a sixteen-column strip in
 * bands of sixteen lines and leaves the remainder to mergeLine.
 */
#include "pell/decode/strip_merge.h"

#include "pell/decode/byte_transpose.h"
#include "pell/decode/plane_spread.h"
#include "pell/platform/le_bytes.h"

namespace pell {

namespace {

// Sixteen lines of sixteen byte columns: each plane turned into lines first, so that the
// merge reads its four plane bytes side by side.
void mergeSixteenLines(const PlaneStrip& strip, const MergeTarget& target, uint32_t first) {
  alignas(16) uint8_t lines[4][16 * 16];
  // Neighbouring byte columns of one plane lie four plane runs apart, so this is the step from one
  // to the next.
  const std::ptrdiff_t columnStride = 4 * static_cast<std::ptrdiff_t>(strip.lines);
  for (uint32_t plane = 0; plane < 4; ++plane)
    transpose16(strip.bytes + plane * strip.lines + first, columnStride, lines[plane], 16);
  for (uint32_t i = 0; i < 16; ++i) {
    uint8_t* out = mergeRowOf(target, strip, first + i);
    for (uint32_t c = 0; c < 16; ++c) {
      std::size_t at = 16 * i + c;
      putU32le(out + 4 * c, spreadPlaneBytes(lines[0][at], lines[1][at], lines[2][at], lines[3][at]));
    }
  }
}

void mergeLine(const PlaneStrip& strip, const MergeTarget& target, uint32_t line) {
  uint8_t* out = mergeRowOf(target, strip, line);
  for (uint32_t c = 0; c < strip.columns; ++c) {
    const uint8_t* column = strip.bytes + 4 * std::size_t{c} * strip.lines + line;
    putU32le(out + 4 * c, spreadPlaneBytes(column[0], column[strip.lines], column[2 * strip.lines],
                                           column[3 * strip.lines]));
  }
}

void mergeWith(const CoreKernels& kernels, const PlaneStrip& strip, const MergeTarget& target, uint32_t first,
               uint32_t count) {
  uint32_t line = first, end = first + count;
  if (strip.columns == 16 && kTranspose16) {
    if (auto wide = kernels.mergeSixteenLines)
      for (; line + 16 <= end; line += 16) wide(strip, target, line);
    // Once a core's own kernel has run, fewer than sixteen lines are left and this loop does
    // nothing. Of 40 lines, two bands take 32 and mergeLine the last 8.
    for (; line + 16 <= end; line += 16) mergeSixteenLines(strip, target, line);
  }
  for (; line < end; ++line) mergeLine(strip, target, line);
}

}  // namespace

void mergeStripLines(const PlaneStrip& strip, const MergeTarget& target, uint32_t first, uint32_t count,
                     Core core) {
  mergeWith(coreKernels(core), strip, target, first, count);
}

void mergeStripLines(const PlaneStrip& strip, const MergeTarget& target, uint32_t first, uint32_t count) {
  mergeWith(*coreChoice().kernels, strip, target, first, count);
}

}  // namespace pell

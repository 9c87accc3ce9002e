// The merge's neon kernel: sixteen lines of a full strip, each line's sixteen byte columns in
// one go.
#include "pell/decode/arm/neon.h"
#include "pell/decode/byte_transpose.h"
#include "pell/decode/strip_merge.h"

#if defined(PELL_NEON_BUILT)
#include <arm_neon.h>

namespace pell {

namespace {

inline uint8x16_t select(uint8_t mask, uint8x16_t ones, uint8x16_t zeros) {
  return vbslq_u8(vdupq_n_u8(mask), ones, zeros);
}

}  // namespace

// Plane byte bit 7 - p is pixel p; output byte j holds pixel 2j in its high four bits and
// pixel 2j + 1 in its low four, plane k as bit k of each. Two steps of swapping bit groups
// between planes gather each pixel's four bits; pixel pairs then share an output byte.
void mergeSixteenLinesNeon(const PlaneStrip& strip, const MergeTarget& target, uint32_t first) {
  alignas(16) uint8_t lines[4][16 * 16];  // plane k, line i: the sixteen column bytes from 16 * i
  const std::ptrdiff_t columnStride = 4 * static_cast<std::ptrdiff_t>(strip.lines);
  for (uint32_t plane = 0; plane < 4; ++plane)
    transpose16(strip.bytes + plane * strip.lines + first, columnStride, lines[plane], 16);
  for (uint32_t i = 0; i < 16; ++i) {
    uint8x16_t p0 = vld1q_u8(lines[0] + 16 * i), p1 = vld1q_u8(lines[1] + 16 * i);
    uint8x16_t p2 = vld1q_u8(lines[2] + 16 * i), p3 = vld1q_u8(lines[3] + 16 * i);
    // Bit pairs (plane 1, plane 0) and (plane 3, plane 2): of pixels 0, 2, 4, 6 in `even`,
    // of pixels 1, 3, 5, 7 in `odd`, the first pixel in bits 7-6.
    uint8x16_t even01 = select(0xAA, p1, vshrq_n_u8(p0, 1)), odd01 = select(0xAA, vshlq_n_u8(p1, 1), p0);
    uint8x16_t even23 = select(0xAA, p3, vshrq_n_u8(p2, 1)), odd23 = select(0xAA, vshlq_n_u8(p3, 1), p2);
    // Each pixel's four bits: pixels 0 and 4, 2 and 6, 1 and 5, 3 and 7, the first in bits 7-4.
    uint8x16_t pixels04 = select(0xCC, even23, vshrq_n_u8(even01, 2));
    uint8x16_t pixels26 = select(0xCC, vshlq_n_u8(even23, 2), even01);
    uint8x16_t pixels15 = select(0xCC, odd23, vshrq_n_u8(odd01, 2));
    uint8x16_t pixels37 = select(0xCC, vshlq_n_u8(odd23, 2), odd01);
    uint8x16x4_t out;
    out.val[0] = vsriq_n_u8(pixels04, pixels15, 4);  // pixels 0, 1
    out.val[1] = vsriq_n_u8(pixels26, pixels37, 4);  // pixels 2, 3
    out.val[2] = vsliq_n_u8(pixels15, pixels04, 4);  // pixels 4, 5
    out.val[3] = vsliq_n_u8(pixels37, pixels26, 4);  // pixels 6, 7
    vst4q_u8(mergeRowOf(target, strip, first + i), out);
  }
}

}  // namespace pell

#endif

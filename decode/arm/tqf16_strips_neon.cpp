// The neon kernel of the strip decoder: 16 stream bytes at a time.
//
// A window that starts with literals is stored whole, and the decoder moves on by as many
// lines as there are literals before the first other code (and as the plane column still
// holds). A counted code (a run, pairs, a copy) writes its lines 16 at a time. The bytes a
// store puts past the lines it fills lie further on in the strip, or in the work area's slack,
// and are written over by the codes that follow before anything reads them; every copy reads
// lines before the one it writes, so it never reads what such a store left.
#include "pell/decode/arm/neon.h"
#include "pell/decode/tqf16_strip_cursor.h"

#if defined(PELL_NEON_BUILT)
#include <arm_neon.h>

namespace pell {

namespace {

constexpr std::ptrdiff_t kWindow = 16;

static_assert(kFirstLiteral == 0x08, "the literals are the bytes from 0x08 on");

// The window's literals before its first other code, 0 to 16.
inline uint32_t leadingLiterals(uint8x16_t window) {
  uint8x16_t literal = vcgeq_u8(window, vdupq_n_u8(kFirstLiteral));
  // Four bits of the mask for each byte, in the window's order.
  uint64_t mask = vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(literal), 4)), 0);
  return ~mask == 0 ? 16 : static_cast<uint32_t>(__builtin_ctzll(~mask)) / 4;
}

// Lines 0..run-1 from `out` on: `from`'s lines XOR `value`, or `value` itself where `from` is null.
inline void writeLines(uint8_t* out, const uint8_t* from, uint8x16_t value, uint32_t run) {
  if (from == nullptr) {
    for (uint32_t i = 0; i < run; i += kWindow) vst1q_u8(out + i, value);
  } else {
    for (uint32_t i = 0; i < run; i += kWindow) vst1q_u8(out + i, veorq_u8(vld1q_u8(from + i), value));
  }
}

// Carries out the counted code at p (its bytes are all there) in a plane column with lines
// left, as runCode does; any other code goes to runCode. Returns the next code.
const uint8_t* runCounted(const uint8_t* p, StripCursor& at) {
  const uint8_t code = p[0];
  if (!tqf16CodeRule(code).counted) return runCode(p, at);
  uint32_t run = tqf16CodeLines(code, p[1]);
  run = run < at.linesLeft ? run : at.linesLeft;
  uint8_t* out = at.out;
  switch (code) {
    case kCodeCopyLeft: writeLines(out, out - 4 * std::size_t{at.lines}, vdupq_n_u8(0), run); break;
    case kCodeFill: writeLines(out, nullptr, vdupq_n_u8(p[2]), run); break;
    case kCodePairs:
      writeLines(out, nullptr, vreinterpretq_u8_u16(vdupq_n_u16(static_cast<uint16_t>(p[2] | p[3] << 8))), run);
      break;
    default: {  // plane copies: a lower plane is already here; this plane and later ones read zero
      uint32_t from = code - kCodeCopyPlane0;
      const uint8_t* source = from < at.plane ? out - std::size_t{at.plane - from} * at.lines : nullptr;
      writeLines(out, source, vdupq_n_u8(at.invertMask), run);
      at.invertMask = 0;
    }
  }
  at.out += run;
  at.linesLeft -= run;
  return p + codeLength(code);
}

}  // namespace

const uint8_t* runNeonWindows(const uint8_t* p, const uint8_t* end, StripCursor& at) {
  // Within a whole window every code has all its bytes; the last bytes go the plain way,
  // which checks each code against the end.
  while (end - p >= kWindow) {
    uint8x16_t window = vld1q_u8(p);
    if (uint32_t literals = leadingLiterals(window); literals > 0) {
      uint32_t lines = literals < at.linesLeft ? literals : at.linesLeft;
      vst1q_u8(at.out, window);
      p += lines;
      at.out += lines;
      at.linesLeft -= lines;
    } else {
      p = runCounted(p, at);
    }
    if (at.linesLeft == 0 && !at.finishPlaneColumn()) return nullptr;
  }
  return p;
}

}  // namespace pell

#endif

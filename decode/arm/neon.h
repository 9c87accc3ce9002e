// The neon core: its kernels. Internal to decode/.
#pragma once
#include <cstdint>

#include "pell/decode/cores.h"

// Advanced SIMD is part of every 64-bit Arm processor that Linux runs on, so the core is built
// for the compiler's own target and needs no check at run time.
#if defined(__aarch64__) && defined(__ARM_NEON) && defined(__GNUC__)
#define PELL_NEON_BUILT 1

namespace pell {

// The strip decoder's neon kernel (arm/tqf16_strips_neon.cpp); it reads no further than the
// stream's end, and stores up to 15 bytes past a line.
const uint8_t* runNeonWindows(const uint8_t* p, const uint8_t* end, StripCursor& at);

// The merge's neon kernel (arm/strip_merge_neon.cpp).
void mergeSixteenLinesNeon(const PlaneStrip& strip, const MergeTarget& target, uint32_t first);

}  // namespace pell

#endif

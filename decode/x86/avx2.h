// The avx2 core: its feature list, written once, and its kernels. Internal to decode/.
#pragma once
#include <cstdint>

#include "pell/decode/cores.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define PELL_AVX2_BUILT 1

// The x86-64-v3 level, which most x86 processors of the last ten years have: the kernels are
// built for all of it, so the processor must have all of it.
#define PELL_AVX2_FEATURES(FIRST, NEXT)                                                          \
  FIRST(avx2) NEXT(bmi) NEXT(bmi2) NEXT(lzcnt) NEXT(movbe) NEXT(fma) NEXT(f16c) NEXT(popcnt)
#define PELL_AVX2 PELL_FEATURE_TARGET(PELL_AVX2_FEATURES)

namespace pell {

// The strip decoder 32 stream bytes at a time (x86/tqf16_strips_avx2.cpp); it needs 3 bytes
// past a window.
const uint8_t* runAvx2Windows(const uint8_t* p, const uint8_t* end, StripCursor& at);

// The merge a line of 64 pixel bytes at a time (x86/strip_merge_avx2.cpp).
void mergeSixteenLinesAvx2(const PlaneStrip& strip, const MergeTarget& target, uint32_t first);

}  // namespace pell

#endif

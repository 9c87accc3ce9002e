// The avx512 core: its feature list, written once, and its kernels. Internal to decode/.
#pragma once
#include <cstdint>

#include "pell/decode/cores.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define PELL_AVX512_BUILT 1

// What the wide strip decoder and the wide merge use between them: the two are chosen
// together, so each is built for the whole list and the processor must have all of it.
#define PELL_AVX512_FEATURES(FIRST, NEXT)                                                         \
  FIRST(avx512f) NEXT(avx512bw) NEXT(avx512dq) NEXT(avx512vbmi) NEXT(avx512vbmi2) NEXT(gfni) \
  NEXT(bmi) NEXT(bmi2) NEXT(popcnt)
#define PELL_AVX512 PELL_FEATURE_TARGET(PELL_AVX512_FEATURES)

namespace pell {

// The wide strip decoder (x86/tqf16_strips_avx512.cpp); it needs 3 bytes past a window.
const uint8_t* runWideWindows(const uint8_t* p, const uint8_t* end, StripCursor& at);

// The wide merge (x86/strip_merge_avx512.cpp).
void mergeSixteenLinesWide(const PlaneStrip& strip, const MergeTarget& target, uint32_t first);

}  // namespace pell

#endif

// The wide merge: sixteen lines of a full strip, each line in one go with AVX-512 (the
// features of PELL_AVX512_FEATURES).
#include "pell/decode/byte_transpose.h"
#include "pell/decode/strip_merge.h"
#include "pell/decode/x86/avx512.h"
#include "pell/decode/x86/intrinsics.h"

namespace pell {

#if defined(PELL_AVX512_BUILT)

// The four planes' sixteen bytes of a line side by side in one register; for each byte column
// a word of its plane bytes (highest plane first, the even pixels' bits, then the odd
// pixels'), whose bit matrix one affine step turns into the column's four pixel bytes.
PELL_AVX512 void mergeSixteenLinesWide(const PlaneStrip& strip, const MergeTarget& target, uint32_t first) {
  alignas(64) uint8_t lines[16 * 64];  // line i: plane 0's sixteen column bytes, plane 1's, ...
  const std::ptrdiff_t columnStride = 4 * static_cast<std::ptrdiff_t>(strip.lines);
  for (uint32_t plane = 0; plane < 4; ++plane)
    transpose16(strip.bytes + plane * strip.lines + first, columnStride, lines + 16 * plane, 64);
  alignas(64) static constexpr uint8_t kGather[2][64] = {
#define PELL_COLUMN(c) 48 + (c), 32 + (c), 16 + (c), (c), 48 + (c), 32 + (c), 16 + (c), (c)
      {PELL_COLUMN(0), PELL_COLUMN(1), PELL_COLUMN(2), PELL_COLUMN(3),
       PELL_COLUMN(4), PELL_COLUMN(5), PELL_COLUMN(6), PELL_COLUMN(7)},
      {PELL_COLUMN(8), PELL_COLUMN(9), PELL_COLUMN(10), PELL_COLUMN(11),
       PELL_COLUMN(12), PELL_COLUMN(13), PELL_COLUMN(14), PELL_COLUMN(15)}};
#undef PELL_COLUMN
  const __m512i left = _mm512_load_si512(kGather[0]), right = _mm512_load_si512(kGather[1]);
  // Bytes 0-3 of a column's word keep the even pixels' bits, bytes 4-7 the odd ones'.
  const __m512i pixelBits = _mm512_set1_epi64(0x55555555AAAAAAAALL);
  // Output byte j takes pixels 2j and 2j + 1 (bits 7 - 2j and 6 - 2j of each plane byte).
  const __m512i pairs = _mm512_set1_epi64(0x00000000030C30C0LL);
  for (uint32_t i = 0; i < 16; ++i) {
    __m512i planes = _mm512_load_si512(lines + 64 * i);
    __m512i low = _mm512_and_si512(_mm512_permutexvar_epi8(left, planes), pixelBits);
    __m512i high = _mm512_and_si512(_mm512_permutexvar_epi8(right, planes), pixelBits);
    uint8_t* out = mergeRowOf(target, strip, first + i);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm512_cvtepi64_epi32(_mm512_gf2p8affine_epi64_epi8(pairs, low, 0)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm512_cvtepi64_epi32(_mm512_gf2p8affine_epi64_epi8(pairs, high, 0)));
  }
}

#endif

}  // namespace pell

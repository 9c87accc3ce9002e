// The merge with AVX2: sixteen lines of a full strip, each line of 64 pixel bytes in two
// registers (the features of PELL_AVX2_FEATURES).
#include "pell/decode/byte_transpose.h"
#include "pell/decode/strip_merge.h"
#include "pell/decode/x86/avx2.h"
#include "pell/decode/x86/intrinsics.h"

namespace pell {

#if defined(PELL_AVX2_BUILT)

namespace {

// Exchanges bit positions p and p + shift of every word where `low` marks p.
PELL_AVX2 inline __m256i swapBits(__m256i x, int shift, uint32_t low) {
  __m256i t = _mm256_and_si256(_mm256_xor_si256(_mm256_srli_epi32(x, shift), x),
                               _mm256_set1_epi32(static_cast<int>(low)));
  return _mm256_xor_si256(x, _mm256_xor_si256(t, _mm256_slli_epi32(t, shift)));
}

// Each word holds a byte column's plane bytes, plane k in byte k: bit 8k + q is plane k's
// bit q. Pixel 7 - q takes bit k of its nibble from there, which in the word of pixels read
// from its high end is bit 4q + k. Four exchanges of the position's bits carry
// (k1 k0 q2 q1 q0) to (q2 q1 q0 k1 k0); a byte swap then puts the left pixels first.
PELL_AVX2 inline __m256i pixelsOf(__m256i planes) {
  planes = swapBits(planes, 12, 0x0000F0F0u);  // position bits 4 and 2
  planes = swapBits(planes, 6, 0x00CC00CCu);   // 3 and 1
  planes = swapBits(planes, 3, 0x0A0A0A0Au);   // 2 and 0
  planes = swapBits(planes, 1, 0x22222222u);   // 1 and 0
  const __m256i reverse = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                           3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  return _mm256_shuffle_epi8(planes, reverse);
}

}  // namespace

PELL_AVX2 void mergeSixteenLinesAvx2(const PlaneStrip& strip, const MergeTarget& target, uint32_t first) {
  alignas(16) uint8_t lines[4][16 * 16];  // plane k, line i: the sixteen column bytes
  const std::ptrdiff_t columnStride = 4 * static_cast<std::ptrdiff_t>(strip.lines);
  for (uint32_t plane = 0; plane < 4; ++plane)
    transpose16(strip.bytes + plane * strip.lines + first, columnStride, lines[plane], 16);
  for (uint32_t i = 0; i < 16; ++i) {
    __m128i p0 = _mm_load_si128(reinterpret_cast<const __m128i*>(lines[0] + 16 * i));
    __m128i p1 = _mm_load_si128(reinterpret_cast<const __m128i*>(lines[1] + 16 * i));
    __m128i p2 = _mm_load_si128(reinterpret_cast<const __m128i*>(lines[2] + 16 * i));
    __m128i p3 = _mm_load_si128(reinterpret_cast<const __m128i*>(lines[3] + 16 * i));
    __m128i low01 = _mm_unpacklo_epi8(p0, p1), high01 = _mm_unpackhi_epi8(p0, p1);
    __m128i low23 = _mm_unpacklo_epi8(p2, p3), high23 = _mm_unpackhi_epi8(p2, p3);
    __m256i left = _mm256_setr_m128i(_mm_unpacklo_epi16(low01, low23), _mm_unpackhi_epi16(low01, low23));
    __m256i right = _mm256_setr_m128i(_mm_unpacklo_epi16(high01, high23), _mm_unpackhi_epi16(high01, high23));
    uint8_t* out = mergeRowOf(target, strip, first + i);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixelsOf(left));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), pixelsOf(right));
  }
}

#endif

}  // namespace pell

// A 16 x 16 block of bytes turned on its side with SSE2: how the strip decoder's plane
// columns become lines. Internal to decode/.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pell {

#if defined(__SSE2__)
constexpr bool kTranspose16 = true;

// 16 x 16 bytes: in[r * inStride + c] goes to out[c * outStride + r].
inline void transpose16(const uint8_t* in, std::ptrdiff_t inStride, uint8_t* out, std::ptrdiff_t outStride) {
  __m128i a[16], b[16];
  for (int i = 0; i < 16; ++i) a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * inStride));
  for (int i = 0; i < 8; ++i) {  // b[i]: columns 0-7 of rows 2i, 2i + 1 in turn; b[i + 8]: columns 8-15
    b[i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
    b[i + 8] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
  }
  for (int i = 0; i < 4; ++i) {  // a[i + 4j]: rows 4i..4i+3, columns 4j..4j+3
    a[i] = _mm_unpacklo_epi16(b[2 * i], b[2 * i + 1]);
    a[i + 4] = _mm_unpackhi_epi16(b[2 * i], b[2 * i + 1]);
    a[i + 8] = _mm_unpacklo_epi16(b[8 + 2 * i], b[8 + 2 * i + 1]);
    a[i + 12] = _mm_unpackhi_epi16(b[8 + 2 * i], b[8 + 2 * i + 1]);
  }
  for (int g = 0; g < 4; ++g) {  // b[4g], b[4g + 1]: rows 0-7 of columns 4g..4g+3; b[4g + 2], b[4g + 3]: rows 8-15
    b[4 * g + 0] = _mm_unpacklo_epi32(a[4 * g], a[4 * g + 1]);
    b[4 * g + 1] = _mm_unpackhi_epi32(a[4 * g], a[4 * g + 1]);
    b[4 * g + 2] = _mm_unpacklo_epi32(a[4 * g + 2], a[4 * g + 3]);
    b[4 * g + 3] = _mm_unpackhi_epi32(a[4 * g + 2], a[4 * g + 3]);
  }
  for (int g = 0; g < 4; ++g) {
    uint8_t* column = out + 4 * g * outStride;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column), _mm_unpacklo_epi64(b[4 * g], b[4 * g + 2]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column + outStride), _mm_unpackhi_epi64(b[4 * g], b[4 * g + 2]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column + 2 * outStride), _mm_unpacklo_epi64(b[4 * g + 1], b[4 * g + 3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column + 3 * outStride), _mm_unpackhi_epi64(b[4 * g + 1], b[4 * g + 3]));
  }
}

#else
constexpr bool kTranspose16 = false;
inline void transpose16(const uint8_t*, std::ptrdiff_t, uint8_t*, std::ptrdiff_t) {}
#endif

}  // namespace pell

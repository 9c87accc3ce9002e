// A 16 x 16 block of bytes turned on its side with SSE2 or NEON: how the strip decoder's
// plane columns become lines. Internal to decode/.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace pell {

#if defined(__SSE2__)
// Transposes a 16 x 16 byte block in four rounds of pairwise interleaving, on units of 1, 2, 4 and
// 8 bytes, each round doubling the run of rows held together for a column. The SSE2 and NEON
// branches give the same result; the third branch only reports through the constant that there is
// no kernel. Strides are signed byte distances, so a negative one walks a bitmap bottom-up.
constexpr bool kTranspose16 = true;

// 16 x 16 bytes: in[r * inStride + c] goes to out[c * outStride + r].
inline void transpose16(const uint8_t* in, std::ptrdiff_t inStride, uint8_t* out, std::ptrdiff_t outStride) {
  // The rounds alternate between the two arrays because each result needs inputs that an in-place
  // write would overwrite.
  __m128i a[16], b[16];
  // All 256 bytes are loaded before the first store, so out may overlap in; neither pointer needs
  // 16-byte alignment.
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
  // Joins rows 0-7 with rows 8-15 of each column. The byte at row 5, column 6 goes from a[5] byte
  // 6 to b[2] byte 13, a[5] byte 9 and b[5] byte 5, and is stored here at out[6 * outStride + 5].
  for (int g = 0; g < 4; ++g) {
    uint8_t* column = out + 4 * g * outStride;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column), _mm_unpacklo_epi64(b[4 * g], b[4 * g + 2]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column + outStride), _mm_unpackhi_epi64(b[4 * g], b[4 * g + 2]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column + 2 * outStride), _mm_unpacklo_epi64(b[4 * g + 1], b[4 * g + 3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column + 3 * outStride), _mm_unpackhi_epi64(b[4 * g + 1], b[4 * g + 3]));
  }
}

#elif defined(__aarch64__) && defined(__ARM_NEON)
constexpr bool kTranspose16 = true;

// The same steps as with SSE2 above, each unpack a zip of the same width.
inline void transpose16(const uint8_t* in, std::ptrdiff_t inStride, uint8_t* out, std::ptrdiff_t outStride) {
  uint8x16_t a[16], b[16];
  for (int i = 0; i < 16; ++i) a[i] = vld1q_u8(in + i * inStride);
  for (int i = 0; i < 8; ++i) {
    b[i] = vzip1q_u8(a[2 * i], a[2 * i + 1]);
    b[i + 8] = vzip2q_u8(a[2 * i], a[2 * i + 1]);
  }
  // The zip intrinsics are typed by lane width, so the bytes are reinterpreted, with no bit
  // changed, to move in pairs; high selects the upper halves, as unpackhi does.
  auto zip16 = [](uint8x16_t x, uint8x16_t y, bool high) {
    uint16x8_t u = vreinterpretq_u16_u8(x), v = vreinterpretq_u16_u8(y);
    return vreinterpretq_u8_u16(high ? vzip2q_u16(u, v) : vzip1q_u16(u, v));
  };
  auto zip32 = [](uint8x16_t x, uint8x16_t y, bool high) {
    uint32x4_t u = vreinterpretq_u32_u8(x), v = vreinterpretq_u32_u8(y);
    return vreinterpretq_u8_u32(high ? vzip2q_u32(u, v) : vzip1q_u32(u, v));
  };
  auto zip64 = [](uint8x16_t x, uint8x16_t y, bool high) {
    uint64x2_t u = vreinterpretq_u64_u8(x), v = vreinterpretq_u64_u8(y);
    return vreinterpretq_u8_u64(high ? vzip2q_u64(u, v) : vzip1q_u64(u, v));
  };
  for (int i = 0; i < 4; ++i) {
    a[i] = zip16(b[2 * i], b[2 * i + 1], false);
    a[i + 4] = zip16(b[2 * i], b[2 * i + 1], true);
    a[i + 8] = zip16(b[8 + 2 * i], b[8 + 2 * i + 1], false);
    a[i + 12] = zip16(b[8 + 2 * i], b[8 + 2 * i + 1], true);
  }
  for (int g = 0; g < 4; ++g) {
    b[4 * g + 0] = zip32(a[4 * g], a[4 * g + 1], false);
    b[4 * g + 1] = zip32(a[4 * g], a[4 * g + 1], true);
    b[4 * g + 2] = zip32(a[4 * g + 2], a[4 * g + 3], false);
    b[4 * g + 3] = zip32(a[4 * g + 2], a[4 * g + 3], true);
  }
  // Each store writes a full 16 bytes, so an outStride closer to zero than 16 would make output
  // lines overwrite each other.
  for (int g = 0; g < 4; ++g) {
    uint8_t* column = out + 4 * g * outStride;
    vst1q_u8(column, zip64(b[4 * g], b[4 * g + 2], false));
    vst1q_u8(column + outStride, zip64(b[4 * g], b[4 * g + 2], true));
    vst1q_u8(column + 2 * outStride, zip64(b[4 * g + 1], b[4 * g + 3], false));
    vst1q_u8(column + 3 * outStride, zip64(b[4 * g + 1], b[4 * g + 3], true));
  }
}

#else
constexpr bool kTranspose16 = false;
// Keeps calls compiling without a vector kernel, but leaves out untouched: a caller must test
// kTranspose16 and move the bytes another way when it is false.
inline void transpose16(const uint8_t*, std::ptrdiff_t, uint8_t*, std::ptrdiff_t) {}
#endif

}  // namespace pell

#include "pell/decode/tqf16_decoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pell/decode/tqf16_strips.h"
#include "pell/platform/le_bytes.h"

namespace pell {

namespace {

#if defined(__SSE2__)
// 16 x 16 bytes: in[r * inStride + c] goes to out[c * outStride + r].
void transpose16(const uint8_t* in, std::ptrdiff_t inStride, uint8_t* out, std::ptrdiff_t outStride) {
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
#endif

struct PlanesTarget {
  DecodedPlanes* block;
  uint32_t y0;
};

// A strip's plane columns into the block's lines of 80 bytes.
void storeStrip(void* context, const PlaneStrip& strip) {
  auto* target = static_cast<PlanesTarget*>(context);
  const std::ptrdiff_t columnStride = 4 * std::ptrdiff_t{strip.lines};
  for (uint32_t plane = 0; plane < 4; ++plane) {
    uint8_t* out = target->block + kPlanePaletteLength + plane * kDecodedPlaneStride +
                   target->y0 * kByteColumns + strip.firstColumn;
    const uint8_t* in = strip.bytes + plane * strip.lines;
    uint32_t line = 0;
#if defined(__SSE2__)
    if (strip.columns == 16) {
      for (; line + 16 <= strip.lines; line += 16)
        transpose16(in + line, columnStride, out + line * kByteColumns, kByteColumns);
    }
#endif
    for (; line < strip.lines; ++line)
      for (uint32_t c = 0; c < strip.columns; ++c) out[line * kByteColumns + c] = in[c * columnStride + line];
  }
}

void copyPalette(const uint8_t* source, uint8_t* block) {
  // The file holds blue, red, green; the block keeps green, red, blue.
  for (int i = 0; i < 16; ++i) {
    const uint8_t* entry = source + 10 + 3 * i;
    block[3 * i + 2] = entry[0];
    block[3 * i + 1] = entry[1];
    block[3 * i + 0] = entry[2];
  }
}

}  // namespace

DecodedPlanes* decodeSource(const uint8_t* source, uint32_t byteCount, SourceKind* kind,
                            SourceRect* rect) {
  return decodeSourceWithCore(source, byteCount, kind, rect, fastestStripCore());
}

DecodedPlanes* decodeSourceWithCore(const uint8_t* source, uint32_t byteCount, SourceKind* kind,
                                    SourceRect* rect, StripCore core) {
  *kind = kDecodedSourceKind;
  if (source == nullptr || byteCount < kTqf16HeaderLength) return nullptr;
  uint32_t x0 = readU16le(source + 0), y0 = readU16le(source + 2);
  uint32_t x1 = readU16le(source + 4), y1 = readU16le(source + 6);
  if (x0 >= x1 || x1 > kByteColumns || y0 >= y1 || y1 > kScreenLines) return nullptr;

  DecodedPlanesOwner block(static_cast<DecodedPlanes*>(allocateBlock(kDecodedPlanesLength)));
  if (!block) return nullptr;
  copyPalette(source, block.get());
  if (rect != nullptr) {
    rect->left = static_cast<int32_t>(8 * x0);
    rect->rowEnd = static_cast<int32_t>(kScreenLines - y0);
    rect->right = static_cast<int32_t>(8 * x1);
    rect->rowBegin = static_cast<int32_t>(kScreenLines - y1);
  }

  // Left of plane 0's first line lies the palette's last byte (colour 15's blue level).
  PlanesTarget target{block.get(), y0};
  if (!decodeStrips(source + kTqf16HeaderLength, byteCount - kTqf16HeaderLength, {x0, y0, x1, y1},
                    block.get()[kPlanePaletteLength - 1], storeStrip, &target, core))
    return nullptr;
  return block.release();
}

}  // namespace pell

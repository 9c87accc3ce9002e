// Pixel access over one bitmap: read the value at (x, y), set a current colour and write it,
// whatever the depth and row layout. The record also carries the text pen and the window of
// the fractal renderer.
//
// Pixel values pack the pixel's first byte in memory as the most significant byte: 4 and 8
// bits give the palette index, 24 bits blue << 16 | green << 8 | red.
#pragma once
#include <cstdint>
#include <memory>

#include "pell/toolkit/image_header.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// The record's size in the packed 32-bit layout that the contextSize field reports; on a
// 64-bit host the in-memory record is larger because it holds two pointers.
constexpr uint32_t kPixelContextSize = 80;

struct Point {
  int32_t x;
  int32_t y;
};

struct PixelContext {
  uint32_t contextSize;
  const ImageHeader* header;
  PixelBuffer* pixels;
  int32_t penX;
  int32_t penY;
  uint8_t colour[3];
  uint8_t padBytes;
  uint32_t rowStride;
  uint16_t iterationLimit;
  double reMin;
  double reMax;
  double imMin;
  double imMax;
  double juliaRe;
  double juliaIm;
  uint16_t fractalMode;
};

// Null when the header or the pixels are missing, or no memory was had for the record.
PixelContext* createPixelContext(PixelBuffer* pixels, const ImageHeader* header);
// 1 for a missing context, else 0 after the record was returned. The bitmap is not touched.
uint32_t releasePixelContext(PixelContext* context);

struct ReleasePixelContext {
  void operator()(PixelContext* context) const { releasePixelContext(context); }
};
using PixelContextOwner = std::unique_ptr<PixelContext, ReleasePixelContext>;
uint32_t setPen(PixelContext* context, Point point);

inline uint32_t setColour(PixelContext* context, uint32_t value) {
  context->colour[0] = static_cast<uint8_t>(value);
  context->colour[1] = static_cast<uint8_t>(value >> 8);
  context->colour[2] = static_cast<uint8_t>(value >> 16);
  return 0;
}

// The byte at (bits * x) / 8 + rowStride * y; the caller keeps the point inside the bitmap.
// At 4 bits the column is x >> 1, the same byte for x >= 0: written so, the compiler sees
// that the points 2k and 2k | 1 share one byte, and a pixel-pair loop folds into byte moves.
inline uint8_t* pixelAddress(const PixelContext* context, uint32_t bits, Point point) {
  int64_t column = bits == 4 ? int64_t{point.x >> 1} : (int64_t{bits} * point.x) / 8;
  return context->pixels + column + int64_t{context->rowStride} * point.y;
}

// The n bytes of a pixel of 8 bits or more, first byte most significant.
inline uint32_t readPixelBytes(const uint8_t* p, uint32_t n) {
  uint32_t value = 0;
  for (; n > 0; --n) value = (value << 8) | *p++;
  return value;
}

// The colour bytes go out last byte first; above three bytes the rest are zero.
inline void writePixelBytes(const PixelContext* context, uint8_t* p, uint32_t n) {
  for (uint32_t i = n; i > 0; --i) *p++ = (i - 1 < 3) ? context->colour[i - 1] : 0;
}

// Pixel access at a depth known to the caller: the same results as getPixel and putPixel at
// that depth, for loops that choose the depth once instead of at every pixel.
template <uint32_t Bits>
inline uint32_t getPixelAt(const PixelContext* context, Point point) {
  const uint8_t* p = pixelAddress(context, Bits, point);
  if constexpr (Bits < 8) {
    if constexpr (Bits != 4) return 0;
    return (point.x & 1) ? (*p & 0x0F) : (*p >> 4);
  } else {
    return readPixelBytes(p, Bits / 8);
  }
}

template <uint32_t Bits>
inline uint32_t putPixelAt(PixelContext* context, Point point) {
  uint8_t* p = pixelAddress(context, Bits, point);
  if constexpr (Bits < 8) {
    if constexpr (Bits != 4) return 1;
    uint8_t nibble = context->colour[0] & 0x0F;
    *p = (point.x & 1) ? static_cast<uint8_t>((*p & 0xF0) | nibble)
                       : static_cast<uint8_t>((*p & 0x0F) | (nibble << 4));
    return 0;
  } else {
    writePixelBytes(context, p, Bits / 8);
    return 0;
  }
}

// Calls fn.template operator()<Bits>() with the header's depth as a constant where it is one
// of the common ones, so that per-pixel loops specialise; 0 stands for any other depth.
template <typename Fn>
inline auto withDepth(uint32_t bits, Fn&& fn) {
  switch (bits) {
    case 4: return fn.template operator()<4>();
    case 8: return fn.template operator()<8>();
    case 24: return fn.template operator()<24>();
    default: return fn.template operator()<0>();
  }
}

inline uint32_t getPixel(const PixelContext* context, Point point) {
  uint32_t bits = context->header->bitsPerPixel();
  switch (bits) {
    case 4: return getPixelAt<4>(context, point);
    case 8: return getPixelAt<8>(context, point);
    case 24: return getPixelAt<24>(context, point);
  }
  if (bits < 8) return 0;
  return readPixelBytes(pixelAddress(context, bits, point), bits / 8);
}

inline uint32_t putPixel(PixelContext* context, Point point) {
  uint32_t bits = context->header->bitsPerPixel();
  switch (bits) {
    case 4: return putPixelAt<4>(context, point);
    case 8: return putPixelAt<8>(context, point);
    case 24: return putPixelAt<24>(context, point);
  }
  if (bits < 8) return 1;
  writePixelBytes(context, pixelAddress(context, bits, point), bits / 8);
  return 0;
}

}  // namespace pell

PELL_PUBLIC_API_END

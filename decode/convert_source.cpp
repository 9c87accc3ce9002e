#include "pell/decode/convert_source.h"

#include <cstring>

#include "pell/decode/plane_merge.h"
#include "pell/services/console.h"
#include "pell/toolkit/pixel_context.h"

namespace pell {

namespace {

bool rectInside(const SourceRect& r, const ImageHeader& full) {
  return 0 <= r.left && r.left < r.right && int64_t{r.right} <= int64_t{full.width()} &&
         0 <= r.rowBegin && r.rowBegin < r.rowEnd && int64_t{r.rowEnd} <= int64_t{full.height()};
}

// Works on copies of the two contexts: nothing the loop writes can alias their fields, so
// they stay in registers; the depth is chosen once for the whole copy.
template <uint32_t Bits>
void copyPixelsAt(PixelContext from, PixelContext to, const SourceRect r) {
  // The rectangle was checked to lie inside the bitmap; saying so spares the signed
  // rounding of every pixel address.
  if (r.left < 0 || r.rowBegin < 0 || r.right < r.left) __builtin_unreachable();
  for (int32_t y = r.rowBegin, ty = 0; y < r.rowEnd; ++y, ++ty) {
    int32_t x = r.left, tx = 0;
    if constexpr (Bits == 4) {
      // From an even column the pixels go in pairs that share one byte on both sides. Both
      // reads come before the two writes, and the pair's points are 2k and 2k | 1, so the
      // compiler sees the second write complete the byte the first began: a byte copy.
      if ((r.left & 1) == 0) {
        const int32_t pairs = (r.right - r.left) / 2;
        const int32_t firstByte = r.left / 2;
        for (int32_t k = 0; k < pairs; ++k) {
          const int32_t even = 2 * (firstByte + k), targetEven = 2 * k;
          uint32_t high = getPixelAt<4>(&from, {even, y});
          uint32_t low = getPixelAt<4>(&from, {even | 1, y});
          setColour(&to, high);
          putPixelAt<4>(&to, {targetEven, ty});
          setColour(&to, low);
          putPixelAt<4>(&to, {targetEven | 1, ty});
        }
        x += 2 * pairs;
        tx += 2 * pairs;
      }
    }
    for (; x < r.right; ++x, ++tx) {
      if constexpr (Bits == 0) {
        setColour(&to, getPixel(&from, {x, y}));
        putPixel(&to, {tx, ty});
      } else {
        setColour(&to, getPixelAt<Bits>(&from, {x, y}));
        putPixelAt<Bits>(&to, {tx, ty});
      }
    }
  }
}

void copyPixels(const PixelContext* from, const PixelContext* to, SourceRect r) {
  withDepth(from->header->bitsPerPixel(),
            [&]<uint32_t Bits>() { copyPixelsAt<Bits>(*from, *to, r); });
}

}  // namespace

PixelBuffer* cropToRectQuietly(const PixelBuffer* fullPixels, const ImageHeader* fullHeader,
                               const SourceRect* rect, ImageHeader* target) {
  if (!rectInside(*rect, *fullHeader)) return nullptr;

  uint16_t bits = fullHeader->bitsPerPixel();
  PixelBufferOwner pixels(allocatePixelBuffer(
      target, static_cast<uint16_t>(rect->right - rect->left),
      static_cast<uint16_t>(rect->rowEnd - rect->rowBegin), bits));
  if (!pixels) return nullptr;
  if (bits <= 8) {
    for (uint32_t i = 0; i < (1u << bits); ++i) {
      // Blue, green and red only: the flags byte is not the picture's to carry over.
      std::memcpy(target->palette() + 4 * i, fullHeader->palette() + 4 * i, 3);
    }
  }
  // The source context only reads; the record's pointer is not const because the same
  // record type also writes.
  PixelContextOwner from(createPixelContext(const_cast<PixelBuffer*>(fullPixels), fullHeader));
  PixelContextOwner to(createPixelContext(pixels.get(), target));
  if (!from || !to) return nullptr;
  copyPixels(from.get(), to.get(), *rect);
  return pixels.release();
}

PixelBuffer* cropToRect(PixelBuffer* fullPixels, const ImageHeader* fullHeader,
                        const SourceRect* rect, ImageHeader* target) {
  printFormatted("Top %d\n", rect->rowBegin);
  printFormatted("Btm %d\n", rect->rowEnd);
  return cropToRectQuietly(fullPixels, fullHeader, rect, target);
}

namespace {

// Decodes and merges the full screen; the rectangle is known once the source is decoded.
PixelBufferOwner decodeFullScreen(const uint8_t* source, uint32_t byteCount, ImageHeader* full,
                                  SourceRect* rect, PaletteScale scale = PaletteScale::kTimes16) {
  SourceKind kind;
  DecodedPlanesOwner planes(decodeSource(source, byteCount, &kind, rect));
  if (!planes) return nullptr;
  return PixelBufferOwner(mergePlanes(planes.get(), kind, full, scale));
}

}  // namespace

PixelBuffer* convertSourceQuietly(const uint8_t* source, uint32_t byteCount,
                                  ImageHeader* header, SourceRect* rect, PaletteScale scale) {
  SourceRect found;
  ImageHeader full{};
  PixelBufferOwner fullPixels = decodeFullScreen(source, byteCount, &full, &found, scale);
  if (!fullPixels) return nullptr;
  if (rect != nullptr) *rect = found;
  return cropToRectQuietly(fullPixels.get(), &full, &found, header);
}

PixelBuffer* convertSource(const uint8_t* source, uint32_t byteCount, ImageHeader* header) {
  SourceRect rect;
  ImageHeader full{};
  PixelBufferOwner fullPixels = decodeFullScreen(source, byteCount, &full, &rect);
  if (!fullPixels) return nullptr;
  return cropToRect(fullPixels.get(), &full, &rect, header);
}

}  // namespace pell

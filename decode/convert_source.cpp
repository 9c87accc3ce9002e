#include "pell/decode/convert_source.h"

#include <cstring>

#include "pell/decode/strip_merge.h"
#include "pell/decode/tqf16_strips.h"
#include "pell/platform/memory.h"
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
// The rectangle's pixels go to the target from `at` on.
template <uint32_t Bits>
void copyPixelsAt(PixelContext from, PixelContext to, const SourceRect r, const Point at) {
  // The rectangles were checked to lie inside the bitmaps; saying so spares the signed
  // rounding of every pixel address.
  if (r.left < 0 || r.rowBegin < 0 || r.right < r.left || at.x < 0 || at.y < 0) __builtin_unreachable();
  for (int32_t y = r.rowBegin, ty = at.y; y < r.rowEnd; ++y, ++ty) {
    int32_t x = r.left, tx = at.x;
    if constexpr (Bits == 4) {
      // From even columns the pixels go in pairs that fill one byte on both sides: each pair
      // is read and written as one 8-bit pixel of the same row, so that the loop is a byte
      // move the compiler can do a vector at a time.
      if ((r.left & 1) == 0 && (at.x & 1) == 0) {
        const int32_t pairs = (r.right - r.left) / 2;
        const int32_t firstByte = r.left / 2, firstTargetByte = at.x / 2;
        for (int32_t k = 0; k < pairs; ++k) {
          setColour(&to, getPixelAt<8>(&from, {firstByte + k, y}));
          putPixelAt<8>(&to, {firstTargetByte + k, ty});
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

// The crop goes with where it was cut from, so that a format that can hold its place records
// it (a TQF16 picture's rectangle on the screen).
void placeCrop(ImageHeader* target, const SourceRect& r, uint32_t screenWidth, uint32_t screenHeight) {
  setPicturePlace(target, {static_cast<uint16_t>(screenWidth), static_cast<uint16_t>(screenHeight),
                           static_cast<uint16_t>(r.left), static_cast<uint16_t>(screenHeight - r.rowEnd),
                           static_cast<uint16_t>(r.right - r.left), static_cast<uint16_t>(r.rowEnd - r.rowBegin)});
}

void copyPixels(const PixelContext* from, const PixelContext* to, SourceRect r, Point at = {0, 0}) {
  withDepth(from->header->bitsPerPixel(),
            [&]<uint32_t Bits>() { copyPixelsAt<Bits>(*from, *to, r, at); });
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
  placeCrop(target, *rect, fullHeader->width(), fullHeader->height());
  return pixels.release();
}

PixelBuffer* cropToRect(PixelBuffer* fullPixels, const ImageHeader* fullHeader,
                        const SourceRect* rect, ImageHeader* target) {
  printFormatted("Top %d\n", rect->rowBegin);
  printFormatted("Btm %d\n", rect->rowEnd);
  return cropToRectQuietly(fullPixels, fullHeader, rect, target);
}

namespace {

// Sixteen lines of one strip of the picture, merged: 16 byte columns (128 pixels) wide
// whatever the strip holds, bottom row first, so that one small bitmap and one context over
// it serve every band of every strip.
constexpr uint32_t kBandLines = 16;

struct StripCrop {
  ImageHeader bandHeader{};
  PixelBufferOwner band;
  PixelContextOwner from, to;
  uint32_t firstColumn;  // the picture's
};

// Each strip, as soon as it is decoded, is merged band by band into the band bitmap and
// copied from there into its place in the picture, pixel by pixel through the two contexts.
void cropStrip(void* context, const PlaneStrip& strip) {
  auto& c = *static_cast<StripCrop*>(context);
  auto x = static_cast<int32_t>(8 * (strip.firstColumn - c.firstColumn));
  for (uint32_t first = 0; first < strip.lines; first += kBandLines) {
    uint32_t lines = strip.lines - first < kBandLines ? strip.lines - first : kBandLines;
    // Picture line first + i lands in band row 15 - i, and from there in picture row
    // strip.lines - 1 - first - i.
    mergeStripLines(strip, {c.band.get(), rowStride(c.bandHeader), kBandLines - 1 + first, strip.firstColumn},
                    first, lines);
    SourceRect rows{0, kBandLines, static_cast<int32_t>(8 * strip.columns), static_cast<int32_t>(kBandLines - lines)};
    copyPixels(c.from.get(), c.to.get(), rows, {x, static_cast<int32_t>(strip.lines - first - lines)});
  }
}

void dropStrip(void*, const PlaneStrip&) {}

// The picture's bitmap in `header`, with the file's palette (its levels scaled) in entries
// 0-15: blue, green and red only, as the crop carries them over.
PixelBufferOwner allocatePicture(const uint8_t* source, const Tqf16Rect& r, PaletteScale scale,
                                 ImageHeader* header) {
  PixelBufferOwner pixels(allocatePixelBuffer(header, static_cast<uint16_t>(8 * (r.x1 - r.x0)),
                                              static_cast<uint16_t>(r.y1 - r.y0), 4));
  if (!pixels) return nullptr;
  for (uint32_t i = 0; i < kTqf16PaletteEntries; ++i) {
    uint8_t* entry = header->palette() + 4 * i;
    entry[0] = scalePaletteLevel(source[tqf16PaletteByte(i, kTqf16BlueByte)], scale);
    entry[1] = scalePaletteLevel(source[tqf16PaletteByte(i, kTqf16GreenByte)], scale);
    entry[2] = scalePaletteLevel(source[tqf16PaletteByte(i, kTqf16RedByte)], scale);
  }
  return pixels;
}

}  // namespace

// Decoding the planes, merging them into the full screen and cropping, in one pass: the full
// screen is never made, only one strip of it at a time.
PixelBuffer* convertSourceQuietly(const uint8_t* source, uint32_t byteCount, ImageHeader* header,
                                  SourceRect* rect, PaletteScale scale, Failure* failure) {
  Tqf16Rect r;
  if (!readTqf16Rect(source, byteCount, &r, failure)) return nullptr;
  const uint8_t* stream = source + kTqf16HeaderLength;
  std::size_t length = byteCount - kTqf16HeaderLength;
  uint8_t firstLeftByte = source[tqf16PaletteByte(15, kTqf16BlueByte)];  // the byte before plane 0
  ImageHeader picture = *header;  // the caller's header changes only once the source decoded
  PixelBufferOwner pixels = allocatePicture(source, r, scale, &picture);
  StripCrop crop{{}, nullptr, nullptr, nullptr, r.x0};
  crop.band.reset(allocatePixelBuffer(&crop.bandHeader, 8 * kStripColumns, kBandLines, 4));
  if (crop.band) crop.from.reset(createPixelContext(crop.band.get(), &crop.bandHeader));
  if (pixels) crop.to.reset(createPixelContext(pixels.get(), &picture));
  // The decoder's work space from the heap, where the picture is: on the stack it would be
  // seven fresh pages in a process that converts one picture.
  BlockOwner work(static_cast<uint8_t*>(allocateBlock(kStripWorkLength)));
  // Without the memory for the picture the source is still decoded, so that a broken file is
  // told apart from a good one that found no room.
  PlaneStripSink sink = pixels && crop.from && crop.to ? cropStrip : dropStrip;
  void* sinkContext = sink == cropStrip ? &crop : nullptr;
  Failure decoded = work ? decodeStripsIn(work.get(), stream, length, r, firstLeftByte, sink, sinkContext)
                         : decodeStrips(stream, length, r, firstLeftByte, sink, sinkContext);
  if (failure != nullptr) *failure = decoded;
  if (decoded) return nullptr;
  // Decoded: the rectangle is known and the header made, even without the memory to finish.
  if (rect != nullptr) *rect = sourceRectOf(r);
  placeCrop(&picture, sourceRectOf(r), kScreenWidth, kScreenLines);
  *header = picture;
  if (sink == cropStrip) return pixels.release();
  if (failure != nullptr) *failure = failureOf(FailureReason::kNoMemory);
  return nullptr;
}

PixelBuffer* convertSourceQuietly(const uint8_t* source, uint32_t byteCount,
                                  ImageHeader* header, SourceRect* rect, PaletteScale scale) {
  return convertSourceQuietly(source, byteCount, header, rect, scale, nullptr);
}

PixelBuffer* convertSource(const uint8_t* source, uint32_t byteCount, ImageHeader* header) {
  SourceRect rect{0, -1, 0, 0};  // a rowEnd of -1 stays when the source does not decode
  PixelBuffer* pixels = convertSourceQuietly(source, byteCount, header, &rect);
  if (rect.rowEnd >= 0) {
    printFormatted("Top %d\n", rect.rowBegin);
    printFormatted("Btm %d\n", rect.rowEnd);
  }
  return pixels;
}

}  // namespace pell

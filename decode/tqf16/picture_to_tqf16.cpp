#include "pell/decode/tqf16/picture_to_tqf16.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pell/decode/convert_source.h"
#include "pell/decode/tqf16/writer.h"
#include "pell/toolkit/screen_proportions.h"

namespace pell {

namespace {

// The size once squeezed and, if asked and needed, scaled down to the room left on the
// screen, keeping the proportions; false when it does not fit and may not be scaled.
bool plannedSize(uint32_t width, uint32_t height, const PictureToTqf16Settings& s, uint32_t* outWidth,
                 uint32_t* outHeight) {
  uint64_t w = width, h = height;
  // The inverse of the aspect stretch: 6 lines of square pixels show as 5 of the old screen's.
  if (s.square) h = std::max<uint64_t>(1, (h * kAspectSourceLines + kAspectShownLines / 2) / kAspectShownLines);
  const uint64_t roomW = roomWidth(s), roomH = roomHeight(s);
  *outWidth = static_cast<uint32_t>(w);
  *outHeight = static_cast<uint32_t>(h);
  if (w <= roomW && h <= roomH) return true;
  if (!s.fit) return false;
  // The side that limits the scale gets exactly its room; the other is rounded down.
  if (w * roomH >= h * roomW) {
    h = std::max<uint64_t>(1, h * roomW / w);
    w = roomW;
  } else {
    w = std::max<uint64_t>(1, w * roomH / h);
    h = roomH;
  }
  *outWidth = static_cast<uint32_t>(w);
  *outHeight = static_cast<uint32_t>(h);
  return true;
}

bool onLevel(uint8_t value, bool fullRange) {
  const uint32_t step = fullRange ? 17 : 16;
  return value % step == 0 && value / step <= 15;
}

// An indexed picture whose used indexes are all below 16 and whose used colours all sit on
// levels keeps its indexes and palette as they are.
bool keepIndexes(const PixelBuffer* pixels, const ImageHeader* header, bool fullRange, LevelPalette* palette,
                 uint8_t* indexes) {
  const uint32_t bits = header->bitsPerPixel(), width = header->width(), height = header->height();
  if (bits != 1 && bits != 4 && bits != 8) return false;
  const uint32_t stride = rowStride(*header);
  bool used[256] = {};
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + std::size_t{height - 1 - y} * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t index = bits == 8 ? row[x] : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                                            : (row[x / 8] >> (7 - x % 8)) & 1;
      if (index > 15) return false;
      used[index] = true;
      indexes[std::size_t{y} * width + x] = static_cast<uint8_t>(index);
    }
  }
  *palette = {};
  palette->count = 16;
  for (uint32_t i = 0; i < 16; ++i) {
    const PaletteEntry e = header->paletteEntry(i);
    if (used[i] && !(onLevel(e.red, fullRange) && onLevel(e.green, fullRange) && onLevel(e.blue, fullRange)))
      return false;
    palette->colours[i] = {nearestLevel(e.red, fullRange), nearestLevel(e.green, fullRange),
                           nearestLevel(e.blue, fullRange)};
  }
  return true;
}

// The indexes as a 4-bit picture, padded on the right to whole byte columns (with each line's
// last index, so the padding continues the picture's edge, or with the background), with the
// palette's level colours.
PixelBuffer* buildIndexedPicture(const uint8_t* indexes, uint32_t width, uint32_t height,
                                 const LevelPalette& palette, const PictureToTqf16Settings& s, ImageHeader* header) {
  const uint32_t padded = (width + 7) / 8 * 8;
  *header = ImageHeader{};
  PixelBuffer* pixels = allocatePixelBuffer(header, static_cast<uint16_t>(padded), static_cast<uint16_t>(height), 4);
  if (pixels == nullptr) return nullptr;
  for (uint32_t i = 0; i < 16; ++i) {
    const LevelColour& c = palette.colours[i];
    header->setPaletteEntry(i, {levelValue(c.blue, s.fullRange), levelValue(c.green, s.fullRange),
                                levelValue(c.red, s.fullRange), 0});
  }
  const uint32_t stride = rowStride(*header);
  const uint8_t background =
      s.background == kPadWithColour ? nearestPaletteIndex(palette, s.fullRange, s.backgroundColour) : s.background;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + std::size_t{height - 1 - y} * stride;
    const uint8_t* line = indexes + std::size_t{y} * width;
    const uint8_t padding = background == kPadWithEdge ? line[width - 1] : background;
    for (uint32_t x = 0; x < padded; ++x) {
      const uint8_t index = x < width ? line[x] : padding;
      row[x / 2] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
    }
  }
  return pixels;
}

// The picture's indexes and palette, as `width` x `height` of the result: kept, exact, or
// reduced to 16 colours.
Failure reduceColours(const PixelBuffer* pixels, const ImageHeader* header, const PictureToTqf16Settings& s,
                      uint32_t width, uint32_t height, LevelPalette* palette, uint8_t* indexes) {
  const bool resized = width != header->width() || height != header->height();
  if (!resized && s.palette == nullptr && keepIndexes(pixels, header, s.fullRange, palette, indexes)) return {};
  RgbImageOwner rgb(rgbImageOf(pixels, header));
  if (!rgb) {
    const uint32_t bits = header->bitsPerPixel();
    return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32
               ? failureOf(FailureReason::kNoMemory)
               : failureOf(FailureReason::kFormNotSupported, "pictures of this depth are not read");
  }
  if (resized) {
    RgbImageOwner scaled(scaleByAreaAverage(rgb.get(), width, height));
    if (!scaled) return failureOf(FailureReason::kNoMemory);
    rgb = std::move(scaled);
  }
  if (s.palette != nullptr) {
    *palette = *s.palette;
  } else if (findExactColours(rgb.get(), s.fullRange, palette, indexes)) {
    return {};
  } else if (!choosePalette(rgb.get(), s.fullRange, palette)) {
    return failureOf(FailureReason::kNoMemory);
  }
  if (!mapToPalette(rgb.get(), *palette, s.fullRange, s.dither, indexes)) return failureOf(FailureReason::kNoMemory);
  return {};
}

}  // namespace

PictureToTqf16Result encodePictureToTqf16(const PixelBuffer* pixels, const ImageHeader* header,
                                          const PictureToTqf16Settings& settings) {
  PictureToTqf16Result result;
  if (settings.left % 8 != 0 || settings.left >= kScreenWidth || settings.top >= kScreenLines ||
      (settings.background > 15 && settings.background != kPadWithEdge && settings.background != kPadWithColour)) {
    result.failure = failureOf(FailureReason::kBadArgument, "the place must lie on the screen, its left edge on a byte column");
    return result;
  }
  if (pixels == nullptr || header->width() == 0 || header->height() == 0) {
    result.failure = failureOf(FailureReason::kFormNotSupported, "the picture is empty");
    return result;
  }
  if (!plannedSize(header->width(), header->height(), settings, &result.width, &result.height)) {
    result.failure = failureOf(FailureReason::kTooLarge);
    return result;
  }
  BlockOwner indexes(static_cast<uint8_t*>(allocateBlock(std::size_t{result.width} * result.height)));
  if (!indexes) {
    result.failure = failureOf(FailureReason::kNoMemory);
    return result;
  }
  LevelPalette palette;
  result.failure = reduceColours(pixels, header, settings, result.width, result.height, &palette, indexes.get());
  if (result.failure) return result;
  ImageHeader indexedHeader{};
  PixelBufferOwner indexed(buildIndexedPicture(indexes.get(), result.width, result.height, palette, settings,
                                               &indexedHeader));
  indexes.reset();
  if (!indexed) {
    result.failure = failureOf(FailureReason::kNoMemory);
    return result;
  }
  result.file = writeTqf16Picture(indexed.get(), &indexedHeader, settings.left / 8, settings.top, &result.byteCount);
  if (result.file == nullptr) result.failure = failureOf(FailureReason::kNoMemory);
  return result;
}

PictureClaimBound claimBoundFor(const PictureToTqf16Settings& settings) {
  if (settings.fit) return {0xFFFF, 0xFFFF, kMaxImageBytes};
  const uint32_t lines = settings.square ? kScreenLines * kAspectShownLines / kAspectSourceLines : kScreenLines;
  return {kScreenWidth, lines, UINT64_MAX};
}

Failure takePicturePlace(PixelBufferOwner* pixels, ImageHeader* header, PictureToTqf16Settings* settings,
                         bool placeGiven) {
  PicturePlace place;
  if (!picturePlace(*header, &place)) return {};
  // A place a TQF16 file cannot hold (off the screen, or a left edge off a byte column, as
  // another program's offset may be) is not taken: the picture goes where it would without one.
  const bool holdable = place.left % 8 == 0 && place.left < kScreenWidth && place.top < kScreenLines;
  if (header->width() != place.width || header->height() != place.height) {
    // Rows of the whole screen, bottom row first: the picture's lines are rows
    // screen height - top - height up to screen height - top.
    const int32_t end = static_cast<int32_t>(header->height()) - place.top;
    const SourceRect rect{place.left, end, place.left + place.width, end - place.height};
    ImageHeader cut = *header;
    PixelBufferOwner alone(cropToRectQuietly(pixels->get(), header, &rect, &cut));
    if (!alone) return failureOf(FailureReason::kNoMemory);
    *pixels = std::move(alone);
    *header = cut;
  }
  if (!placeGiven && holdable) {
    settings->left = place.left;
    settings->top = place.top;
  }
  return {};
}

}  // namespace pell

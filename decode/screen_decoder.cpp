#include "pell/decode/screen_decoder.h"

#include "pell/decode/byte_transpose.h"
#include "pell/decode/plane_spread.h"
#include "pell/decode/tqf16_strips.h"
#include "pell/platform/le_bytes.h"

namespace pell {

namespace {

struct ScreenTarget {
  PixelBuffer* pixels;
  uint32_t y0;
};

// Picture line i of the strip is screen line y0 + i, which the bottom-up rows hold at row
// 399 - y0 - i; byte column c gives the row's four bytes from 4 * c.
uint8_t* pixelsOf(const ScreenTarget& target, const PlaneStrip& strip, uint32_t line) {
  std::size_t row = kScreenLines - 1 - target.y0 - line;
  return target.pixels + row * (kScreenWidth / 2) + 4 * std::size_t{strip.firstColumn};
}

// Sixteen lines of sixteen byte columns: each plane turned into lines first, so that the
// merge reads its four plane bytes side by side.
void mergeSixteenLines(const ScreenTarget& target, const PlaneStrip& strip, uint32_t first) {
  alignas(16) uint8_t lines[4][16 * 16];
  const std::ptrdiff_t columnStride = 4 * std::ptrdiff_t{strip.lines};
  for (uint32_t plane = 0; plane < 4; ++plane)
    transpose16(strip.bytes + plane * strip.lines + first, columnStride, lines[plane], 16);
  for (uint32_t i = 0; i < 16; ++i) {
    uint8_t* out = pixelsOf(target, strip, first + i);
    for (uint32_t c = 0; c < 16; ++c) {
      std::size_t at = 16 * i + c;
      putU32le(out + 4 * c, spreadPlaneBytes(lines[0][at], lines[1][at], lines[2][at], lines[3][at]));
    }
  }
}

void mergeLine(const ScreenTarget& target, const PlaneStrip& strip, uint32_t line) {
  uint8_t* out = pixelsOf(target, strip, line);
  for (uint32_t c = 0; c < strip.columns; ++c) {
    const uint8_t* column = strip.bytes + 4 * std::size_t{c} * strip.lines + line;
    putU32le(out + 4 * c, spreadPlaneBytes(column[0], column[strip.lines], column[2 * strip.lines],
                                           column[3 * strip.lines]));
  }
}

void mergeStrip(void* context, const PlaneStrip& strip) {
  const auto& target = *static_cast<ScreenTarget*>(context);
  uint32_t line = 0;
  if (strip.columns == 16 && kTranspose16)
    for (; line + 16 <= strip.lines; line += 16) mergeSixteenLines(target, strip, line);
  for (; line < strip.lines; ++line) mergeLine(target, strip, line);
}

// The file's palette (blue, red, green levels) as mergePlanes installs it from the planes.
void installFilePalette(const uint8_t* source, ImageHeader* screen) {
  for (int i = 0; i < 16; ++i) {
    const uint8_t* entry = source + 10 + 3 * i;
    auto level = [](uint8_t v) { return static_cast<uint8_t>(v << 4); };
    screen->setPaletteEntry(i, {level(entry[0]), level(entry[2]), level(entry[1]), 0});
  }
}

}  // namespace

PixelBuffer* decodeSourceToScreen(const uint8_t* source, uint32_t byteCount, ImageHeader* screen,
                                  SourceRect* rect) {
  Tqf16Rect r;
  if (!readTqf16Rect(source, byteCount, &r)) return nullptr;
  if (rect != nullptr) *rect = sourceRectOf(r);
  PixelBufferOwner pixels(allocatePixelBuffer(screen, kScreenWidth, kScreenLines, 4));
  if (!pixels) return nullptr;
  installFilePalette(source, screen);
  ScreenTarget target{pixels.get(), r.y0};
  // A copy from the left at the very start reads the byte before plane 0 in the planes
  // block: colour 15's blue level.
  if (!decodeStrips(source + kTqf16HeaderLength, byteCount - kTqf16HeaderLength, r, source[10 + 45],
                    mergeStrip, &target))
    return nullptr;
  return pixels.release();
}

}  // namespace pell

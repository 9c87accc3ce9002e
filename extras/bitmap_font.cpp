#include "pell/extras/bitmap_font.h"

#include <cstring>

#include "pell/extras/font_tables.h"

namespace pell {

namespace {

bool insideBitmap(const PixelContext* context, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x < int64_t{context->header->width()} &&
         y < int64_t{context->header->height()};
}

}  // namespace

uint32_t drawGlyph(PixelContext* context, uint8_t character) {
  if (context == nullptr) return 1;
  uint32_t glyph = szCodeCrop[character];
  uint32_t width = szAlphaList[0];
  uint32_t height = szAlphaList[1];
  const unsigned char* rows = szAlphaList + 2 + glyph * height;
  for (uint32_t j = 0; j < height; ++j) {
    for (uint32_t k = 0; k < width && k < 8; ++k) {
      if ((rows[j] & (1u << k)) == 0) continue;
      // The pen may stand so that part of the cell lies off the bitmap; that ink is dropped.
      int64_t x = int64_t{context->penX} + k;
      int64_t y = int64_t{context->penY} + j;
      if (!insideBitmap(context, x, y)) continue;
      putPixel(context, Point{static_cast<int32_t>(x), static_cast<int32_t>(y)});
    }
  }
  // Wraps rather than overflows for a pen at the far end of the 32-bit range.
  context->penX = static_cast<int32_t>(static_cast<uint32_t>(context->penX) + width);
  return 0;
}

uint32_t drawText(PixelContext* context, const char* text) {
  if (text == nullptr || context == nullptr) return 1;
  for (const char* p = text; *p != '\0'; ++p) drawGlyph(context, static_cast<uint8_t>(*p));
  return 0;
}

uint32_t textWidth(const PixelContext*, const char* text) {
  if (text == nullptr) return 1;
  uint64_t width = uint64_t{std::strlen(text)} * szAlphaList[0];
  return width > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(width);
}

}  // namespace pell

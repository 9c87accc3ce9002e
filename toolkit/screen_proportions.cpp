#include "pell/toolkit/screen_proportions.h"

#include <cstring>

namespace pell {

PixelBuffer* stretchRowsForAspect(const PixelBuffer* pixels, const ImageHeader* header,
                                  ImageHeader* target) {
  const uint32_t width = header->width();
  const uint32_t height = header->height();
  const uint16_t bits = header->bitsPerPixel();
  const uint64_t stretched = stretchedHeightForAspect(height);
  if (width > 0xFFFF || stretched > 0xFFFF) return nullptr;

  // The copy keeps the palette and every field allocatePixelBuffer leaves alone.
  ImageHeader result;
  std::memcpy(result.bytes, header->bytes, kImageHeaderLength);
  PixelBuffer* out = allocatePixelBuffer(&result, static_cast<uint16_t>(width),
                                         static_cast<uint16_t>(stretched), bits);
  if (out == nullptr) return nullptr;

  // Rows are stored bottom row first; the lines are counted from the top.
  const uint64_t stride = rowStrideFor(width, bits);
  for (uint64_t line = 0; line < stretched; ++line) {
    uint64_t from = height - 1 - sourceLineForAspect(line);
    uint64_t to = stretched - 1 - line;
    std::memcpy(out + to * stride, pixels + from * stride, stride);
  }
  std::memcpy(target->bytes, result.bytes, kImageHeaderLength);
  return out;
}

}  // namespace pell

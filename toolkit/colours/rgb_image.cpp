/*
 * Converts a bottom-up picture, with palette indexes or blue-green-red pixels, into packed
 * top-down red, green, blue rows. Unsupported depths, empty or oversized pictures and failed
 * allocations all give an image with null pixels, so that is the one thing a caller has to test.
 */
#include "pell/toolkit/colours/rgb_image.h"

namespace pell {

namespace {

bool readsAsRgb(uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

// One bottom-up line of the standard form as top-down red, green, blue.
void rgbLineOf(const uint8_t* row, const ImageHeader& header, uint8_t* out) {
  const uint32_t bits = header.bitsPerPixel(), width = header.width();
  for (uint32_t x = 0; x < width; ++x, out += 3) {
    if (bits >= 24) {
      // At 32 bits the step is four bytes and the fourth is ignored.
      const uint8_t* px = row + x * (bits / 8);
      out[0] = px[2], out[1] = px[1], out[2] = px[0];
      continue;
    }
    // The leftmost pixel sits in the highest bits: x = 3 reads the low half of byte 1 at 4 bits,
    // and bit 4 of byte 0 at 1 bit.
    uint32_t index = bits == 8 ? row[x] : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                                    : (row[x / 8] >> (7 - x % 8)) & 1;
    PaletteEntry e = header.paletteEntry(index);
    out[0] = e.red, out[1] = e.green, out[2] = e.blue;
  }
}

}  // namespace

RgbImage allocateRgbImage(uint32_t width, uint32_t height) {
  const uint64_t bytes = uint64_t{width} * height * 3;
  if (width == 0 || height == 0 || bytes > kMaxImageBytes) return {};
  auto* pixels = static_cast<uint8_t*>(allocateBlock(static_cast<std::size_t>(bytes)));
  if (pixels == nullptr) return {};
  return {width, height, pixels};
}

RgbImage rgbImageOf(const PixelBuffer* pixels, const ImageHeader* header) {
  if (pixels == nullptr || !readsAsRgb(header->bitsPerPixel())) return {};
  const RgbImage image = allocateRgbImage(header->width(), header->height());
  if (image.pixels == nullptr) return {};
  const uint32_t stride = rowStride(*header);
  // Source rows are stride bytes apart, pads included, while output rows are packed. In a picture
  // three rows high, output row 0 comes from source row 2.
  for (uint32_t y = 0; y < image.height; ++y)
    rgbLineOf(pixels + std::size_t{image.height - 1 - y} * stride, *header,
              image.pixels + 3 * std::size_t{y} * image.width);
  return image;
}

}  // namespace pell

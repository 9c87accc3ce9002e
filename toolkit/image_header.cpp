/*
 * Sizes a pixel buffer by the shared row layout rule and fills in the header fields that describe
 * it.
 */
#include "pell/toolkit/image_header.h"

#include <cstring>

namespace pell {

PixelBuffer* allocatePixelBuffer(ImageHeader* header, uint16_t width, uint16_t height,
                                 uint16_t bitsPerPixel) {
  header->setWidth(width);
  header->setHeight(height);
  header->setPlanes(1);
  header->setBitsPerPixel(bitsPerPixel);

  // Width 5 at 24 bits gives 15 bytes plus 1 of pad, so 3 rows take 48; in 64 bits the product
  // cannot wrap before the limit is tested.
  uint64_t imageSize = uint64_t{height} * rowStrideFor(width, bitsPerPixel);
  if (imageSize > kMaxImageBytes) return nullptr;
  auto* pixels = static_cast<PixelBuffer*>(allocateBlock(imageSize + kPixelBufferSlack));
  if (pixels == nullptr) return nullptr;

  header->setHeaderLength(kImageHeaderLength);
  header->setContentType(4);
  header->setMediaType(1);
  header->setInfoLength(kBitmapInfoLength);
  header->setCompression(0);
  header->setImageSize(static_cast<uint32_t>(imageSize));
  // Clears bytes 52 to 91 only; the palette behind them keeps what the caller had there.
  std::memset(header->bytes + 52, 0, kPaletteOffset - 52);  // xResolution .. identifier
  return pixels;
}

uint32_t rowPad(const ImageHeader* header) {
  return rowPadFor(header->width(), header->bitsPerPixel());
}

}  // namespace pell

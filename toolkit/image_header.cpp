/*
 * Fills an image header to match a new pixel buffer, and keeps a picture's place on a larger
 * screen in the header's 16-byte prefix. allocatePixelBuffer leaves that prefix alone, so an old
 * place can outlive a change of size; picturePlace therefore checks the record against the
 * header's current width and height at every read.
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

  // 64 bits matter here: 65535 x 65535 at 24 bits is 196608 x 65535 bytes, about 12.9 thousand
  // million.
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
  // Stops short of the palette, whose entries stay as the caller had them.
  std::memset(header->bytes + 52, 0, kPaletteOffset - 52);  // xResolution .. identifier
  return pixels;
}

namespace {
constexpr uint8_t kPlaceMark[4] = {'P', 'L', 'C', 'E'};
}

bool picturePlace(const ImageHeader& header, PicturePlace* place) {
  const uint8_t* p = header.bytes + kPicturePlaceOffset;
  if (std::memcmp(p, kPlaceMark, 4) != 0) return false;
  PicturePlace q{readU16le(p + 4), readU16le(p + 6), readU16le(p + 8),
                 readU16le(p + 10), readU16le(p + 12), readU16le(p + 14)};
  const bool alone = header.width() == q.width && header.height() == q.height;
  // Only this form must fit the screen; a lone picture may carry an unknown screen of 0 x 0.
  const bool onScreen = header.width() == q.screenWidth && header.height() == q.screenHeight &&
                        uint32_t{q.left} + q.width <= q.screenWidth && uint32_t{q.top} + q.height <= q.screenHeight;
  if (q.width == 0 || q.height == 0 || !(alone || onScreen)) return false;
  *place = q;
  return true;
}

void setPicturePlace(ImageHeader* header, const PicturePlace& place) {
  uint8_t* p = header->bytes + kPicturePlaceOffset;
  std::memcpy(p, kPlaceMark, 4);
  putU16le(p + 4, place.screenWidth);
  putU16le(p + 6, place.screenHeight);
  putU16le(p + 8, place.left);
  putU16le(p + 10, place.top);
  putU16le(p + 12, place.width);
  putU16le(p + 14, place.height);
}

// Without the mark, picturePlace finds no place.
void clearPicturePlace(ImageHeader* header) { std::memset(header->bytes + kPicturePlaceOffset, 0, 16); }

bool placedOffTheCorner(const ImageHeader& header, PicturePlace* place) {
  // A false result may still have filled `place`, since picturePlace writes it before these tests.
  return picturePlace(header, place) && header.width() == place->width && header.height() == place->height &&
         (place->left != 0 || place->top != 0);
}

uint32_t rowPad(const ImageHeader* header) {
  return rowPadFor(header->width(), header->bitsPerPixel());
}

}  // namespace pell

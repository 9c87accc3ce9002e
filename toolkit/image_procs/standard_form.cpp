/*
 * Guards and row conversions around the standard form. A size claim is held against the form's
 * limits and then the reading thread's own limit, and a writer's header must agree with its byte
 * count. Both paths measure rows with rowStrideFor, so limit, recorded image size and expected
 * data length agree on padding. The row expanders fetch pixels through indexAt and leave any
 * padding bytes of the output untouched.
 */
#include "pell/toolkit/image_procs/standard_form.h"

#include <cstring>

#include "pell/toolkit/image_read.h"

namespace pell {

bool standardSizeAllowed(uint64_t width, uint64_t height, uint32_t bitsPerPixel) {
  // Tested before the cast below, which would otherwise drop the high bits of a huge width.
  if (width > kMaxImageSide || height > kMaxImageSide) return false;
  uint64_t stride = rowStrideFor(static_cast<uint32_t>(width), bitsPerPixel);
  // An empty picture passes, and testing for it first keeps the division from meeting zero.
  return height == 0 || stride <= kMaxImageBytes / height;
}

Failure judgeClaimedSize(uint64_t width, uint64_t height, uint32_t bitsPerPixel) {
  if (!standardSizeAllowed(width, height, bitsPerPixel)) return pictureTooLarge();
  if (!pictureClaimAllowed(width, height)) return kPictureClaimRefused;
  return {};
}

bool plausibleForFileSize(uint64_t width, uint64_t height, uint64_t fileSize) {
  uint64_t pixels = width * height;  // both are 16-bit by now
  // Division rounds down: 2048 x 1024 is 2097152 pixels, over the free allowance, and needs a file
  // of at least 512 bytes.
  return pixels <= kAlwaysPlausiblePixels || pixels / kMaxPixelsPerFileByte <= fileSize;
}

void startStandardHeader(ImageHeader* h, uint32_t width, uint32_t height,
                         uint16_t bitsPerPixel) {
  std::memset(h->bytes, 0, kImageHeaderLength);
  h->setHeaderLength(kImageHeaderLength);
  h->setContentType(4);
  h->setMediaType(kMediaTypeImage);
  h->setInfoLength(kBitmapInfoLength);
  h->setWidth(width);
  h->setHeight(height);
  h->setPlanes(1);
  h->setBitsPerPixel(bitsPerPixel);
  h->setImageSize(static_cast<uint32_t>(uint64_t{height} * rowStrideFor(width, bitsPerPixel)));
}

Failure checkStandardInput(const ImageHeader& header, std::size_t dataLength, uint64_t depths,
                           const char* depthText) {
  uint32_t bits = header.bitsPerPixel();
  // The bound comes first because the mask has only 64 bits to test.
  if (bits >= 64 || (depths & depthBit(bits)) == 0)
    return failureOf(FailureReason::kBadArgument, depthText);
  if (!standardSizeAllowed(header.width(), header.height(), bits)) return pictureTooLarge();
  if (dataLength != uint64_t{header.height()} * rowStrideFor(header.width(), bits))
    return failureOf(FailureReason::kBadArgument, "the pixel data does not match the header");
  return {};
}

bool pngOffsetOf(const ImageHeader& header, uint8_t data[kPngOffsetLength]) {
  PicturePlace place;
  if (!placedOffTheCorner(header, &place)) return false;
  const uint32_t at[2] = {place.left, place.top};
  // Most significant byte first: a left of 300 is stored as 0, 0, 1, 44.
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) data[4 * k + i] = static_cast<uint8_t>(at[k] >> (24 - 8 * i));
  data[8] = 0;  // pixels
  return true;
}

void expandRow1To4(const uint8_t* in, uint8_t* out, uint32_t width) {
  for (uint32_t x = 0; x + 1 < width; x += 2) {
    uint8_t a = indexAt(in, x, 1), b = indexAt(in, x + 1, 1);
    out[x >> 1] = static_cast<uint8_t>(a << 4 | b);
  }
  // An odd last pixel fills the high half and leaves the low half 0: at width 5 it lands in
  // out[2].
  if (width & 1) out[width >> 1] = static_cast<uint8_t>(indexAt(in, width - 1, 1) << 4);
}

void expandRowToBgr(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t bits,
                    const ImageHeader& header) {
  const uint8_t* palette = header.palette();
  for (uint32_t x = 0; x < width; ++x) {
    // Entries are four bytes apart, so index 5 starts at byte 20; its fourth byte is not copied.
    const uint8_t* entry = palette + 4 * indexAt(in, x, bits);
    out[3 * x + 0] = entry[0];
    out[3 * x + 1] = entry[1];
    out[3 * x + 2] = entry[2];
  }
}

}  // namespace pell

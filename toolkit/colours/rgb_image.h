// A picture as 24-bit colour, the form every colour step works on, and the one owner of its
// block.
#pragma once
#include <cstdint>

#include "pell/platform/memory.h"
#include "pell/toolkit/image_header.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// 24-bit pixels, top line first, red, green, blue; `pixels` is a block, held by an
// RgbImageOwner (or freed with freeBlock).
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t* pixels = nullptr;
};

// Holds an RgbImage and frees its block when it goes.
class RgbImageOwner {
 public:
  RgbImageOwner() = default;
  explicit RgbImageOwner(RgbImage image) : width_(image.width), height_(image.height), block_(image.pixels) {}

  RgbImage get() const { return {width_, height_, block_.get()}; }
  uint8_t* pixels() const { return block_.get(); }
  explicit operator bool() const { return block_ != nullptr; }
  // Hands the image on; the caller owns its block from then on.
  RgbImage release() { return {width_, height_, block_.release()}; }

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  BlockOwner block_;
};

// A picture of that size, all black. Null pixels for a size of 0, one over kMaxImageBytes,
// or when no memory was had.
RgbImage allocateRgbImage(uint32_t width, uint32_t height);

// The picture as 24-bit colour: 1, 4 and 8 bits through the palette, 24 and 32 bits as they
// are. Null pixels when the depth is none of those or no memory was had.
RgbImage rgbImageOf(const PixelBuffer* pixels, const ImageHeader* header);

}  // namespace pell

PELL_PUBLIC_API_END

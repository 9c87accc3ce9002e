// Reads an image file of any format that an installed image procedure understands.
#pragma once

#include <cstdint>

#include "pell/platform/failure.h"
#include "pell/toolkit/image_header.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// A new bitmap in the standard form (bottom row first, padded rows), with the file's header
// in `header`, completed by allocatePixelBuffer; null when the file cannot be read. A file
// that no procedure recognises, or whose procedure cannot read it, is reported in a message
// box. The caller frees the buffer with freeBlock.
PixelBuffer* readImageFile(const char* name, ImageHeader* header);

// The same without message boxes: when it gives null, `failure` says why (no such file, not
// a picture, a form of the format that is not read and which, cut short, too large, no
// memory, a read error). The header is left as the form above leaves it.
PixelBuffer* readImageFile(const char* name, ImageHeader* header, Failure* failure);

// While one lives, the reads on its thread flatten transparency onto `colour` (0xRRGGBB):
// every pixel becomes its colour blended over it by its (straight) alpha, as 24 bits. Without
// one a picture's alpha is dropped and its pixels keep the colours they store.
class FlattenTransparency {
 public:
  explicit FlattenTransparency(uint32_t colour);
  ~FlattenTransparency();
  FlattenTransparency(const FlattenTransparency&) = delete;
  FlattenTransparency& operator=(const FlattenTransparency&) = delete;

 private:
  int32_t previous_;
};

// What the reads on this thread flatten transparency onto, or -1 when they drop it.
int32_t flatteningColour();

}  // namespace pell

PELL_PUBLIC_API_END

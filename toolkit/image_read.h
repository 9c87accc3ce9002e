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

// What a read refused under a LimitPictureClaims says, and how a caller tells it (by its
// words: a text's address may differ between the library's parts).
inline constexpr Failure kPictureClaimRefused{FailureReason::kTooLarge, "the picture claims a size larger than is taken here"};
bool refusedByClaim(const Failure& failure);

// While one lives, the reads on its thread refuse a picture whose header claims more than
// `maxWidth` x `maxHeight`, or more than `maxColourBytes` once its rows are 24-bit colour, with
// kPictureClaimRefused: from the header alone, before any pixel is decoded or room reserved
// for one, so that a small file that claims a huge picture costs nothing.
class LimitPictureClaims {
 public:
  LimitPictureClaims(uint32_t maxWidth, uint32_t maxHeight, uint64_t maxColourBytes);
  ~LimitPictureClaims();
  LimitPictureClaims(const LimitPictureClaims&) = delete;
  LimitPictureClaims& operator=(const LimitPictureClaims&) = delete;
  // The size the last picture refused on this thread claimed.
  uint32_t refusedWidth() const;
  uint32_t refusedHeight() const;

 private:
  const LimitPictureClaims* previous_;
  uint32_t maxWidth_, maxHeight_;
  uint64_t maxColourBytes_;
  friend bool pictureClaimAllowed(uint64_t width, uint64_t height);
};

// Whether the reads on this thread may take a picture of that size (true without a limit); a
// size refused is kept for refusedWidth and refusedHeight.
bool pictureClaimAllowed(uint64_t width, uint64_t height);

}  // namespace pell

PELL_PUBLIC_API_END

// A picture of any depth and size to a TQF16 file: squeezed to the old screen's proportions
// if asked, scaled down to fit if asked, brought to 16 level colours (exactly when it can be),
// padded to whole byte columns and placed on the screen, then written as the shortest stream.
#pragma once
#include <cstdint>

#include "pell/decode/tqf16/format.h"
#include "pell/toolkit/colours/colours.h"
#include "pell/platform/failure.h"
#include "pell/toolkit/image_header.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr uint8_t kPadWithEdge = 0xFF;
constexpr uint8_t kPadWithColour = 0xFE;

struct PictureToTqf16Settings {
  uint32_t left = 0;  // the picture's first pixel column on the screen, a multiple of 8
  uint32_t top = 0;   // its first line
  // What pads the width to whole byte columns: a palette index, or each line's last pixel
  // repeated (kPadWithEdge), or the entry nearest to `backgroundColour` (kPadWithColour).
  uint8_t background = kPadWithEdge;
  uint32_t backgroundColour = 0xFFFFFF;  // 0xRRGGBB
  bool fit = false;     // scale a picture too large for its place down to fit, by area average
  bool square = false;  // squeeze the height to 5/6, for a picture drawn with square pixels
  bool fullRange = false;  // levels shown x 17 instead of x 16
  DitherMethod dither = DitherMethod::kFloydSteinberg;  // when the colours must be reduced
  const LevelPalette* palette = nullptr;                // imposed colours; null: chosen
};

struct PictureToTqf16Result {
  uint8_t* file = nullptr;  // a block (freeBlock); null on failure
  uint32_t byteCount = 0;
  Failure failure;           // kTooLarge (sizes below), kBadArgument, kFormNotSupported, kNoMemory
  uint32_t width = 0;        // the picture's size once squeezed and scaled, before padding
  uint32_t height = 0;
  bool quantised = false;    // the colours had to be reduced
};

// The screen area left from the settings' place: what a picture must fit.
inline uint32_t roomWidth(const PictureToTqf16Settings& s) { return s.left < kScreenWidth ? kScreenWidth - s.left : 0; }
inline uint32_t roomHeight(const PictureToTqf16Settings& s) { return s.top < kScreenLines ? kScreenLines - s.top : 0; }

// Too large for its place (without `fit`) is kTooLarge with the sizes in the result; a left
// edge that is not a multiple of 8, a place off the screen or a background above 15 (other than
// the two above) is
// kBadArgument; a depth no reader gives is kFormNotSupported.
PictureToTqf16Result encodePictureToTqf16(const PixelBuffer* pixels, const ImageHeader* header,
                                          const PictureToTqf16Settings& settings);

// The largest picture encodePictureToTqf16 can take with these settings, for a reader to
// refuse a larger one from its header (LimitPictureClaims): without `fit`, the screen (6/5 of
// its height with `square`); with it, any picture whose 24-bit rows fit kMaxImageBytes, the
// most the scaling works on.
struct PictureClaimBound {
  uint32_t maxWidth, maxHeight;
  uint64_t maxColourBytes;
};
PictureClaimBound claimBoundFor(const PictureToTqf16Settings& settings);

// Takes the place a picture carries (PicturePlace: a TQF16 picture's rectangle, a PNG's
// offset, a GIF image's place on its screen) into the settings' left and top unless
// `placeGiven` (the caller's place wins), and where the rows are the whole screen, cuts the
// placed picture out of them first. Nothing changes for a picture without a place.
// kBadArgument when the place is to be taken but no TQF16 picture can have it (off the
// screen, or its left edge off a byte column); kNoMemory when the cut found none.
Failure takePicturePlace(PixelBufferOwner* pixels, ImageHeader* header, PictureToTqf16Settings* settings,
                         bool placeGiven);

}  // namespace pell

PELL_PUBLIC_API_END

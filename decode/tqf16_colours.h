// The colour side of writing TQF16: a picture of any depth as 24-bit colour, scaled down by
// area average, and brought to the format's 16 colours of 4-bit levels: exactly when it has
// at most 16 colours on levels, otherwise by choosing 16 of the 4096 level colours (k-means
// from a median cut, in RGB, the space its error is measured in) and mapping every pixel to
// them, with or without dithering.
#pragma once
#include <cstdint>

#include "pell/toolkit/image_header.h"

namespace pell {

// 24-bit pixels, top line first, red, green, blue; `pixels` is a block (freeBlock).
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t* pixels = nullptr;
};

// A palette colour as levels 0-15 per channel.
struct LevelColour {
  uint8_t red, green, blue;
};

struct LevelPalette {
  LevelColour colours[16];
  uint32_t count = 0;  // entries in use; the others are black
};

enum class DitherMethod : uint8_t { kNone, kFloydSteinberg, kBayer };

// What a level shows: level x 16, or level x 17 over the full range (15 gives 255).
inline uint8_t levelValue(uint8_t level, bool fullRange) {
  return static_cast<uint8_t>(level * (fullRange ? 17 : 16));
}

// The nearest level to a value on that scale.
uint8_t nearestLevel(uint32_t value, bool fullRange);

// The picture as 24-bit colour: 1, 4 and 8 bits through the palette, 24 and 32 bits as they
// are. Null pixels when the depth is none of those or no memory was had.
RgbImage rgbImageOf(const PixelBuffer* pixels, const ImageHeader* header);

// Each target pixel the average of the source area it covers (fractions weighed). Null pixels
// for a size of 0 or when no memory was had.
RgbImage scaleByAreaAverage(const RgbImage& source, uint32_t width, uint32_t height);

// True when the picture has at most 16 colours and every one sits on a level of that scale:
// then `palette` holds them in the order they first appear, and `indexes` (width x height
// bytes) the index of every pixel.
bool findExactColours(const RgbImage& image, bool fullRange, LevelPalette* palette, uint8_t* indexes);

// Sixteen level colours that keep the picture as close as they can (least squared error).
// False when no memory was had.
bool choosePalette(const RgbImage& image, bool fullRange, LevelPalette* palette);

// The index of the nearest palette colour for every pixel, dithered as asked; a picture whose
// colours are all in the palette maps exactly, whatever the method. False when no memory was
// had.
bool mapToPalette(const RgbImage& image, const LevelPalette& palette, bool fullRange, DitherMethod dither,
                  uint8_t* indexes);

}  // namespace pell

// Mapping a picture to a palette: every pixel the index of its nearest colour, with or
// without dithering.
#pragma once
#include <cstdint>

#include "pell/toolkit/colours/levels.h"
#include "pell/toolkit/colours/rgb_image.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

enum class DitherMethod : uint8_t { kNone, kFloydSteinberg, kBayer };

// The index of the nearest palette colour for every pixel (width x height bytes in
// `indexes`), dithered as asked; a picture whose colours are all in the palette maps exactly,
// whatever the method. False when no memory was had.
bool mapToPalette(const RgbImage& image, const LevelPalette& palette, bool fullRange, DitherMethod dither,
                  uint8_t* indexes);

// The palette entry nearest to one colour (0xRRGGBB); of equally near ones the first.
uint8_t nearestPaletteIndex(const LevelPalette& palette, bool fullRange, uint32_t colour);

}  // namespace pell

PELL_PUBLIC_API_END

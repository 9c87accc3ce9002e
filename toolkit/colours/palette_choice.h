// Choosing 16 of the 4096 level colours for a picture of more: k-means on the level lattice
// from a median cut, in RGB, the space its error is measured in, every entry a different
// colour.
#pragma once

#include "pell/toolkit/colours/levels.h"
#include "pell/toolkit/colours/rgb_image.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// Sixteen different level colours that keep the picture as close as they can (least squared
// error), dark to light; a picture whose pixels round to at most 16 level colours gets exactly
// those (`count` is then their number). False when no memory was had.
bool choosePalette(const RgbImage& image, bool fullRange, LevelPalette* palette);

}  // namespace pell

PELL_PUBLIC_API_END

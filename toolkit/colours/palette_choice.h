// Choosing 16 of the 4096 level colours for a picture of more: k-means from a median cut, in
// RGB, the space its error is measured in.
#pragma once

#include "pell/toolkit/colours/levels.h"
#include "pell/toolkit/colours/rgb_image.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// Sixteen level colours that keep the picture as close as they can (least squared error),
// dark to light. False when no memory was had.
bool choosePalette(const RgbImage& image, bool fullRange, LevelPalette* palette);

}  // namespace pell

PELL_PUBLIC_API_END

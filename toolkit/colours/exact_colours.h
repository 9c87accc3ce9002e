// Pictures that need no reduction: at most 16 colours, every one on a level.
#pragma once
#include <cstdint>

#include "pell/toolkit/colours/levels.h"
#include "pell/toolkit/colours/rgb_image.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// True when the picture has at most 16 colours and every one sits on a level of that scale:
// then `palette` holds them in the order they first appear, and `indexes` (width x height
// bytes) the index of every pixel.
bool findExactColours(const RgbImage& image, bool fullRange, LevelPalette* palette, uint8_t* indexes);

}  // namespace pell

PELL_PUBLIC_API_END

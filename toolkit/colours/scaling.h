// Scaling a picture down (or up) by area average: every part of a source pixel counts.
#pragma once
#include <cstdint>

#include "pell/toolkit/colours/rgb_image.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// Each target pixel the average of the source area it covers (fractions weighed). Null pixels
// for a size of 0 or when no memory was had.
RgbImage scaleByAreaAverage(const RgbImage& source, uint32_t width, uint32_t height);

}  // namespace pell

PELL_PUBLIC_API_END

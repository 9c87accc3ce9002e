// The conversion pipeline: decode, merge the planes into the full screen, cut out the
// picture rectangle.
#pragma once
#include <cstdint>

#include "pell/decode/tqf16_decoder.h"
#include "pell/toolkit/image_header.h"

namespace pell {

// A new bitmap of the picture with `header` filled, or null when the source cannot be
// decoded or no memory was had. Prints the "Top" and "Btm" lines once the crop is reached.
PixelBuffer* convertSource(const uint8_t* source, uint32_t byteCount, ImageHeader* header);

// Copies the rectangle out of the full bitmap, pixel by pixel, into a new bitmap that
// `target` describes. A rectangle outside the full bitmap gives null.
PixelBuffer* cropToRect(PixelBuffer* fullPixels, const ImageHeader* fullHeader,
                        const SourceRect* rect, ImageHeader* target);

}  // namespace pell

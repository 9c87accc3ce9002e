// The old screen's proportions: its 640 x 400 pixels filled a 4:3 tube, each pixel 1.2 times
// taller than wide. Repeating lines by nearest neighbour shows a picture that way while it
// stays indexed and sharp.
#pragma once
#include <cstdint>

#include "pell/toolkit/image_header.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// 400 lines were shown as 480: 5 source lines to 6 target lines.
constexpr uint32_t kAspectSourceLines = 5;
constexpr uint32_t kAspectShownLines = 6;

// ceil(height * 6 / 5): 400 gives 480, 1 gives 2. Every source line appears once or twice.
inline uint64_t stretchedHeightForAspect(uint64_t height) {
  return (height * kAspectShownLines + kAspectSourceLines - 1) / kAspectSourceLines;
}

// The source line that target line `line` repeats, both counted from the top:
// floor(line * 5 / 6). Lines 0, 5, 10, ... of the source are the ones shown twice.
inline uint64_t sourceLineForAspect(uint64_t line) {
  return line * kAspectSourceLines / kAspectShownLines;
}

// A new bitmap of the same width, depth and palette, stretchedHeightForAspect(height) rows
// high, its rows copied from the source lines above; `target` receives its header (it may
// be `header` itself). Any depth. Null when the stretched height passes 16 bits or no
// memory was had; `target` is then left as it was.
PixelBuffer* stretchRowsForAspect(const PixelBuffer* pixels, const ImageHeader* header,
                                  ImageHeader* target);

}  // namespace pell

PELL_PUBLIC_API_END

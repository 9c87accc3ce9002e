// Writes a bitmap through the image procedure that a four-character code names.
#pragma once
#include <cstdint>

#include "pell/platform/image_io.h"
#include "pell/toolkit/image_header.h"

namespace pell {

// 0 when the whole image was written and put in place; 1 when the file could not be opened
// through the named procedure, the header was refused, or the data or the close failed. On failure an
// existing file of that name is left as it was.
uint32_t writeImageFile(const PixelBuffer* pixels, const ImageHeader* header, const char* name,
                        IoProcCode code);

// The same, saying why when it gives 1: the folder does not exist, no access, a full disk,
// a picture the format cannot hold (its depth, its size), no memory, ...
uint32_t writeImageFile(const PixelBuffer* pixels, const ImageHeader* header, const char* name,
                        IoProcCode code, Failure* failure);

}  // namespace pell

// Reads an image file of any format that an installed image procedure understands.
#pragma once

#include "pell/platform/failure.h"
#include "pell/toolkit/image_header.h"

namespace pell {

// A new bitmap in the standard form (bottom row first, padded rows), with the file's header
// in `header`, completed by allocatePixelBuffer; null when the file cannot be read. A file
// that no procedure recognises, or whose procedure cannot read it, is reported in a message
// box. The caller frees the buffer with freeBlock.
PixelBuffer* readImageFile(const char* name, ImageHeader* header);

// The same without message boxes: when it gives null, `failure` says why (no such file, not
// a picture, a form of the format that is not read and which, cut short, too large, no
// memory, a read error). The header is left as the form above leaves it.
PixelBuffer* readImageFile(const char* name, ImageHeader* header, Failure* failure);

}  // namespace pell

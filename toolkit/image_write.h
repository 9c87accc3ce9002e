// Writes a bitmap through the image procedure that a four-character code names, or that the
// file name's extension selects.
#pragma once
#include <cstdint>

#include "pell/platform/image_io.h"
#include "pell/toolkit/image_header.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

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

// The procedure that writes `name`, by the extension of its last component in any letter
// case: every format this library writes (the rows of services/image_formats.h that pelltool
// offers: pellcvt's ten and PNG). 0 for a name whose extension none of them has.
IoProcCode imageProcCodeForName(const char* name);

// Writes the picture in the format that the name's extension selects, as pelltool does. 0
// when done; 1 with `failure` (when not null) saying why: no format has that extension (the
// text lists those there are), or any failure of writeImageFile above.
uint32_t writeImageFileForName(const PixelBuffer* pixels, const ImageHeader* header,
                               const char* name, Failure* failure);

}  // namespace pell

PELL_PUBLIC_API_END

// PNG files through libpng.
#pragma once

#include "pell/platform/image_io.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr IoProcCode kPngProc = makeIoProcCode('P', 'N', 'G', ' ');

// Writes 1-, 4- and 8-bit pictures as indexed PNG with their palette (2^bits entries, the
// indexes and bit depth unchanged) and 24-bit ones as RGB: lossless either way. Reads any
// PNG: palette pictures of up to 4 bits arrive as 4 bits, 8-bit palette as 8 bits, grey
// as 8 bits over a grey ramp, everything else as 24 bits. Transparency is dropped; while a
// FlattenTransparency (image_read.h) lives on the reading thread, a picture that has some
// arrives as 24 bits flattened onto its colour instead.
const ImageProcedure& pngProcedure();

}  // namespace pell

PELL_PUBLIC_API_END

// Indexed PNG files for the browser page, which has no libpng: the same picture the
// toolkit's PNG procedure writes for a palette bitmap, made by a small writer of our own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pell/platform/failure.h"
#include "pell/platform/image_io.h"

namespace pell {

// Writes a 1-, 4- or 8-bit picture in the standard form as an indexed PNG with its palette
// (2^bits entries, the indexes and bit depth unchanged), in the shape of an image
// procedure's `write`. Fails for any other depth, an empty picture or rows that do not match
// the header.
Failure writeIndexedPngWithFixedCodes(const uint8_t header[kStandardHeaderLength],
                                      const uint8_t* rows, std::size_t rowBytes, const char* name, std::vector<uint8_t>& file);

}  // namespace pell

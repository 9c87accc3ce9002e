// The PNG writer for palette pictures, and libpng's, side by side for tests. Internal to the
// image procedures.
#pragma once
#include <cstdint>
#include <vector>

#include "pell/platform/failure.h"
#include "pell/toolkit/image_header.h"

namespace pell {

// Writes a 1-, 4- or 8-bit picture, whose rows the caller has checked, as an indexed PNG of
// the same depth with 2^bits palette entries: rows unfiltered (as PNG advises for palette
// pictures), deflated by libdeflate at level 7, the lowest at which the samples and the
// worst pictures all come out smaller than ImageMagick's PNG of them, in about half of
// zlib's time at its default level.
Failure writeIndexedPngWithLibdeflate(const ImageHeader& header, const uint8_t* rows,
                                      std::vector<uint8_t>& file);

// The same picture through libpng (zlib's default level, libpng's filter choice): the plain
// way, which writes 24-bit pictures.
Failure writePngThroughLibpng(const ImageHeader& header, const uint8_t* rows, std::vector<uint8_t>& file);

}  // namespace pell

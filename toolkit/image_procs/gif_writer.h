// Writing a GIF file with our own LZW coding or with giflib's, side by side for tests.
// Internal to the image procedures.
#pragma once
#include <cstdint>
#include <vector>

#include "pell/platform/failure.h"
#include "pell/toolkit/image_header.h"

namespace pell {

// `ours` codes pictures of up to 16 colours with codeGifLzw (one table lookup a pixel) and
// hands giflib the coded data; `giflib` lets giflib code every line (a hash a pixel), as it
// does for 256 colours either way.
enum class GifCoding { ours, giflib };

// The picture (1, 4 or 8 bits, not empty, checked by the caller) as a GIF file.
Failure writeGifCoded(const ImageHeader& header, const uint8_t* rows, std::vector<uint8_t>& file,
                      GifCoding coding);

}  // namespace pell

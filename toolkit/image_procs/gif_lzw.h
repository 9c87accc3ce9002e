// GIF's LZW coding for pictures of up to 16 colours. Internal to the image procedures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pell {

// Codes `count` indexes, each below 2^minCodeSize (2 to 4), as GIF image data after the
// minimum code size byte: a clear code first, the end code last, the bits packed from the
// low end of each byte. The dictionary is a table of a code and the next index, so a pixel
// costs one lookup; it is cleared and begun again where giflib's would be (4095 codes).
// The result is the plain bytes, not yet cut into sub-blocks.
void codeGifLzw(const uint8_t* indexes, std::size_t count, int minCodeSize, std::vector<uint8_t>& out);

}  // namespace pell

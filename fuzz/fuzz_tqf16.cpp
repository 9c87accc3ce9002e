// The TQF16 road: any bytes through the decoder, the merge and the crop, with the loader's
// 2000 zero bytes behind them as in a real run. The road gives a picture exactly when the
// decoder takes the bytes, of the size of the rectangle they name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pell/decode/convert_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<uint8_t> block(size + 2000, 0);
  if (size > 0) std::memcpy(block.data(), data, size);
  pell::ImageHeader header{};
  pell::SourceRect rect{};
  pell::PixelBufferOwner pixels(
      pell::convertSourceQuietly(block.data(), static_cast<uint32_t>(size), &header, &rect));
  pell::SourceKind kind = 0;
  pell::DecodedPlanes* planes = pell::decodeSource(block.data(), static_cast<uint32_t>(size), &kind, nullptr);
  const bool decoded = planes != nullptr;
  pell::freeBlock(planes);
  if ((pixels != nullptr) != decoded) std::abort();
  if (pixels != nullptr &&
      (header.width() != static_cast<uint32_t>(rect.right - rect.left) ||
       header.height() != static_cast<uint32_t>(rect.rowEnd - rect.rowBegin)))
    std::abort();
  if (pixels != nullptr && header.imageSize() > 0) {
    // Touch every byte of the result so that a short buffer shows up.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < header.imageSize(); ++i) sum = static_cast<uint8_t>(sum + pixels.get()[i]);
  }
  return 0;
}

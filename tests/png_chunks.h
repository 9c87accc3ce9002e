// PNG files made by hand for tests: the CRC-32 that closes every chunk, and whole chunks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pell::test {

inline uint32_t pngCrc32(const uint8_t* data, std::size_t length) {
  uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A chunk: length, type, data, the CRC-32 of type and data; `claimed` replaces the length.
inline std::vector<uint8_t> pngChunk(const char* type, const std::vector<uint8_t>& data, int64_t claimed = -1) {
  std::vector<uint8_t> chunk;
  const uint32_t length = claimed >= 0 ? uint32_t(claimed) : uint32_t(data.size());
  for (int i = 0; i < 4; ++i) chunk.push_back(uint8_t(length >> (24 - 8 * i)));
  for (int i = 0; i < 4; ++i) chunk.push_back(uint8_t(type[i]));
  chunk.insert(chunk.end(), data.begin(), data.end());
  const uint32_t crc = pngCrc32(chunk.data() + 4, chunk.size() - 4);
  for (int i = 0; i < 4; ++i) chunk.push_back(uint8_t(crc >> (24 - 8 * i)));
  return chunk;
}

}  // namespace pell::test

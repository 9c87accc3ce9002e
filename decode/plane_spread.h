// Four plane bytes (eight pixels' bits 0-3) into the four bytes of eight 4-bit pixels, left
// pixel in the high four bits. Internal to decode/.
#pragma once
#include <array>
#include <cstdint>

namespace pell {

// For a plane byte, the eight pixels' bit 0 in 4-bit pixel order: pixel p (bit 7 - p of the
// byte) lands in output byte p / 2, high nibble for even p. Shifting by k gives plane k.
constexpr std::array<uint32_t, 256> makeSpreadTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t word = 0;
    for (uint32_t p = 0; p < 8; ++p) {
      if ((b >> (7 - p)) & 1) word |= 1u << (8 * (p / 2) + ((p & 1) ? 0 : 4));
    }
    table[b] = word;
  }
  return table;
}
inline constexpr std::array<uint32_t, 256> kSpread = makeSpreadTable();

// The pixel bytes in memory order as a little-endian word.
inline uint32_t spreadPlaneBytes(uint8_t plane0, uint8_t plane1, uint8_t plane2, uint8_t plane3) {
  return kSpread[plane0] | (kSpread[plane1] << 1) | (kSpread[plane2] << 2) | (kSpread[plane3] << 3);
}

}  // namespace pell

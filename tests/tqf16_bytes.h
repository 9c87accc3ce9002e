// Hand-made TQF16 files for decoder tests: a header, a palette and explicit codes.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pell::test {

inline std::vector<uint8_t> tqf16File(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1,
                                      const std::vector<uint8_t>& codes,
                                      const std::vector<uint8_t>& palette = {}) {
  std::vector<uint8_t> file(58, 0);
  const uint16_t words[4] = {x0, y0, x1, y1};
  for (int i = 0; i < 4; ++i) {
    file[2 * i] = static_cast<uint8_t>(words[i]);
    file[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  for (std::size_t i = 0; i < palette.size() && i < 48; ++i) file[10 + i] = palette[i];
  file.insert(file.end(), codes.begin(), codes.end());
  return file;
}

// Appends code bytes one by one (a ranged insert of a braced list trips a false warning of
// the compiler).
inline void append(std::vector<uint8_t>& codes, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) codes.push_back(b);
}

// The byte of a decoded planes block at plane, line and byte column.
inline uint8_t planeByte(const uint8_t* block, int plane, int line, int column) {
  return block[48 + plane * 32768 + line * 80 + column];
}

}  // namespace pell::test

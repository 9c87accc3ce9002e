// GIF's LZW coding for pictures of up to 16 colours. Internal to the image procedures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pell {

// Codes indexes, each below 2^minCodeSize (2 to 4), as GIF image data after the minimum
// code size byte: a clear code first, the end code last, the bits packed from the low end
// of each byte; the plain bytes, not yet cut into sub-blocks. The dictionary is a table of a
// code and the next index, so a pixel costs one lookup; it is cleared and begun again where
// giflib's would be (4095 codes), which makes the bytes giflib's own. The indexes may come
// in any number of pieces (a row at a time).
class GifLzwCoder {
 public:
  GifLzwCoder(int minCodeSize, std::vector<uint8_t>& out);
  GifLzwCoder(const GifLzwCoder&) = delete;
  GifLzwCoder& operator=(const GifLzwCoder&) = delete;
  ~GifLzwCoder();

  void code(const uint8_t* indexes, std::size_t count);
  // Writes the last string and the end code.
  void finish();

 private:
  void put(uint32_t code);
  void restart();

  std::vector<uint8_t>& out_;
  uint16_t* table_;  // [code * 16 + index]: the code for that string and index, 0 for none
  uint32_t* made_;   // the table's entries set since the last clear
  std::size_t madeCount_ = 0;
  uint32_t minCodeSize_, clear_;
  uint32_t next_ = 0, width_ = 0, limit_ = 0;
  uint64_t bits_ = 0;
  uint32_t bitCount_ = 0;
  int64_t current_ = -1;  // the string so far, -1 before the first index
};

}  // namespace pell

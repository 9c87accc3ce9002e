/*
 * Unpacks a TQF16 file into a zeroed planes block: checks the rectangle, reorders the palette,
 * then decodes four planes for each byte column from left to right. The read position and the
 * inversion mask pass from one decodeColumn call to the next, so the columns must be decoded in
 * stream order. Copy codes read from the block being filled.
 */
#include "tqf16_encoder/tqf16_reference_decoder.h"

#include <cstddef>

namespace pell::testsupport {

namespace {

constexpr std::ptrdiff_t kLine = 80;
constexpr std::ptrdiff_t kPlaneStride = 32768;

uint32_t word(std::span<const uint8_t> file, std::size_t at) { return file[at] | (file[at + 1] << 8); }

// One plane column, `lines` lines from `target` down; false when the stream ends inside it.
bool decodeColumn(uint8_t* target, std::ptrdiff_t plane, uint32_t lines, std::span<const uint8_t> file,
                  std::size_t& at, uint8_t& mask) {
  auto take = [&](std::size_t count) { return at + count <= file.size(); };
  while (lines > 0) {
    if (!take(1)) return false;
    uint8_t code = file[at];
    uint32_t run = 1;
    if (code >= 0x08) {
      *target = code;
      at += 1;
    } else if (code == 0x06) {
      // The mask takes up no line and waits through literals, fills and left copies, even into the
      // next plane column, until a plane copy uses and clears it.
      mask = 0xFF;
      at += 1;
      continue;
    } else if (code == 0x07) {
      if (!take(2)) return false;
      *target = file[at + 1];
      at += 2;
    } else if (code == 0x01 || code == 0x02) {
      std::size_t length = code == 0x01 ? 3 : 4;
      if (!take(length)) return false;
      // Code 0x02 counts pairs: a count byte of 2 gives 3 * 2 = 6 lines alternating between its
      // two values.
      run = (file[at + 1] + 1u) * (code == 0x02 ? 2 : 1);
      run = run < lines ? run : lines;
      for (uint32_t i = 0; i < run; ++i) target[i * kLine] = file[at + 2 + (code == 0x02 ? i % 2 : 0)];
      at += length;
    } else {  // 0x00: the byte before the target; 0x03-0x05: plane 0-2 at the same place
      if (!take(2)) return false;
      run = file[at + 1] + 1u;
      run = run < lines ? run : lines;
      // In plane 2, code 0x03 gives (0 - 2) * 32768 = -65536, the same place in plane 0.
      std::ptrdiff_t offset = code == 0x00 ? -1 : (code - 0x03 - plane) * kPlaneStride;
      uint8_t x = code == 0x00 ? 0 : mask;
      for (uint32_t i = 0; i < run; ++i) target[i * kLine] = static_cast<uint8_t>(target[i * kLine + offset] ^ x);
      if (code != 0x00) mask = 0;
      at += 2;
    }
    target += run * kLine;
    lines -= run;
  }
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> referenceDecodeTqf16(std::span<const uint8_t> file) {
  // The rectangle comes first, the palette fills offsets 10 to 57, and the stream starts at 58.
  if (file.size() < 58) return std::nullopt;
  uint32_t x0 = word(file, 0), y0 = word(file, 2), x1 = word(file, 4), y1 = word(file, 6);
  if (x0 >= x1 || x1 > 80 || y0 >= y1 || y1 > 400) return std::nullopt;
  std::vector<uint8_t> block(131120, 0);
  for (int i = 0; i < 16; ++i) {  // the file's blue, red, green become green, red, blue
    block[3 * i + 2] = file[10 + 3 * i];
    block[3 * i + 1] = file[11 + 3 * i];
    block[3 * i] = file[12 + 3 * i];
  }
  std::size_t at = 58;
  uint8_t mask = 0;
  for (uint32_t column = x0; column < x1; ++column) {
    for (std::ptrdiff_t plane = 0; plane < 4; ++plane) {
      uint8_t* top = block.data() + 48 + plane * kPlaneStride + y0 * kLine + column;
      if (!decodeColumn(top, plane, y1 - y0, file, at, mask)) return std::nullopt;
    }
  }
  return block;
}

}  // namespace pell::testsupport

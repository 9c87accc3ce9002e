#include "pell/web/canvas_pixels.h"

#include <algorithm>

#include "pell/toolkit/image_procs/standard_form.h"

namespace pell {

namespace {

// A cell's three channel sums side by side in one word, so that one addition adds a pixel
// (or, through a table of every byte, the two pixels of a 4-bit byte). A lane holds 21 bits:
// the sums of kLanePixels pixels at most.
constexpr uint32_t kLaneBits = 21;
constexpr uint64_t kLaneMask = (uint64_t{1} << kLaneBits) - 1;
constexpr uint32_t kLanePixels = kLaneMask / 255;

uint64_t packed(PaletteEntry e) {
  return uint64_t{e.red} | uint64_t{e.green} << kLaneBits | uint64_t{e.blue} << 2 * kLaneBits;
}

// Where a thumbnail cell lies in a 4-bit line: its first byte, the whole bytes (pairs of
// pixels) from there, and whether it also takes the low pixel of the byte before them or the
// high pixel of the byte after them (a cell that starts or ends on an odd column).
struct Cell4 {
  uint32_t firstByte, pairs;
  bool lowFirst, highLast;
};

// The cells' sums of one line of a 4-bit picture added into `lanes`.
void addLine4(const uint8_t* row, const std::vector<Cell4>& cells, uint32_t evenPairs,
              const uint64_t* single, const uint64_t* pair, uint64_t* lanes) {
  const std::size_t width = cells.size();
  if (evenPairs == 2) {  // four columns a cell, the whole screen into the page's box
    for (std::size_t x = 0; x < width; ++x, row += 2) lanes[x] += pair[row[0]] + pair[row[1]];
    return;
  }
  for (std::size_t x = 0; x < width; ++x) {
    const Cell4& cell = cells[x];
    const uint8_t* at = row + cell.firstByte;
    uint64_t sum = cell.lowFirst ? single[*at++ & 0x0F] : 0;
    for (const uint8_t* end = at + cell.pairs; at < end; ++at) sum += pair[*at];
    if (cell.highLast) sum += single[*at >> 4];
    lanes[x] += sum;
  }
}

}  // namespace

bool drawRgba(const PixelBuffer* pixels, const ImageHeader& header, std::vector<uint8_t>& out) {
  const uint32_t width = header.width(), height = header.height(), bits = header.bitsPerPixel();
  if (bits != 1 && bits != 4 && bits != 8) return false;
  const uint32_t stride = rowStride(header);
  out.resize(std::size_t{width} * height * 4);
  uint8_t* to = out.data();
  for (uint32_t top = 0; top < height; ++top) {
    const uint8_t* row = pixels + std::size_t{height - 1 - top} * stride;
    for (uint32_t x = 0; x < width; ++x, to += 4) {
      PaletteEntry e = header.paletteEntry(indexAt(row, x, bits));
      to[0] = e.red;
      to[1] = e.green;
      to[2] = e.blue;
      to[3] = 0xFF;
    }
  }
  return true;
}

bool drawReducedRgba(const PixelBuffer* pixels, const ImageHeader& header, uint32_t width,
                     uint32_t height, std::vector<uint8_t>& out) {
  const uint32_t fullWidth = header.width(), fullHeight = header.height();
  const uint32_t bits = header.bitsPerPixel(), stride = rowStride(header);
  if ((bits != 1 && bits != 4 && bits != 8) || width == 0 || height == 0 || width > fullWidth ||
      height > fullHeight)
    return false;
  std::vector<uint32_t> firstColumn(width + 1);  // of each thumbnail column, and the end
  uint32_t widestCell = 0;
  for (uint32_t x = 0; x <= width; ++x) {
    firstColumn[x] = static_cast<uint32_t>(uint64_t{x} * fullWidth / width);
    if (x > 0) widestCell = std::max(widestCell, firstColumn[x] - firstColumn[x - 1]);
  }
  // 4-bit lines go through the packed sums, which are emptied into the wide ones before a
  // lane could overflow; other depths (and cells too wide for a lane) a pixel at a time.
  const bool packedLines = bits == 4 && widestCell <= kLanePixels;
  const uint32_t linesPerEmptying = packedLines ? kLanePixels / widestCell : 0;
  uint64_t single[16] = {}, pair[256] = {};
  std::vector<Cell4> cells;
  uint32_t evenPairs = 0;  // the pairs of every cell when all are alike and start on a byte
  if (packedLines) {
    cells.resize(width);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t first = firstColumn[x], end = firstColumn[x + 1];
      const uint32_t pairsFrom = (first + 1) / 2;
      cells[x] = {first / 2, end / 2 - pairsFrom, (first & 1) != 0, (end & 1) != 0};
    }
    evenPairs = fullWidth == 4 * width ? 2 : 0;
    for (uint32_t i = 0; i < 16; ++i) single[i] = packed(header.paletteEntry(i));
    for (uint32_t b = 0; b < 256; ++b) pair[b] = single[b >> 4] + single[b & 0x0F];
  }
  std::vector<uint64_t> lanes(packedLines ? width : 0);
  std::vector<uint64_t> sums(std::size_t{width} * 3);  // red, green, blue of each cell
  auto emptyLanes = [&] {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < 3; ++c) sums[3 * x + c] += lanes[x] >> (c * kLaneBits) & kLaneMask;
      lanes[x] = 0;
    }
  };
  out.resize(std::size_t{width} * height * 4);
  uint8_t* to = out.data();
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    const uint32_t firstLine = static_cast<uint32_t>(uint64_t{y} * fullHeight / height);
    const uint32_t endLine = static_cast<uint32_t>(uint64_t{y + 1} * fullHeight / height);
    for (uint32_t top = firstLine; top < endLine; ++top) {
      const uint8_t* row = pixels + std::size_t{fullHeight - 1 - top} * stride;
      if (packedLines) {
        addLine4(row, cells, evenPairs, single, pair, lanes.data());
        if ((top - firstLine + 1) % linesPerEmptying == 0) emptyLanes();
        continue;
      }
      for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t column = firstColumn[x]; column < firstColumn[x + 1]; ++column) {
          PaletteEntry e = header.paletteEntry(indexAt(row, column, bits));
          sums[3 * x] += e.red;
          sums[3 * x + 1] += e.green;
          sums[3 * x + 2] += e.blue;
        }
      }
    }
    if (packedLines) emptyLanes();
    for (uint32_t x = 0; x < width; ++x, to += 4) {
      const uint64_t covered = uint64_t{firstColumn[x + 1] - firstColumn[x]} * (endLine - firstLine);
      for (uint32_t c = 0; c < 3; ++c)
        to[c] = static_cast<uint8_t>((sums[3 * x + c] + covered / 2) / covered);
      to[3] = 0xFF;
    }
  }
  return true;
}

}  // namespace pell

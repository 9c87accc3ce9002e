#include "pell/web/canvas_pixels.h"

#include <algorithm>
#include <bit>

#include "pell/toolkit/image_procs/standard_form.h"

#if defined(__wasm__)
#include <wasm_simd128.h>
#endif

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

// The cells' sums of one line of a 4-bit picture added into `lanes`, from cell `first` on
// (the ones before it taken another way).
void addLine4(const uint8_t* row, const std::vector<Cell4>& cells, uint32_t evenPairs,
              const uint64_t* single, const uint64_t* pair, uint64_t* lanes, uint32_t first = 0) {
  const std::size_t width = cells.size();
  if (evenPairs == 2) {  // four columns a cell, the whole screen into the page's box
    row += 2 * std::size_t{first};
    for (std::size_t x = first; x < width; ++x, row += 2) lanes[x] += pair[row[0]] + pair[row[1]];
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

// Cells of four columns in the page, with WebAssembly SIMD (which the page needs anyway): eight
// cells of a line at a time, each pixel's channel looked up in a 16-byte table of the palette
// by one swizzle, a cell's sums in 16-bit lanes (a line adds at most 4 x 255 to one, so 64
// lines fit). Only this function is built for SIMD: the compiler's own vectors made the rest
// of the file slower.
#if defined(__wasm__)
constexpr uint32_t kQuadLines = 64;

struct QuadTables {
  uint8_t channel[3][16];  // red, green, blue of the palette's 16 entries
};

// Adds a line's sums into `sums` (for each 8 cells: 8 red, 8 green, 8 blue); returns how many
// cells it took, the rest being fewer than 8.
__attribute__((target("simd128"))) uint32_t addQuadLine(const uint8_t* row, uint32_t cells,
                                                        const QuadTables& tables, uint16_t* sums) {
  const v128_t channel[3] = {wasm_v128_load(tables.channel[0]), wasm_v128_load(tables.channel[1]),
                             wasm_v128_load(tables.channel[2])};
  uint32_t done = 0;
  for (; done + 8 <= cells; done += 8, row += 16, sums += 24) {
    const v128_t bytes = wasm_v128_load(row);
    const v128_t high = wasm_u8x16_shr(bytes, 4), low = wasm_v128_and(bytes, wasm_i8x16_splat(0x0F));
    for (int c = 0; c < 3; ++c) {
      const v128_t line = wasm_i16x8_add(wasm_u16x8_extadd_pairwise_u8x16(wasm_i8x16_swizzle(channel[c], high)),
                                         wasm_u16x8_extadd_pairwise_u8x16(wasm_i8x16_swizzle(channel[c], low)));
      wasm_v128_store(sums + 8 * c, wasm_i16x8_add(wasm_v128_load(sums + 8 * c), line));
    }
  }
  return done;
}

// Writes a row's first `cells` (a multiple of 8) thumbnail pixels from `sums`, each sum over
// `covered` pixels, a power of two of at most 4 x kQuadLines; the sums are left at zero.
__attribute__((target("simd128"))) void finishQuadRow(uint16_t* sums, uint32_t cells, uint32_t covered,
                                                      uint8_t* to) {
  const v128_t half = wasm_i16x8_splat(static_cast<int16_t>(covered / 2));
  const int shift = std::countr_zero(covered);
  const v128_t opaque = wasm_i16x8_splat(static_cast<int16_t>(0xFF00));
  for (uint32_t x = 0; x < cells; x += 8, sums += 24, to += 32) {
    const v128_t red = wasm_u16x8_shr(wasm_i16x8_add(wasm_v128_load(sums), half), shift);
    const v128_t green = wasm_u16x8_shr(wasm_i16x8_add(wasm_v128_load(sums + 8), half), shift);
    const v128_t blue = wasm_u16x8_shr(wasm_i16x8_add(wasm_v128_load(sums + 16), half), shift);
    const v128_t redGreen = wasm_v128_or(red, wasm_i16x8_shl(green, 8));
    const v128_t blueAlpha = wasm_v128_or(blue, opaque);
    wasm_v128_store(to, wasm_i16x8_shuffle(redGreen, blueAlpha, 0, 8, 1, 9, 2, 10, 3, 11));
    wasm_v128_store(to + 16, wasm_i16x8_shuffle(redGreen, blueAlpha, 4, 12, 5, 13, 6, 14, 7, 15));
    for (int c = 0; c < 3; ++c) wasm_v128_store(sums + 8 * c, wasm_i16x8_splat(0));
  }
}
#endif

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
#if defined(__wasm__)
  const bool quads = packedLines && evenPairs == 2 && fullHeight <= kQuadLines * height;
  QuadTables tables{};
  for (uint32_t i = 0; quads && i < 16; ++i) {
    const PaletteEntry e = header.paletteEntry(i);
    tables.channel[0][i] = e.red, tables.channel[1][i] = e.green, tables.channel[2][i] = e.blue;
  }
  std::vector<uint16_t> quadSums(quads ? 3 * std::size_t{width + 7} : 0);
  const uint32_t byQuads = quads ? width - width % 8 : 0;  // the cells addQuadLine sums
#else
  const uint32_t byQuads = 0;
#endif
  std::vector<uint64_t> lanes(packedLines ? width : 0);  // empty for the cells byQuads
  std::vector<uint64_t> sums(std::size_t{width} * 3);  // red, green, blue of each cell
  auto emptyLanes = [&] {
    for (uint32_t x = byQuads; x < width; ++x) {
      for (uint32_t c = 0; c < 3; ++c) sums[3 * x + c] += lanes[x] >> (c * kLaneBits) & kLaneMask;
      lanes[x] = 0;
    }
  };
  out.resize(std::size_t{width} * height * 4);
  uint8_t* to = out.data();
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(sums.begin() + 3 * std::size_t{byQuads}, sums.end(), 0);
    const uint32_t firstLine = static_cast<uint32_t>(uint64_t{y} * fullHeight / height);
    const uint32_t endLine = static_cast<uint32_t>(uint64_t{y + 1} * fullHeight / height);
    for (uint32_t top = firstLine; top < endLine; ++top) {
      const uint8_t* row = pixels + std::size_t{fullHeight - 1 - top} * stride;
      if (packedLines) {
        uint32_t first = 0;
#if defined(__wasm__)
        if (quads) first = addQuadLine(row, width, tables, quadSums.data());
#endif
        addLine4(row, cells, evenPairs, single, pair, lanes.data(), first);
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
    uint32_t finished = 0;  // cells of the row already written
#if defined(__wasm__)
    if (quads) {
      const uint32_t covered = 4 * (endLine - firstLine);
      if (std::has_single_bit(covered)) {
        finishQuadRow(quadSums.data(), byQuads, covered, to);
        finished = byQuads;
        to += 4 * std::size_t{byQuads};
      } else {
        for (uint32_t x = 0; x < byQuads; ++x)
          for (uint32_t c = 0; c < 3; ++c) sums[3 * x + c] = quadSums[24 * (x / 8) + 8 * c + x % 8];
        std::fill(quadSums.begin(), quadSums.end(), 0);
      }
    }
#endif
    for (uint32_t x = finished; x < width; ++x, to += 4) {
      // A cell of a power of two pixels is shifted, not divided: in WebAssembly three divisions
      // a cell took a third of a thumbnail's time.
      const uint64_t covered = uint64_t{firstColumn[x + 1] - firstColumn[x]} * (endLine - firstLine);
      const bool power = std::has_single_bit(covered);
      const int shift = std::countr_zero(covered);
      for (uint32_t c = 0; c < 3; ++c) {
        const uint64_t rounded = sums[3 * x + c] + covered / 2;
        to[c] = static_cast<uint8_t>(power ? rounded >> shift : rounded / covered);
      }
      to[3] = 0xFF;
    }
  }
  return true;
}

}  // namespace pell

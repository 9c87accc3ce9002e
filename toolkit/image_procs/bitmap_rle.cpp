// Run-length coded bitmap rows (compression 1, RLE8, and 2, RLE4). The stream is pairs of
// bytes, rows from the bottom (the top for a top-down bitmap):
//   n > 0, v       n pixels of v (RLE4: the two nibbles of v in turn, high first)
//   0, 0           end of the row: go to the start of the next one
//   0, 1           end of the picture
//   0, 2, dx, dy   move dx pixels right and dy rows on
//   0, n >= 3      n pixels follow as they are (RLE4: two to a byte), padded to an even
//                  number of bytes
// Every step takes at least two bytes of the stream and writes at most the rest of one row,
// so the work is bounded by the stream plus the picture.
#include <algorithm>

#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/bitmap_layout.h"

namespace pell {

namespace {

struct RleCursor {
  const BitmapLayout& layout;
  std::vector<uint8_t>& rows;
  std::size_t stride;
  uint32_t x = 0;
  uint32_t y = 0;  // rows in stream order

  void put(uint8_t index) {
    if (x >= layout.width) return;
    std::size_t row = layout.topDown ? layout.height - 1 - y : y;
    uint8_t* out = rows.data() + row * stride;
    if (layout.compression == kBitmapRle8) {
      out[x] = index;
    } else {
      out[x >> 1] |= static_cast<uint8_t>((x & 1) ? index & 0x0F : index << 4);
    }
    ++x;
  }
  bool pastEnd() const { return y >= layout.height; }
  // The last row is complete: a stream that ends here lacks only its end code.
  bool complete() const { return pastEnd() || (y + 1 == layout.height && x >= layout.width); }
};

Failure cutShort() { return failureOf(FailureReason::kEndsEarly, "the RLE data is cut short"); }

// The pixels of an absolute run: `count` of them from `bytes`.
void putLiteral(RleCursor& cursor, const uint8_t* bytes, uint32_t count, bool nibbles) {
  for (uint32_t i = 0; i < count && cursor.x < cursor.layout.width; ++i) {
    uint8_t byte = bytes[nibbles ? i >> 1 : i];
    cursor.put(nibbles ? ((i & 1) ? byte & 0x0F : byte >> 4) : byte);
  }
}

void putRun(RleCursor& cursor, uint32_t count, uint8_t value, bool nibbles) {
  uint32_t left = cursor.layout.width - std::min(cursor.x, cursor.layout.width);
  count = std::min(count, left);
  for (uint32_t i = 0; i < count; ++i) cursor.put(nibbles ? ((i & 1) ? value & 0x0F : value >> 4) : value);
}

}  // namespace

Failure decodeBitmapRle(const uint8_t* data, std::size_t length, const BitmapLayout& layout,
                        std::vector<uint8_t>& rows) {
  bool nibbles = layout.compression == kBitmapRle4;
  // The layout was checked against the standard form's limits, so the stride fits any size_t
  // (32 bits in the browser build).
  const auto stride = static_cast<std::size_t>(rowStrideFor(layout.width, nibbles ? 4 : 8));
  RleCursor cursor{layout, rows, stride};
  std::size_t at = 0;
  while (!cursor.pastEnd()) {
    if (length - at < 2) return cursor.complete() ? Failure{} : cutShort();
    uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      putRun(cursor, count, value, nibbles);
    } else if (value == 0) {
      cursor.x = 0;
      ++cursor.y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (length - at < 2) return cutShort();
      cursor.x = std::min<uint32_t>(cursor.x + data[at], layout.width);
      cursor.y += data[at + 1];
      at += 2;
    } else {
      std::size_t bytes = nibbles ? (value + 1u) / 2 : value;
      if (length - at < bytes) return cutShort();
      putLiteral(cursor, data + at, value, nibbles);
      at += std::min(length - at, (bytes + 1) & ~std::size_t{1});
    }
  }
  return {};
}

}  // namespace pell

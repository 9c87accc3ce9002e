// The tests' one TQF16 oracle: a reader that follows the format's rules one code at a time,
// straight into the planes block, with logic of its own (none of the decoder's cores), so that
// the cores and every writer are held to it. It takes only the layout and the code names from
// the format's definition. It is itself checked against the conformance fixtures
// (tqf16_encoder_test.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pell/decode/tqf16/format.h"
#include "pell/decode/tqf16_decoder.h"

namespace pell::testsupport {

// The planes block: palette (green, red, blue), then four planes of 400 lines of 80 bytes,
// 32768 bytes apart.
constexpr std::size_t kBlockPlaneStride = kDecodedPlaneStride;
constexpr std::size_t kBlockBytes = kDecodedPlanesLength;

inline std::size_t blockOffset(unsigned plane, unsigned line, unsigned column) {
  return kPlanePaletteLength + plane * kBlockPlaneStride + static_cast<std::size_t>(line) * kByteColumns + column;
}

struct ReferenceResult {
  std::vector<uint8_t> block;     // palette (green, red, blue) and planes 32768 apart
  std::size_t streamEnd = 0;      // file offset just after the completing code
  std::size_t linesClipped = 0;   // lines that runs wrote past their column's end line
};

// Called as each plane column begins, with the block as it stands then (what copies read),
// the invert mask carried in, and the file offset of the column's first code.
using PlaneColumnHook = std::function<void(unsigned column, unsigned plane, const std::vector<uint8_t>& block,
                                           uint8_t mask, std::size_t offset)>;

class ReferenceReader {
 public:
  explicit ReferenceReader(std::span<const uint8_t> file, PlaneColumnHook hook = {})
      : f_(file), hook_(std::move(hook)) {}

  // Null for a bad rectangle or a stream that ends too early; runs past the end line
  // are clipped.
  std::optional<ReferenceResult> read() {
    Tqf16Rect rect;
    if (!readTqf16Rect(f_.data(), f_.size(), &rect)) return std::nullopt;
    x0_ = rect.x0, y0_ = rect.y0, x1_ = rect.x1, y1_ = rect.y1;
    r_.block.assign(kBlockBytes, 0);
    for (unsigned i = 0; i < kTqf16PaletteEntries; ++i) {
      r_.block[3 * i + 0] = f_[tqf16PaletteByte(i, kTqf16GreenByte)];
      r_.block[3 * i + 1] = f_[tqf16PaletteByte(i, kTqf16RedByte)];
      r_.block[3 * i + 2] = f_[tqf16PaletteByte(i, kTqf16BlueByte)];
    }
    pos_ = kTqf16HeaderLength;
    for (column_ = x0_; column_ < x1_; ++column_)
      for (plane_ = 0; plane_ < 4; ++plane_) {
        if (hook_) hook_(column_, plane_, r_.block, mask_, pos_);
        for (line_ = y0_; line_ < y1_;)
          if (!step()) return std::nullopt;
      }
    r_.streamEnd = pos_;
    return r_;
  }

 private:
  bool take(uint8_t& b) {
    if (pos_ >= f_.size()) return false;
    b = f_[pos_++];
    return true;
  }
  uint8_t* target(unsigned line) { return &r_.block[blockOffset(plane_, line, column_)]; }

  // Writes `lines` lines, each value computed when its line is written.
  template <typename ValueAt>
  void fill(unsigned lines, ValueAt valueAt) {
    for (unsigned j = 0; j < lines; ++j) {
      const unsigned line = line_ + j;
      if (line >= y1_) {
        ++r_.linesClipped;
        continue;
      }
      *target(line) = valueAt(j, line);
    }
    line_ += lines;
  }

  bool step() {
    uint8_t code, n, a, b;
    if (!take(code)) return false;
    switch (code) {
      case kCodeCopyLeft:  // the byte just before the target in the block
        if (!take(n)) return false;
        fill(n + 1u, [&](unsigned, unsigned line) { return *(target(line) - 1); });
        return true;
      case kCodeFill:
        if (!take(n) || !take(a)) return false;
        fill(n + 1u, [&](unsigned, unsigned) { return a; });
        return true;
      case kCodePairs:
        if (!take(n) || !take(a) || !take(b)) return false;
        fill(2 * (n + 1u), [&](unsigned j, unsigned) { return j % 2 ? b : a; });
        return true;
      case kCodeCopyPlane0: case kCodeCopyPlane1: case kCodeCopyPlane2: {
        if (!take(n)) return false;
        const unsigned source = code - unsigned{kCodeCopyPlane0};
        fill(n + 1u, [&](unsigned, unsigned line) {
          return static_cast<uint8_t>(r_.block[blockOffset(source, line, column_)] ^ mask_);
        });
        mask_ = 0;
        return true;
      }
      case kCodeInvertNext:
        mask_ = 0xFF;
        return true;
      case kCodeEscape:
        if (!take(a)) return false;
        fill(1, [&](unsigned, unsigned) { return a; });
        return true;
      default:
        fill(1, [&](unsigned, unsigned) { return code; });
        return true;
    }
  }

  std::span<const uint8_t> f_;
  PlaneColumnHook hook_;
  ReferenceResult r_;
  unsigned x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  unsigned column_ = 0, plane_ = 0, line_ = 0;
  std::size_t pos_ = 0;
  uint8_t mask_ = 0;
};

inline std::optional<ReferenceResult> referenceRead(std::span<const uint8_t> file) {
  return ReferenceReader(file).read();
}

// The planes block alone, or nothing where referenceRead gives nothing.
inline std::optional<std::vector<uint8_t>> referenceDecodeTqf16(std::span<const uint8_t> file) {
  std::optional<ReferenceResult> result = referenceRead(file);
  if (!result) return std::nullopt;
  return std::move(result->block);
}

inline uint8_t blockColour(const std::vector<uint8_t>& block, int x, int y) {
  uint8_t colour = 0;
  for (unsigned k = 0; k < 4; ++k)
    colour |= static_cast<uint8_t>(((block[blockOffset(k, y, x / 8)] >> (7 - x % 8)) & 1) << k);
  return colour;
}

}  // namespace pell::testsupport

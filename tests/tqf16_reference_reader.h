// A small TQF16 reader written from the format's rules alone, independent of the project's
// decoder, for checking what writers produce (it is itself checked against the conformance
// fixtures in tqf16_encoder_test.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pell::test {

constexpr std::size_t kBlockPlaneStride = 32768;
constexpr std::size_t kBlockBytes = 48 + 4 * kBlockPlaneStride;

inline std::size_t blockOffset(unsigned plane, unsigned line, unsigned column) {
  return 48 + plane * kBlockPlaneStride + static_cast<std::size_t>(line) * 80 + column;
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
  explicit ReferenceReader(const std::vector<uint8_t>& file, PlaneColumnHook hook = {})
      : f_(file), hook_(std::move(hook)) {}

  // Null for a bad rectangle or a stream that ends too early; runs past the end line
  // are clipped.
  std::optional<ReferenceResult> read() {
    if (f_.size() < 58) return std::nullopt;
    x0_ = word(0), y0_ = word(2), x1_ = word(4), y1_ = word(6);
    if (!(x0_ < x1_ && x1_ <= 80 && y0_ < y1_ && y1_ <= 400)) return std::nullopt;
    r_.block.assign(kBlockBytes, 0);
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 3; ++j) r_.block[3 * i + 2 - j] = f_[10 + 3 * i + j];
    pos_ = 58;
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
  unsigned word(std::size_t at) const { return f_[at] | (f_[at + 1] << 8); }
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
      case 0x00:
        if (!take(n)) return false;
        fill(n + 1u, [&](unsigned, unsigned line) { return *(target(line) - 1); });
        return true;
      case 0x01:
        if (!take(n) || !take(a)) return false;
        fill(n + 1u, [&](unsigned, unsigned) { return a; });
        return true;
      case 0x02:
        if (!take(n) || !take(a) || !take(b)) return false;
        fill(2 * (n + 1u), [&](unsigned j, unsigned) { return j % 2 ? b : a; });
        return true;
      case 0x03: case 0x04: case 0x05: {
        if (!take(n)) return false;
        const unsigned source = code - 0x03u;
        fill(n + 1u, [&](unsigned, unsigned line) {
          return static_cast<uint8_t>(r_.block[blockOffset(source, line, column_)] ^ mask_);
        });
        mask_ = 0;
        return true;
      }
      case 0x06:
        mask_ = 0xFF;
        return true;
      case 0x07:
        if (!take(a)) return false;
        fill(1, [&](unsigned, unsigned) { return a; });
        return true;
      default:
        fill(1, [&](unsigned, unsigned) { return code; });
        return true;
    }
  }

  const std::vector<uint8_t>& f_;
  PlaneColumnHook hook_;
  ReferenceResult r_;
  unsigned x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  unsigned column_ = 0, plane_ = 0, line_ = 0;
  std::size_t pos_ = 0;
  uint8_t mask_ = 0;
};

inline std::optional<ReferenceResult> referenceRead(const std::vector<uint8_t>& file) {
  return ReferenceReader(file).read();
}

inline uint8_t blockColour(const std::vector<uint8_t>& block, int x, int y) {
  uint8_t colour = 0;
  for (unsigned k = 0; k < 4; ++k)
    colour |= static_cast<uint8_t>(((block[blockOffset(k, y, x / 8)] >> (7 - x % 8)) & 1) << k);
  return colour;
}

}  // namespace pell::test

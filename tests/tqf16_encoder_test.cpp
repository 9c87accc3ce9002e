// The TQF16 encoder, checked through a small independent reader written here from the
// format's rules (and itself checked against the conformance fixtures).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tools/tqf16_encoder/tqf16_encoder.h"

namespace pell::testsupport {
namespace {

constexpr std::size_t kBlockPlaneStride = 32768;
constexpr std::size_t kBlockBytes = 48 + 4 * kBlockPlaneStride;

std::size_t blockOffset(unsigned plane, unsigned line, unsigned column) {
  return 48 + plane * kBlockPlaneStride + static_cast<std::size_t>(line) * 80 + column;
}

// ---- reference reader -------------------------------------------------------------

struct ReferenceResult {
  std::vector<uint8_t> block;     // palette (green, red, blue) and planes 32768 apart
  std::size_t streamEnd = 0;      // file offset just after the completing code
  std::size_t linesClipped = 0;   // lines that runs wrote past their column's end line
};

class ReferenceReader {
 public:
  explicit ReferenceReader(const std::vector<uint8_t>& file) : f_(file) {}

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
      for (plane_ = 0; plane_ < 4; ++plane_)
        for (line_ = y0_; line_ < y1_;)
          if (!step()) return std::nullopt;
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
  ReferenceResult r_;
  unsigned x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  unsigned column_ = 0, plane_ = 0, line_ = 0;
  std::size_t pos_ = 0;
  uint8_t mask_ = 0;
};

std::optional<ReferenceResult> referenceRead(const std::vector<uint8_t>& file) {
  return ReferenceReader(file).read();
}

uint8_t blockColour(const std::vector<uint8_t>& block, int x, int y) {
  uint8_t colour = 0;
  for (unsigned k = 0; k < 4; ++k)
    colour |= static_cast<uint8_t>(((block[blockOffset(k, y, x / 8)] >> (7 - x % 8)) & 1) << k);
  return colour;
}

// ---- fixture files ----------------------------------------------------------------

std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Just enough JSON for the fixtures' flat fields: the text of a key's value.
std::string jsonValue(const std::string& json, const std::string& key) {
  std::size_t at = json.find("\"" + key + "\"");
  if (at == std::string::npos) return {};
  at = json.find(':', at) + 1;
  while (json[at] == ' ' || json[at] == '\n') ++at;
  if (json[at] != '[') return json.substr(at, json.find_first_of(",}\n", at) - at);
  int depth = 0;
  std::size_t end = at;
  do {
    if (json[end] == '[') ++depth;
    if (json[end] == ']') --depth;
    ++end;
  } while (depth > 0);
  return json.substr(at, end - at);
}

std::vector<long> jsonNumbers(const std::string& text) {
  std::vector<long> numbers;
  for (std::size_t i = 0; i < text.size();) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      std::size_t used = 0;
      numbers.push_back(std::stol(text.substr(i), &used));
      i += used;
    } else {
      ++i;
    }
  }
  return numbers;
}

std::vector<std::string> jsonStrings(const std::string& text) {
  std::vector<std::string> strings;
  for (std::size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at)) {
    const std::size_t end = text.find('"', at + 1);
    strings.push_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return strings;
}

TEST(Tqf16ReferenceReader, ReproducesConformanceFixtures) {
  const std::string dir = std::string(PELL_TEST_DATA) + "/conformance/";
  for (const char* name : {"full_screen", "plane_copies_and_mask", "copy_left_at_column_0_line_0",
                           "runs_past_the_picture", "truncated", "rect_past_the_screen"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = readFileBytes(dir + name + ".tqf");
    const std::string json = readText(dir + name + ".json");
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(json.empty());
    const auto result = referenceRead(file);
    if (std::stol(jsonValue(json, "expect_exit")) != 0) {
      EXPECT_FALSE(result);
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->streamEnd, static_cast<std::size_t>(std::stol(jsonValue(json, "stream_end"))));
    const std::vector<long> rect = jsonNumbers(jsonValue(json, "rect"));
    const std::vector<std::string> rows = jsonStrings(jsonValue(json, "rows"));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(rect[3] - rect[1]));
    for (long y = rect[1]; y < rect[3]; ++y) {
      std::string row;
      for (long x = 8 * rect[0]; x < 8 * rect[2]; ++x) row += "0123456789abcdef"[blockColour(result->block, x, y)];
      ASSERT_EQ(row, rows[y - rect[1]]) << "line " << y;
    }
    const std::vector<long> bgr = jsonNumbers(jsonValue(json, "palette_bgr"));
    ASSERT_EQ(bgr.size(), 48u);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(bgr[3 * i], (result->block[3 * i + 2] << 4) & 0xFF) << "blue " << i;
      EXPECT_EQ(bgr[3 * i + 1], (result->block[3 * i] << 4) & 0xFF) << "green " << i;
      EXPECT_EQ(bgr[3 * i + 2], (result->block[3 * i + 1] << 4) & 0xFF) << "red " << i;
    }
  }
}

}  // namespace
}  // namespace pell::testsupport

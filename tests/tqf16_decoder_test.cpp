#include <gtest/gtest.h>

#include <algorithm>

#include "pell/decode/tqf16_decoder.h"
#include "tqf16_bytes.h"

namespace pell {
namespace {

using test::planeByte;
using test::tqf16File;

struct Decoded {
  SourceKind kind = 0;
  SourceRect rect{-1, -1, -1, -1};
  DecodedPlanesOwner owner;
  const uint8_t* block;
  explicit Decoded(const std::vector<uint8_t>& file)
      : owner(decodeSource(file.data(), static_cast<uint32_t>(file.size()), &kind, &rect)),
        block(owner.get()) {}
  // Every byte of the planes outside the listed ones is zero.
  std::size_t nonZeroPlaneBytes() const {
    return static_cast<std::size_t>(std::count_if(block + 48, block + 131120, [](uint8_t b) { return b != 0; }));
  }
};

TEST(DecodeSource, ReportsTheRectangleInBitmapRows) {
  // One 0x01 run per plane column fills it.
  auto fill = [](int columns, int lines) {
    std::vector<uint8_t> codes;
    for (int i = 0; i < columns * 4; ++i) {
      for (int left = lines; left > 0; left -= 256) {
        int run = std::min(left, 256);
        test::append(codes, {0x01, static_cast<uint8_t>(run - 1), 0x55});
      }
    }
    return codes;
  };
  Decoded full(tqf16File(0, 0, 80, 400, fill(80, 400)));
  ASSERT_NE(full.block, nullptr);
  EXPECT_EQ(full.kind, 0x11000008u);
  EXPECT_EQ((std::vector<int>{full.rect.left, full.rect.rowEnd, full.rect.right, full.rect.rowBegin}),
            (std::vector<int>{0, 400, 640, 0}));
  Decoded part(tqf16File(10, 100, 20, 300, fill(10, 200)));
  ASSERT_NE(part.block, nullptr);
  EXPECT_EQ((std::vector<int>{part.rect.left, part.rect.rowEnd, part.rect.right, part.rect.rowBegin}),
            (std::vector<int>{80, 300, 160, 100}));
  EXPECT_EQ(planeByte(part.block, 3, 299, 19), 0x55);
  EXPECT_EQ(planeByte(part.block, 3, 300, 19), 0x00);
  EXPECT_EQ(planeByte(part.block, 0, 99, 10), 0x00);
}

TEST(DecodeSource, DecodesEveryKindOfCode) {
  // One byte column of two lines, a plane each: a run, an inverted copy of plane 0, a pair,
  // then an escaped and a plain literal.
  Decoded d(tqf16File(0, 0, 1, 2, {0x01, 0x01, 0xAA, 0x06, 0x03, 0x01, 0x02, 0x00, 0x0F, 0xF0,
                                   0x07, 0x03, 0x09}));
  ASSERT_NE(d.block, nullptr);
  const uint8_t expected[4][2] = {{0xAA, 0xAA}, {0x55, 0x55}, {0x0F, 0xF0}, {0x03, 0x09}};
  for (int plane = 0; plane < 4; ++plane)
    for (int line = 0; line < 2; ++line)
      EXPECT_EQ(planeByte(d.block, plane, line, 0), expected[plane][line]) << plane << "," << line;
  EXPECT_EQ(d.nonZeroPlaneBytes(), 8u);
}

TEST(DecodeSource, KeepsTheInvertMaskUntilACopyUsesIt) {
  // A 06 inverts only the first copy after it, however many other codes come between.
  Decoded d(tqf16File(0, 0, 2, 1, {
      0x81,              // plane 0
      0x06, 0x01, 0x00, 0x10,  // plane 1: mask set, a plain run of 0x10
      0x04, 0x00,        // plane 2: copy of plane 1, inverted: 0xEF
      0x05, 0x00,        // plane 3: copy of plane 2, plain: 0xEF
      0x03, 0x00,        // column 1, plane 0: copy of itself, plain: 0x00
      0x06,              // mask set at the end of a plane column...
      0x03, 0x00,        // ...inverts the next copy: plane 1 = ~plane 0 = 0xFF
      0x09, 0x06,        // plane 2, then a 06 closing column 1's plane 3 ...
  }));
  ASSERT_EQ(d.block, nullptr);  // ...which leaves plane 3 unfinished: the stream is short

  Decoded ok(tqf16File(0, 0, 2, 1, {0x81, 0x06, 0x01, 0x00, 0x10, 0x04, 0x00, 0x05, 0x00,
                                    0x03, 0x00, 0x06, 0x03, 0x00, 0x09, 0x06, 0x0A,
                                    0xEE}));  // one trailing byte, never read
  ASSERT_NE(ok.block, nullptr);
  const uint8_t expected[2][4] = {{0x81, 0x10, 0xEF, 0xEF}, {0x00, 0xFF, 0x09, 0x0A}};
  for (int column = 0; column < 2; ++column)
    for (int plane = 0; plane < 4; ++plane)
      EXPECT_EQ(planeByte(ok.block, plane, 0, column), expected[column][plane]) << column << "," << plane;
}

TEST(DecodeSource, CarriesTheMaskFromPlaneThreeIntoTheNextByteColumn) {
  Decoded d(tqf16File(0, 0, 2, 1, {0x11, 0x22, 0x33, 0x44, 0x06,  // column 0, mask set last
                                   0x03, 0x00, 0x03, 0x00, 0x55, 0x66}));
  ASSERT_NE(d.block, nullptr);
  EXPECT_EQ(planeByte(d.block, 0, 0, 1), 0xFF);  // copy of itself (zero), inverted
  EXPECT_EQ(planeByte(d.block, 1, 0, 1), 0xFF);  // copy of plane 0, plain: the mask was used
}

TEST(DecodeSource, RunsCoverUpTo256LinesAnd512WithPairs) {
  std::vector<uint8_t> codes;
  auto column = [&](std::initializer_list<uint8_t> plane0) {
    for (uint8_t b : plane0) codes.push_back(b);
    for (int p = 1; p < 4; ++p) test::append(codes, {0x01, 0xFF, 0x09, 0x01, 0x8F, 0x09});
  };
  column({0x01, 0xFF, 0x21, 0x01, 0x8F, 0x22});  // 256 + 144 lines
  column({0x02, 0xC7, 0xAB, 0xCD});              // 2 x 200 lines
  Decoded d(tqf16File(0, 0, 2, 400, codes));
  ASSERT_NE(d.block, nullptr);
  EXPECT_EQ(planeByte(d.block, 0, 255, 0), 0x21);
  EXPECT_EQ(planeByte(d.block, 0, 256, 0), 0x22);
  EXPECT_EQ(planeByte(d.block, 0, 398, 1), 0xAB);
  EXPECT_EQ(planeByte(d.block, 0, 399, 1), 0xCD);
}

TEST(DecodeSource, CopiesLeftFromBeforeThePictureAtByteColumnZero) {
  std::vector<uint8_t> palette(48, 0);
  palette[45] = 0x0B;  // colour 15's blue level, the block's last palette byte
  // Plane 0 line 0 copies the palette byte; plane 1 line 0 the zero byte before plane 1;
  // line 1 copies the last byte of line 0 (column 79: zero).
  Decoded d(tqf16File(0, 0, 1, 2, {0x00, 0x00, 0x08, 0x00, 0x01, 0x09, 0x09, 0x09, 0x09}, palette));
  ASSERT_NE(d.block, nullptr);
  EXPECT_EQ(planeByte(d.block, 0, 0, 0), 0x0B);
  EXPECT_EQ(planeByte(d.block, 0, 1, 0), 0x08);
  EXPECT_EQ(planeByte(d.block, 1, 0, 0), 0x00);
  EXPECT_EQ(planeByte(d.block, 1, 1, 0), 0x00);
  EXPECT_EQ(d.block[47], 0x0B);
}

TEST(DecodeSource, StoresLowBytesThroughTheEscapeAndCopiesFromTheLeft) {
  Decoded d(tqf16File(4, 0, 6, 1, {0x07, 0x00, 0x08, 0x07, 0x07, 0x07, 0x01,  // column 4
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  ASSERT_NE(d.block, nullptr);
  const uint8_t column4[4] = {0x00, 0x08, 0x07, 0x01};
  for (int plane = 0; plane < 4; ++plane) {
    EXPECT_EQ(planeByte(d.block, plane, 0, 4), column4[plane]);
    EXPECT_EQ(planeByte(d.block, plane, 0, 5), column4[plane]);
  }
}

TEST(DecodeSource, ClipsARunThatPassesTheEndOfItsColumn) {
  // Each plane's run is 256 lines long for a picture of 3 lines at the bottom of the screen.
  std::vector<uint8_t> codes;
  for (int p = 0; p < 4; ++p) test::append(codes, {0x01, 0xFF, static_cast<uint8_t>(0x10 + p)});
  Decoded d(tqf16File(79, 397, 80, 400, codes));
  ASSERT_NE(d.block, nullptr);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(planeByte(d.block, p, 399, 79), 0x10 + p);
  EXPECT_EQ(d.nonZeroPlaneBytes(), 12u);  // nothing below the picture, nothing in other planes
}

TEST(DecodeSource, WritesTheKindAndSkipsANullRectangle) {
  std::vector<uint8_t> file = tqf16File(0, 0, 1, 1, {0x0A, 0x0B, 0x0C, 0x0D});
  SourceKind kind = 0;
  uint8_t* block = decodeSource(file.data(), static_cast<uint32_t>(file.size()), &kind, nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(kind, kDecodedSourceKind);
  freeBlock(block);
}

TEST(DecodeSource, RejectsMalformedFiles) {
  const std::vector<uint8_t> good = tqf16File(0, 0, 1, 1, {0x0A, 0x0B, 0x0C, 0x0D});
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"empty width", tqf16File(5, 0, 5, 1, {0x0A, 0x0B, 0x0C, 0x0D})},
      {"inverted lines", tqf16File(0, 3, 1, 2, {0x0A, 0x0B, 0x0C, 0x0D})},
      {"past 80 columns", tqf16File(78, 0, 82, 2, std::vector<uint8_t>(64, 0x0A))},
      {"past 400 lines", tqf16File(0, 399, 1, 401, std::vector<uint8_t>(64, 0x0A))},
      {"huge words", tqf16File(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, {})},
      {"no header", std::vector<uint8_t>(good.begin(), good.begin() + 57)},
      {"nothing at all", {}},
  };
  for (const auto& c : cases) {
    SourceKind kind = 0;
    uint8_t* block = decodeSource(c.file.data(), static_cast<uint32_t>(c.file.size()), &kind, nullptr);
    EXPECT_EQ(block, nullptr) << c.what;
    EXPECT_EQ(kind, kDecodedSourceKind) << c.what;
    freeBlock(block);
  }
}

TEST(DecodeSource, RejectsAStreamCutAnywhere) {
  // A stream with every multi-byte code; every shorter prefix must fail cleanly and never read
  // past the count (the sanitizer build checks the reads: the copy has no slack behind it).
  const std::vector<uint8_t> file =
      tqf16File(0, 0, 1, 4, {0x02, 0x01, 0xAA, 0x55, 0x01, 0x03, 0x11, 0x06, 0x03, 0x03,
                             0x07, 0x01, 0x00, 0x02});
  for (std::size_t length = 0; length < file.size(); ++length) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(length));
    cut.shrink_to_fit();
    SourceKind kind;
    uint8_t* block = decodeSource(cut.data(), static_cast<uint32_t>(cut.size()), &kind, nullptr);
    EXPECT_EQ(block, nullptr) << "length " << length;
    freeBlock(block);
  }
  Decoded whole(file);
  EXPECT_NE(whole.block, nullptr);
}

TEST(DecodeSource, FailsCleanlyWithoutMemory) {
  const std::vector<uint8_t> file = tqf16File(0, 0, 1, 1, {0x0A, 0x0B, 0x0C, 0x0D});
  setBlockGrantLimit(0);
  SourceKind kind = 0;
  EXPECT_EQ(decodeSource(file.data(), static_cast<uint32_t>(file.size()), &kind, nullptr), nullptr);
  setBlockGrantLimit(-1);
  EXPECT_EQ(kind, kDecodedSourceKind);
}

}  // namespace
}  // namespace pell

/*
 * Checks how four bit planes become bottom-up rows of 4-bit pixels, for a whole screen and for
 * strips, and how the plane layout is picked from size and name. Plane k supplies bit k of a
 * pixel, and a plane byte's top bit is the leftmost of its eight pixels. The whole-screen tests
 * set a few bytes by hand and look where they land; the strip test compares random planes with a
 * slow bit-by-bit model, once per processor core.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pell/decode/plane_merge.h"
#include "pell/decode/strip_merge.h"

namespace pell {
namespace {

// Members are initialised in the order declared, so the header is zeroed before mergePlanes fills
// it in. With pixels declared first, header{} would run afterwards and wipe the result.
struct Merged {
  ImageHeader header{};
  PixelBufferOwner pixels;
  Merged(const std::vector<uint8_t>& planes, SourceKind kind)
      : pixels(mergePlanes(planes.data(), kind, &header)) {}
  const uint8_t* row(int r) const { return pixels.get() + r * 320; }
};

TEST(MergePlanes, BuildsBottomUpFourBitRows) {
  std::vector<uint8_t> planes(kDecodedPlanesLength, 0);
  const uint8_t firstBytes[4] = {0x81, 0x41, 0x21, 0x11};
  // Bits 7 to 4 are set in one plane each, so the first four pixels are 1, 2, 4 and 8; three zeros
  // follow, and bit 0, set in all four planes, gives 15. Packed two to a byte that is 12 48 00 0F.
  for (int k = 0; k < 4; ++k) planes[48 + k * 32768] = firstBytes[k];  // line 0, column 0
  planes[48 + 399 * 80 + 79] = 0xFF;                                    // plane 0, last byte
  Merged m(planes, kDecodedSourceKind);
  ASSERT_NE(m.pixels, nullptr);
  EXPECT_EQ(m.header.width(), 640u);
  EXPECT_EQ(m.header.height(), 400u);
  EXPECT_EQ(m.header.bitsPerPixel(), 4);
  EXPECT_EQ(m.header.imageSize(), 128000u);
  EXPECT_EQ(std::vector<uint8_t>(m.row(399), m.row(399) + 4), (std::vector<uint8_t>{0x12, 0x48, 0x00, 0x0F}));
  EXPECT_EQ(std::vector<uint8_t>(m.row(0) + 316, m.row(0) + 320), (std::vector<uint8_t>(4, 0x11)));
}

TEST(MergePlanes, ReadsThePaletteOfEachLayout) {
  std::vector<uint8_t> planes(kDecodedPlanesLength, 0);
  // The low nibble times 16 is the level: 0x1F gives 240, 0x2E gives 224, 0x3D gives 208. Kind
  // 0x11000001 takes the first and third bytes the other way round from 0x11000008.
  planes[0] = 0x1F;
  planes[1] = 0x2E;
  planes[2] = 0x3D;
  struct Case {
    SourceKind kind;
    PaletteEntry entry0;
  } cases[] = {
      {0x11000008, {208, 240, 224, 0}},
      {0x11000001, {240, 208, 224, 0}},
      {0x11000002, {208, 240, 224, 0}},
      {0x11000000, {0, 0, 0, 0}},  // no palette: the default one stays
  };
  for (const auto& c : cases) {
    Merged m(planes, c.kind);
    ASSERT_NE(m.pixels, nullptr);
    PaletteEntry e = m.header.paletteEntry(0);
    EXPECT_EQ((std::vector<int>{e.blue, e.green, e.red, e.flags}),
              (std::vector<int>{c.entry0.blue, c.entry0.green, c.entry0.red, 0}))
        << std::hex << c.kind;
  }
}

TEST(MergePlanes, LayoutZeroKeepsTheDefaultPaletteAndStartsAtTheFirstByte) {
  std::vector<uint8_t> planes(128000, 0);
  planes[0] = 0x80;        // plane 0, line 0: leftmost pixel colour 1
  planes[32000] = 0x80;    // plane 1: colour 3
  Merged m(planes, 0x11000000);
  ASSERT_NE(m.pixels, nullptr);
  EXPECT_EQ(m.row(399)[0], 0x30);
  // Bits 0, 1 and 2 of the index switch on blue, green and red, and bit 3 picks the level: entry 5
  // is blue and red at 16, entry 13 the same at 128.
  for (int i = 0; i < 16; ++i) {
    PaletteEntry e = m.header.paletteEntry(i);
    uint8_t level = i < 8 ? 16 : 128;
    EXPECT_EQ(e.blue, (i & 1) ? level : 0) << i;
    EXPECT_EQ(e.green, (i & 2) ? level : 0) << i;
    EXPECT_EQ(e.red, (i & 4) ? level : 0) << i;
  }
}

TEST(MergePlanes, FailsCleanlyWithoutMemory) {
  std::vector<uint8_t> planes(kDecodedPlanesLength, 0);
  for (long grants : {0L, 1L}) {  // no pixel buffer; no row for the flip
    setBlockGrantLimit(grants);
    ImageHeader header{};
    // EXPECT rather than ASSERT, as an early return here would leave the limit in force for later
    // tests.
    EXPECT_EQ(mergePlanes(planes.data(), kDecodedSourceKind, &header), nullptr);
    setBlockGrantLimit(-1);
  }
}

TEST(FlipRows, ReversesTheRowOrder) {
  ImageHeader header{};
  PixelBuffer* pixels = allocatePixelBuffer(&header, 3, 5, 8);
  // Three 8-bit pixels pad to a 4-byte row, hence r * 4.
  for (int r = 0; r < 5; ++r) pixels[r * 4] = static_cast<uint8_t>(r);
  EXPECT_EQ(flipRows(pixels, &header), 0u);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(pixels[r * 4], 4 - r);
  freeBlock(pixels);

  ImageHeader one{};
  pixels = allocatePixelBuffer(&one, 3, 1, 24);
  pixels[0] = 7;
  EXPECT_EQ(flipRows(pixels, &one), 0u);
  EXPECT_EQ(pixels[0], 7);
  freeBlock(pixels);
}

TEST(DetectSourceKind, ChoosesTheLayoutFromSizeAndName) {
  // At 128048 bytes the name decides: .blk, .cgd and .bin give three different kinds, and
  // A.CGD.BLK counts as .blk.
  struct Case {
    uint32_t count;
    const char* name;
    SourceKind kind;
  } cases[] = {
      {127999, "a.cgx", 0},
      {128000, "a.cgx", 0x11000000},
      {128048, "pic.blk", 0x11000001},
      {128048, "A.CGD.BLK", 0x11000001},
      {131120, "D:\\DATA.CGX\\PIC.CGD", 0x11000008},
      {128048, "x.cgd", 0x11000004},
      {128048, "X.BIN", 0x11000002},
      {131120, nullptr, 2},
      {131121, "a.cgx", 0x11000000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detectSourceKind(nullptr, c.count, c.name), c.kind) << c.count << " " << (c.name ? c.name : "-");
  std::string longName(5000, 'x');
  EXPECT_EQ(detectSourceKind(nullptr, 128048, (longName + ".cgx").c_str()), 0x11000008u);
}

// A strip's planes merged line by line on each core (a core this processor cannot run is
// skipped, saying so), against the pixels worked out bit by bit: full strips of whole and
// partial bands, and a narrow strip, from random planes.
class MergeCores : public testing::TestWithParam<Core> {
 protected:
  void SetUp() override {
    if (!coreAvailable(GetParam()))
      GTEST_SKIP() << "the " << coreName(GetParam()) << " core cannot run here: "
                   << chooseCore(coreName(GetParam())).failure.text;
  }
};

INSTANTIATE_TEST_SUITE_P(EveryCore, MergeCores, testing::ValuesIn(allCores()),
                         [](const testing::TestParamInfo<Core>& info) { return std::string(coreName(info.param)); });

TEST_P(MergeCores, GiveThePixelsOfThePlanes) {
  const Core core = GetParam();
  struct Shape {
    uint32_t columns, lines, first, count;
  };
  const Shape shapes[] = {{16, 400, 0, 400}, {16, 37, 5, 32}, {16, 48, 16, 16}, {5, 21, 0, 21}};
  std::mt19937 random(7);
  for (const Shape& shape : shapes) {
    std::vector<uint8_t> planes(4 * shape.columns * shape.lines);
    for (auto& b : planes) b = static_cast<uint8_t>(random());
    const uint32_t firstColumn = 3;
    PlaneStrip strip{planes.data(), firstColumn, shape.columns, shape.lines};
    // The eight spare bytes of a row must keep their fill too, which catches a core that writes
    // past the width.
    const std::size_t stride = 4 * shape.columns + 8;
    std::vector<uint8_t> expected(stride * shape.lines, 0xEE);
    for (uint32_t line = shape.first; line < shape.first + shape.count; ++line)
      for (uint32_t c = 0; c < shape.columns; ++c)
        for (uint32_t p = 0; p < 8; ++p) {
          uint32_t pixel = 0;
          for (uint32_t k = 0; k < 4; ++k)
            pixel |= ((planes[(4 * c + k) * shape.lines + line] >> (7 - p)) & 1u) << k;
          // The even pixel overwrites the whole byte, clearing the fill, and the odd one then
          // keeps that high nibble, so p has to run upwards.
          uint8_t& out = expected[(shape.lines - 1 - line) * stride + 4 * c + p / 2];
          out = (p & 1) ? static_cast<uint8_t>((out & 0xF0) | pixel) : static_cast<uint8_t>(pixel << 4);
        }
    std::vector<uint8_t> pixels(stride * shape.lines, 0xEE);
    mergeStripLines(strip, {pixels.data(), stride, shape.lines - 1, firstColumn}, shape.first, shape.count, core);
    EXPECT_EQ(pixels, expected) << shape.columns << " columns, lines " << shape.first << "+" << shape.count;
  }
}

}  // namespace
}  // namespace pell

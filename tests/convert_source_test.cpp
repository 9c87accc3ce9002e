#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pell/decode/convert_source.h"
#include "pell/decode/plane_merge.h"
#include "test_support.h"
#include "tqf16_bytes.h"

namespace pell {
namespace {

// A picture coded with one literal byte per line, each byte a function of its place.
std::vector<uint8_t> literalPicture(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  std::vector<uint8_t> codes;
  for (int c = x0; c < x1; ++c)
    for (int p = 0; p < 4; ++p)
      for (int y = y0; y < y1; ++y) codes.push_back(static_cast<uint8_t>(0x08 + (c * 7 + y * 3 + p * 5) % 248));
  std::vector<uint8_t> palette(48);
  for (int i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>(i % 16);
  return test::tqf16File(x0, y0, x1, y1, codes, palette);
}

// The printing conversion, with what it printed.
struct Conversion {
  ImageHeader header{};
  PixelBufferOwner owner;
  PixelBuffer* pixels = nullptr;
  std::string console;
  explicit Conversion(const std::vector<uint8_t>& file) {
    test::CapturedStdout out;
    owner.reset(convertSource(file.data(), static_cast<uint32_t>(file.size()), &header));
    pixels = owner.get();
    console = out.text();
  }
};

// The full-screen bitmap the same file merges into, for comparison.
struct FullScreen {
  ImageHeader header{};
  PixelBufferOwner owner;
  PixelBuffer* pixels = nullptr;
  explicit FullScreen(const std::vector<uint8_t>& file) {
    SourceKind kind;
    DecodedPlanesOwner planes(
        decodeSource(file.data(), static_cast<uint32_t>(file.size()), &kind, nullptr));
    owner.reset(mergePlanes(planes.get(), kind, &header));
    pixels = owner.get();
  }
};

TEST(ConvertSource, AFullScreenPictureIsTheWholeMergedBitmap) {
  auto file = literalPicture(0, 0, 80, 400);
  Conversion c(file);
  FullScreen full(file);
  ASSERT_NE(c.pixels, nullptr);
  EXPECT_EQ(c.console, "Top 0\r\nBtm 400\r\n");
  EXPECT_EQ(c.header.width(), 640u);
  EXPECT_EQ(c.header.height(), 400u);
  EXPECT_EQ(std::memcmp(c.pixels, full.pixels, 128000), 0);
  EXPECT_EQ(std::memcmp(c.header.palette(), full.header.palette(), 64), 0);
}

TEST(ConvertSource, CutsOutTheRectangleBottomUp) {
  auto file = literalPicture(10, 100, 20, 300);
  Conversion c(file);
  FullScreen full(file);
  ASSERT_NE(c.pixels, nullptr);
  EXPECT_EQ(c.console, "Top 100\r\nBtm 300\r\n");
  EXPECT_EQ(c.header.width(), 80u);
  EXPECT_EQ(c.header.height(), 200u);
  for (int ty = 0; ty < 200; ++ty)
    ASSERT_EQ(std::memcmp(c.pixels + ty * 40, full.pixels + (100 + ty) * 320 + 40, 40), 0) << ty;
  for (int i = 0; i < 256; ++i) {
    PaletteEntry e = c.header.paletteEntry(i);
    EXPECT_EQ(e.flags, 0) << i;
    if (i >= 16) {
      EXPECT_EQ(e.blue | e.green | e.red, 0) << i;
    }
  }
  PaletteEntry one = c.header.paletteEntry(1);  // file entry 1: blue 3, red 4, green 5
  EXPECT_EQ((std::vector<int>{one.blue, one.green, one.red}), (std::vector<int>{3 << 4, 5 << 4, 4 << 4}));
}

TEST(ConvertSource, HandlesTheSmallestPictures) {
  Conversion line(literalPicture(3, 7, 4, 8));
  ASSERT_NE(line.pixels, nullptr);
  EXPECT_EQ(line.header.width(), 8u);
  EXPECT_EQ(line.header.height(), 1u);
  EXPECT_EQ(line.console, "Top 392\r\nBtm 393\r\n");
}

TEST(ConvertSource, FailsCleanlyWhereverMemoryRunsOut) {
  auto file = literalPicture(2, 2, 6, 9);
  // Four blocks along the way: the picture, the band of lines it is merged through and the
  // crop's two contexts. The source decodes whatever memory is left, so its two lines are out.
  for (long grants = 0; grants < 4; ++grants) {
    setBlockGrantLimit(grants);
    Conversion c(file);
    setBlockGrantLimit(-1);
    EXPECT_EQ(c.pixels, nullptr) << grants;
    EXPECT_EQ(c.console, "Top 391\r\nBtm 398\r\n") << grants;
  }
  // A fifth, the decoder's work space, only spares the stack: refused, the picture is the same.
  Conversion whole(file);
  setBlockGrantLimit(4);
  Conversion c(file);
  setBlockGrantLimit(-1);
  ASSERT_NE(c.pixels, nullptr);
  EXPECT_EQ(std::memcmp(c.pixels, whole.pixels, whole.header.imageSize()), 0);
}

TEST(CropToRect, RefusesARectangleOutsideTheBitmap) {
  ImageHeader full{};
  PixelBufferOwner pixels(allocatePixelBuffer(&full, 640, 400, 4));
  const SourceRect bad[] = {{0, 400, 648, 0}, {8, 10, 8, 0}, {0, 401, 8, 0}, {-8, 10, 8, 0}, {0, 5, 8, 6}};
  for (const auto& r : bad) {
    ImageHeader target{};
    EXPECT_EQ(cropToRectQuietly(pixels.get(), &full, &r, &target), nullptr);
  }
}

// The quiet road gives the same picture and the rectangle, and prints nothing; the printing
// one adds exactly the two lines.
TEST(ConvertSourceQuietly, GivesThePictureAndTheRectangleSilently) {
  auto file = literalPicture(3, 9, 41, 200);
  test::CapturedStdout out;
  ImageHeader header{};
  SourceRect rect{};
  PixelBufferOwner quiet(
      convertSourceQuietly(file.data(), static_cast<uint32_t>(file.size()), &header, &rect));
  EXPECT_EQ(out.text(), "");
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(rect.left, 24);
  EXPECT_EQ(rect.right, 328);
  EXPECT_EQ(rect.rowBegin, 200);
  EXPECT_EQ(rect.rowEnd, 391);
  Conversion printed(file);
  EXPECT_EQ(printed.console, "Top 200\r\nBtm 391\r\n");
  ASSERT_EQ(header.imageSize(), printed.header.imageSize());
  EXPECT_EQ(std::memcmp(quiet.get(), printed.pixels, header.imageSize()), 0);
}

}  // namespace
}  // namespace pell

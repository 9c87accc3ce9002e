// Lines repeated to the old screen's proportions, pixel for pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pell/toolkit/screen_proportions.h"

namespace pell {
namespace {

struct Picture {
  ImageHeader header{};
  PixelBufferOwner pixels;
};

// Row `line` counted from the top; the buffer keeps the bottom row first.
const uint8_t* lineAt(const PixelBuffer* pixels, const ImageHeader& header, uint32_t line) {
  return pixels + uint64_t{header.height() - 1 - line} * rowStride(header);
}

TEST(AspectScale, HeightsAndSourceLines) {
  const struct {
    uint64_t height, stretched;
  } heights[] = {{0, 0}, {1, 2}, {2, 3}, {5, 6}, {6, 8}, {7, 9}, {400, 480}, {54612, 65535}};
  for (const auto& c : heights) EXPECT_EQ(stretchedHeightForAspect(c.height), c.stretched) << c.height;

  // Every source line appears once or twice, the last one included.
  for (uint64_t h : {1, 2, 3, 4, 7, 60, 399, 400}) {
    std::vector<int> shown(h, 0);
    for (uint64_t t = 0; t < stretchedHeightForAspect(h); ++t) ++shown.at(sourceLineForAspect(t));
    for (uint64_t s = 0; s < h; ++s) EXPECT_EQ(shown[s], s % 5 == 0 ? 2 : 1) << h << " " << s;
  }
}

// 5 x 7 pixels at 4 bits, each line its own pattern: lines 0 and 5 are shown twice.
TEST(AspectScale, RepeatsLinesPixelForPixel) {
  Picture in;
  in.pixels.reset(allocatePixelBuffer(&in.header, 5, 7, 4));
  ASSERT_NE(in.pixels, nullptr);
  for (uint32_t i = 0; i < 16; ++i)
    in.header.setPaletteEntry(i, {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0});
  for (uint32_t line = 0; line < 7; ++line) {
    auto* row = const_cast<uint8_t*>(lineAt(in.pixels.get(), in.header, line));
    for (uint32_t x = 0; x < 5; ++x)
      row[x / 2] |= static_cast<uint8_t>(((line * 2 + x) & 0xF) << (x % 2 ? 0 : 4));
  }

  Picture out;
  out.pixels.reset(stretchRowsForAspect(in.pixels.get(), &in.header, &out.header));
  ASSERT_NE(out.pixels, nullptr);
  EXPECT_EQ(out.header.width(), 5u);
  EXPECT_EQ(out.header.height(), 9u);
  EXPECT_EQ(out.header.bitsPerPixel(), 4u);
  EXPECT_EQ(out.header.imageSize(), 9u * 4);
  EXPECT_EQ(std::memcmp(out.header.palette(), in.header.palette(), 16 * 4), 0);

  const uint32_t expectedSource[9] = {0, 0, 1, 2, 3, 4, 5, 5, 6};
  for (uint32_t t = 0; t < 9; ++t) {
    const uint8_t* row = lineAt(out.pixels.get(), out.header, t);
    for (uint32_t x = 0; x < 5; ++x) {
      uint32_t pixel = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
      EXPECT_EQ(pixel, (expectedSource[t] * 2 + x) & 0xF) << "line " << t << " column " << x;
    }
    EXPECT_EQ(row[2] & 0x0F, 0) << "the pad nibble stays clear";
  }
}

TEST(AspectScale, AnyDepthAndInPlaceHeader) {
  // 24 bits, 3 pixels (9 bytes and 3 pad bytes per row), 2 lines; the header is reused.
  Picture pic;
  PixelBuffer* in = allocatePixelBuffer(&pic.header, 3, 2, 24);
  ASSERT_NE(in, nullptr);
  for (uint32_t i = 0; i < 9; ++i) {
    in[i] = static_cast<uint8_t>(0x10 + i);       // bottom line
    in[12 + i] = static_cast<uint8_t>(0x80 + i);  // top line
  }
  pic.pixels.reset(stretchRowsForAspect(in, &pic.header, &pic.header));
  freeBlock(in);
  ASSERT_NE(pic.pixels, nullptr);
  ASSERT_EQ(pic.header.height(), 3u);
  EXPECT_EQ(pic.header.imageSize(), 36u);
  const uint8_t top[3] = {0x80, 0x80, 0x10};  // lines 0, 0, 1 from the top
  for (uint32_t t = 0; t < 3; ++t)
    for (uint32_t i = 0; i < 9; ++i)
      EXPECT_EQ(lineAt(pic.pixels.get(), pic.header, t)[i], top[t] + i) << t << " " << i;
}

TEST(AspectScale, RefusesWhatPassesSixteenBits) {
  ImageHeader header, target;
  std::memset(header.bytes, 0, sizeof header.bytes);
  std::memset(target.bytes, 0xAB, sizeof target.bytes);
  header.setWidth(8);
  header.setHeight(54613);  // stretched to 65536 lines
  header.setBitsPerPixel(4);
  EXPECT_EQ(stretchRowsForAspect(nullptr, &header, &target), nullptr);
  EXPECT_EQ(target.bytes[0], 0xAB) << "the target header stays as it was";
}

}  // namespace
}  // namespace pell

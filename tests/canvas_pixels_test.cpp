// The page's drawing for canvases: the thumbnail is the rounded mean colour of each block,
// exactly as a pixel-by-pixel sum gives it, on sizes whose blocks start on odd columns, on
// every depth, and on blocks too large for the packed sums to hold at once.
#include "pell/web/canvas_pixels.h"

#include <gtest/gtest.h>

#include <vector>

#include "picture_fixture.h"

namespace pell::test {
namespace {

// The thumbnail the straightforward way: every pixel of every block through the palette.
std::vector<uint8_t> reducedByHand(const Picture& p, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t lines[2] = {y * p.height() / height, (y + 1) * p.height() / height};
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t columns[2] = {x * p.width() / width, (x + 1) * p.width() / width};
      uint64_t sums[3] = {}, covered = 0;
      for (uint32_t top = lines[0]; top < lines[1]; ++top)
        for (uint32_t column = columns[0]; column < columns[1]; ++column, ++covered) {
          const uint32_t rgb = colourAtTop(p, column, top);
          for (int c = 0; c < 3; ++c) sums[c] += rgb >> (16 - 8 * c) & 0xFF;
        }
      for (uint64_t sum : sums) out.push_back(static_cast<uint8_t>((sum + covered / 2) / covered));
      out.push_back(0xFF);
    }
  }
  return out;
}

TEST(CanvasPixels, ReducedPicturesAreTheMeansOfTheirBlocks) {
  struct Case {
    uint32_t fullWidth, fullHeight, width, height;
  };
  const Case cases[] = {
      {640, 400, 160, 100},  // the whole screen into the page's box
      {637, 399, 159, 99},   // blocks of 4 and 5 columns, starting on odd ones
      {37, 23, 11, 7},       {37, 23, 37, 23},  // odd sizes; the same size
      {37, 23, 1, 1},        {9, 5, 2, 3},      {101, 7, 33, 2},
      {640, 1, 160, 1},      {1, 400, 1, 100},  // one line; one column
      {8300, 5, 2, 1},  // a block of 4,150 x 5: its sums must be emptied every line
      {9000, 3, 1, 1},  // a block wider than the packed sums hold
  };
  for (uint32_t bits : {1u, 4u, 8u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << c.fullWidth << "x" << c.fullHeight
                                      << " to " << c.width << "x" << c.height);
      Picture p = makePicture(c.fullWidth, c.fullHeight, bits, Pattern::kNoise, c.width + bits);
      ASSERT_NE(p.pixels.get(), nullptr);
      std::vector<uint8_t> drawn;
      ASSERT_TRUE(drawReducedRgba(p.pixels.get(), p.header, c.width, c.height, drawn));
      EXPECT_EQ(drawn, reducedByHand(p, c.width, c.height));
    }
  }
}

TEST(CanvasPixels, ReducedPicturesOfLightColoursDoNotOverflow) {
  // Every pixel of the lightest colour fills each lane of the packed sums as far as it goes.
  Picture p = makePicture(8300, 5, 4, Pattern::kNoise);
  ASSERT_NE(p.pixels.get(), nullptr);
  for (uint32_t i = 0; i < 16; ++i) p.header.setPaletteEntry(i, {255, 255, 255, 0});
  std::vector<uint8_t> drawn;
  ASSERT_TRUE(drawReducedRgba(p.pixels.get(), p.header, 3, 1, drawn));
  EXPECT_EQ(drawn, (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
}

TEST(CanvasPixels, WholePicturesAreEveryPixelThroughThePalette) {
  for (uint32_t bits : {1u, 4u, 8u}) {
    Picture p = makePicture(13, 5, bits, Pattern::kNoise, bits);
    std::vector<uint8_t> drawn;
    ASSERT_TRUE(drawRgba(p.pixels.get(), p.header, drawn));
    EXPECT_EQ(drawn, reducedByHand(p, 13, 5)) << bits << " bits";
  }
}

TEST(CanvasPixels, RefusesWhatItCannotDraw) {
  Picture p = makePicture(20, 10, 4, Pattern::kNoise);
  Picture deep = makePicture(20, 10, 24, Pattern::kNoise);
  std::vector<uint8_t> drawn;
  EXPECT_FALSE(drawRgba(deep.pixels.get(), deep.header, drawn));
  EXPECT_FALSE(drawReducedRgba(deep.pixels.get(), deep.header, 10, 5, drawn));
  for (auto [width, height] : {std::pair{0u, 5u}, {10u, 0u}, {21u, 5u}, {10u, 11u}})
    EXPECT_FALSE(drawReducedRgba(p.pixels.get(), p.header, width, height, drawn)) << width << "x" << height;
}

}  // namespace
}  // namespace pell::test

// The colour steps: exact pictures stay exact, others come as close as 16 level colours let
// them, area-average scaling weighs every part of a pixel, and every step that runs out of
// memory says so and leaves nothing behind.
#include "pell/toolkit/colours/colours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "picture_fixture.h"

namespace pell {
namespace {

// A test's picture and the owner of its block.
struct OwnedRgb {
  RgbImage image;
  RgbImageOwner owner;
  explicit OwnedRgb(RgbImage i) : image(i), owner(i) {}
  OwnedRgb(uint32_t width, uint32_t height) : OwnedRgb(allocateRgbImage(width, height)) {}
  uint8_t* at(uint32_t x, uint32_t y) const { return image.pixels + 3 * (std::size_t{y} * image.width + x); }
};

// A smooth picture of many colours, like a photograph's sky and shading.
OwnedRgb smoothPicture(uint32_t width, uint32_t height) {
  OwnedRgb picture(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = picture.at(x, y);
      p[0] = static_cast<uint8_t>(255.0 * x / width);
      p[1] = static_cast<uint8_t>(127.5 + 127.5 * std::sin(y * 0.05 + x * 0.01));
      p[2] = static_cast<uint8_t>(255.0 * y / height);
    }
  return picture;
}

double psnr(const OwnedRgb& original, const LevelPalette& palette, const std::vector<uint8_t>& indexes,
            bool fullRange) {
  double squares = 0;
  const std::size_t pixels = std::size_t{original.image.width} * original.image.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    const LevelColour& c = palette.colours[indexes[i]];
    const uint8_t shown[3] = {levelValue(c.red, fullRange), levelValue(c.green, fullRange), levelValue(c.blue, fullRange)};
    for (int k = 0; k < 3; ++k) {
      const double d = double(original.image.pixels[3 * i + k]) - shown[k];
      squares += d * d;
    }
  }
  return 10 * std::log10(255.0 * 255.0 / (squares / (3.0 * pixels)));
}

TEST(Colours, PicturesOfSixteenLevelColoursStayExact) {
  for (bool fullRange : {false, true}) {
    const uint8_t step = fullRange ? 17 : 16;
    OwnedRgb picture(37, 5);
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 37; ++x) {
        uint8_t* p = picture.at(x, y);
        const uint32_t colour = (x * 7 + y) % 16;
        p[0] = static_cast<uint8_t>(step * colour), p[1] = static_cast<uint8_t>(step * (15 - colour)), p[2] = step * 3;
      }
    LevelPalette palette;
    std::vector<uint8_t> indexes(37 * 5);
    ASSERT_TRUE(findExactColours(picture.image, fullRange, &palette, indexes.data()));
    EXPECT_EQ(palette.count, 16u);
    EXPECT_EQ(psnr(picture, palette, indexes, fullRange), INFINITY);
    // Every dithering maps such a picture through a palette that holds its colours exactly.
    for (DitherMethod dither : {DitherMethod::kNone, DitherMethod::kFloydSteinberg, DitherMethod::kBayer}) {
      std::vector<uint8_t> mapped(37 * 5);
      ASSERT_TRUE(mapToPalette(picture.image, palette, fullRange, dither, mapped.data()));
      EXPECT_EQ(mapped, indexes);
    }
    // Off the scale, or a seventeenth colour: not exact.
    picture.at(3, 3)[1] = fullRange ? 16 : 17;
    EXPECT_FALSE(findExactColours(picture.image, fullRange, &palette, indexes.data()));
    picture.at(3, 3)[1] = step;
    picture.at(3, 3)[2] = step * 4;
    EXPECT_FALSE(findExactColours(picture.image, fullRange, &palette, indexes.data()));
  }
}

TEST(Colours, ChosenPalettesSitOnLevelsAndKeepTheirPictureClose) {
  OwnedRgb picture = smoothPicture(160, 100);
  for (bool fullRange : {false, true}) {
    LevelPalette palette;
    ASSERT_TRUE(choosePalette(picture.image, fullRange, &palette));
    EXPECT_EQ(palette.count, 16u);
    std::vector<uint8_t> plain(160 * 100), dithered(160 * 100), ordered(160 * 100);
    ASSERT_TRUE(mapToPalette(picture.image, palette, fullRange, DitherMethod::kNone, plain.data()));
    ASSERT_TRUE(mapToPalette(picture.image, palette, fullRange, DitherMethod::kFloydSteinberg, dithered.data()));
    ASSERT_TRUE(mapToPalette(picture.image, palette, fullRange, DitherMethod::kBayer, ordered.data()));
    // Sixteen colours for three smooth slopes: the plain mapping is the closest pixel by
    // pixel (ImageMagick's 16 colours, rounded to levels, give 20.9 dB on this picture);
    // dithering trades some of that for the average colour of every area.
    const double plainPsnr = psnr(picture, palette, plain, fullRange);
    EXPECT_GT(plainPsnr, 21.0);
    EXPECT_GT(psnr(picture, palette, dithered, fullRange), 18.0);
    EXPECT_GT(psnr(picture, palette, ordered, fullRange), 18.0);
    EXPECT_LE(psnr(picture, palette, dithered, fullRange), plainPsnr);
    EXPECT_NE(plain, dithered);
    // Averaged over an area, Floyd-Steinberg keeps the colour that plain mapping loses.
    auto areaError = [&](const std::vector<uint8_t>& indexes) {
      double error = 0;
      for (uint32_t y = 40; y < 56; ++y)
        for (uint32_t x = 60; x < 76; ++x)
          for (int k = 0; k < 3; ++k) {
            const LevelColour& c = palette.colours[indexes[y * 160 + x]];
            const uint8_t levels[3] = {c.red, c.green, c.blue};
            error += double(levelValue(levels[k], fullRange)) - picture.at(x, y)[k];
          }
      return std::fabs(error) / (16 * 16 * 3);
    };
    EXPECT_LT(areaError(dithered), areaError(plain) + 0.5);
    EXPECT_LT(areaError(dithered), 3.0);
  }
}

TEST(Colours, AreaAverageWeighsEveryPartOfAPixel) {
  OwnedRgb picture(3, 2);
  const uint8_t values[2][3] = {{0, 90, 180}, {30, 120, 210}};
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) picture.at(x, y)[0] = picture.at(x, y)[1] = picture.at(x, y)[2] = values[y][x];
  OwnedRgb halved(scaleByAreaAverage(picture.image, 2, 1));
  ASSERT_NE(halved.image.pixels, nullptr);
  // Left target pixel: all of column 0, half of column 1, over both lines.
  EXPECT_EQ(halved.at(0, 0)[0], std::lround((0 + 30 + 0.5 * (90 + 120)) / 3.0));
  EXPECT_EQ(halved.at(1, 0)[2], std::lround((180 + 210 + 0.5 * (90 + 120)) / 3.0));
  OwnedRgb same(scaleByAreaAverage(picture.image, 3, 2));
  EXPECT_EQ(std::memcmp(same.image.pixels, picture.image.pixels, 18), 0);
  EXPECT_EQ(scaleByAreaAverage(picture.image, 0, 1).pixels, nullptr);
}

TEST(Colours, ReadsEveryDepthAsColour) {
  for (uint32_t bits : {1u, 4u, 8u, 24u}) {
    test::Picture picture = test::makePicture(13, 7, bits, test::Pattern::kNoise, bits);
    OwnedRgb rgb(rgbImageOf(picture.pixels.get(), &picture.header));
    ASSERT_NE(rgb.image.pixels, nullptr) << bits;
    for (uint32_t y = 0; y < 7; ++y)
      for (uint32_t x = 0; x < 13; ++x) {
        const uint8_t* p = rgb.at(x, y);
        ASSERT_EQ(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2], test::colourAtTop(picture, x, y)) << bits;
      }
  }
}

TEST(Colours, NearestLevelRoundsAndStopsAtFifteen) {
  EXPECT_EQ(nearestLevel(0, false), 0);
  EXPECT_EQ(nearestLevel(7, false), 0);
  EXPECT_EQ(nearestLevel(8, false), 1);
  EXPECT_EQ(nearestLevel(255, false), 15);
  EXPECT_EQ(nearestLevel(8, true), 0);
  EXPECT_EQ(nearestLevel(9, true), 1);
  EXPECT_EQ(nearestLevel(255, true), 15);
}

TEST(Colours, PicturesOfNoSizeOrTooLargeGetNoBlock) {
  EXPECT_EQ(allocateRgbImage(0, 5).pixels, nullptr);
  EXPECT_EQ(allocateRgbImage(5, 0).pixels, nullptr);
  EXPECT_EQ(allocateRgbImage(65536, 65536).pixels, nullptr);
  RgbImageOwner owner(allocateRgbImage(2, 3));
  ASSERT_TRUE(owner);
  const RgbImage image = owner.release();
  EXPECT_FALSE(owner);
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 3u);
  EXPECT_EQ(freeBlock(image.pixels), 0u);
}

// Every block a step takes refused in turn: the step reports it, and (under the sanitizers)
// frees what it had taken.
TEST(Colours, EveryStepOutOfMemorySaysSo) {
  OwnedRgb picture = smoothPicture(40, 30);
  LevelPalette palette;
  ASSERT_TRUE(choosePalette(picture.image, false, &palette));
  std::vector<uint8_t> indexes(40 * 30);
  for (long grants = 0; grants < 3; ++grants) {
    SCOPED_TRACE(grants);
    setBlockGrantLimit(grants);
    LevelPalette chosen;
    const bool chose = choosePalette(picture.image, false, &chosen);
    setBlockGrantLimit(grants);
    const bool mapped = mapToPalette(picture.image, palette, false, DitherMethod::kFloydSteinberg, indexes.data());
    setBlockGrantLimit(grants);
    RgbImageOwner scaled(scaleByAreaAverage(picture.image, 20, 15));
    setBlockGrantLimit(-1);
    EXPECT_EQ(chose, grants >= 2);
    EXPECT_EQ(mapped, grants >= 1);
    EXPECT_EQ(static_cast<bool>(scaled), grants >= 2);
  }
}

}  // namespace
}  // namespace pell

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

bool entriesDistinct(const LevelPalette& palette) {
  for (uint32_t a = 0; a < palette.count; ++a)
    for (uint32_t b = a + 1; b < palette.count; ++b)
      if (std::memcmp(&palette.colours[a], &palette.colours[b], sizeof(LevelColour)) == 0) return false;
  return true;
}

// The pictures where entries used to land on one level colour: a grey ramp (its clusters'
// means rounding up in pairs), a picture nearly all one colour with a few rare ones, noise over
// every colour, and sixteen large areas with a seventeenth level colour in one pixel.
TEST(Colours, EveryEntryIsDistinctWhileThePictureHasMoreLevelColours) {
  struct Case {
    const char* name;
    void (*paint)(uint32_t x, uint32_t y, uint8_t* p);
  };
  const Case cases[] = {
      {"grey ramp", [](uint32_t x, uint32_t, uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>(x); }},
      {"white with rare strokes",
       [](uint32_t x, uint32_t y, uint8_t* p) {
         const bool stroke = (x * 7 + y * 3) % 41 == 0;
         p[0] = stroke ? static_cast<uint8_t>(x) : 255, p[1] = stroke ? static_cast<uint8_t>(y * 4) : 255;
         p[2] = stroke ? static_cast<uint8_t>(x ^ y) : 250;
       }},
      {"noise",
       [](uint32_t x, uint32_t y, uint8_t* p) {
         uint32_t v = (x * 2654435761u) ^ (y * 40503u + 12345u);
         v ^= v >> 13, v *= 0x5bd1e995u, v ^= v >> 15;
         p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v >> 16);
       }},
      {"sixteen areas and one odd pixel",
       [](uint32_t x, uint32_t y, uint8_t* p) {
         const uint32_t area = x / 16;
         p[0] = static_cast<uint8_t>(17 * area), p[1] = static_cast<uint8_t>(255 - 17 * area), p[2] = 119;
         if (x == 5 && y == 5) p[0] = p[1] = p[2] = 60;
       }},
  };
  for (const Case& c : cases) {
    OwnedRgb picture(256, 24);
    for (uint32_t y = 0; y < 24; ++y)
      for (uint32_t x = 0; x < 256; ++x) c.paint(x, y, picture.at(x, y));
    for (bool fullRange : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (fullRange ? ", full range" : ""));
      LevelPalette palette;
      ASSERT_TRUE(choosePalette(picture.image, fullRange, &palette));
      EXPECT_EQ(palette.count, 16u);
      EXPECT_TRUE(entriesDistinct(palette));
    }
  }
}

// A picture whose pixels round to at most 16 level colours gets exactly those, and plain
// mapping gives every pixel its own rounding, the closest any palette can come: a grey ramp
// has its 16 greys, the black-to-white ramp as close as rounding every grey.
TEST(Colours, PicturesOfFewLevelColoursGetEachPixelsRounding) {
  struct Case {
    const char* name;
    uint32_t levelColours;
    void (*paint)(uint32_t x, uint32_t y, int step, uint8_t* p);
  };
  const Case cases[] = {
      {"grey ramp", 16, [](uint32_t x, uint32_t, int, uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>(x); }},
      {"twelve colours off the levels, with grain", 12,
       [](uint32_t x, uint32_t y, int step, uint8_t* p) {
         const int colour = static_cast<int>((x / 20 + y / 8) % 12);
         const int grain = 2 + static_cast<int>((x * 5 + y * 3) % 7) - 3;  // within the level's reach
         p[0] = static_cast<uint8_t>(step * (colour + 2) + grain), p[1] = static_cast<uint8_t>(step * (13 - colour) + grain);
         p[2] = static_cast<uint8_t>(step * 4 + grain);
       }},
  };
  for (const Case& c : cases) {
    for (bool fullRange : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (fullRange ? ", full range" : ""));
      OwnedRgb picture(256, 24);
      for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 256; ++x) c.paint(x, y, fullRange ? 17 : 16, picture.at(x, y));
      LevelPalette palette;
      ASSERT_TRUE(choosePalette(picture.image, fullRange, &palette));
      EXPECT_EQ(palette.count, c.levelColours);
      EXPECT_TRUE(entriesDistinct(palette));
      std::vector<uint8_t> indexes(256 * 24);
      ASSERT_TRUE(mapToPalette(picture.image, palette, fullRange, DitherMethod::kNone, indexes.data()));
      // As far from the pixel as its rounding (a value half-way between two levels may take
      // either).
      auto off = [fullRange](uint8_t value, uint8_t level) { return std::abs(int(value) - levelValue(level, fullRange)); };
      for (uint32_t i = 0; i < 256 * 24; ++i) {
        const LevelColour& entry = palette.colours[indexes[i]];
        const uint8_t* p = picture.image.pixels + 3 * i;
        const uint8_t levels[3] = {entry.red, entry.green, entry.blue};
        for (int k = 0; k < 3; ++k) ASSERT_EQ(off(p[k], levels[k]), off(p[k], nearestLevel(p[k], fullRange))) << i;
      }
    }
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

// GIF pictures whose image covers only part of the screen: the rest takes the background
// colour, interlaced or not, and the image's place goes with the rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/standard_form.h"
#include "test_support.h"

namespace pell {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// A GIF with a 4-colour global table and one image at (left, top). Its LZW data sends a
// clear code before every index, so every code stays 3 bits wide and no table is built.
std::vector<uint8_t> partialGif(uint32_t screenWidth, uint32_t screenHeight, uint8_t background,
                                uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                                bool interlaced, const std::vector<uint8_t>& linesInStreamOrder) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  put16(out, screenWidth);
  put16(out, screenHeight);
  out.insert(out.end(), {0x81, background, 0});
  out.insert(out.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  out.push_back(0x2C);
  put16(out, left);
  put16(out, top);
  put16(out, width);
  put16(out, height);
  out.push_back(interlaced ? 0x40 : 0x00);
  out.push_back(2);  // minimum code size: clear 4, end 5
  std::vector<uint8_t> codes;
  uint32_t bits = 0, filled = 0;
  auto emit = [&](uint32_t code) {
    bits |= code << filled;
    filled += 3;
    while (filled >= 8) {
      codes.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      filled -= 8;
    }
  };
  for (uint8_t index : linesInStreamOrder) {
    emit(4);
    emit(index);
  }
  emit(5);
  if (filled > 0) codes.push_back(static_cast<uint8_t>(bits));
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    std::size_t n = std::min<std::size_t>(255, codes.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), codes.begin() + at, codes.begin() + at + n);
  }
  out.insert(out.end(), {0x00, 0x3B});
  return out;
}

TEST(GifRead, AnImageInsideALargerScreenSitsOnTheBackground) {
  // Image lines top to bottom: index (x + line) % 4; the interlaced stream sends lines 0, 2, 1.
  const uint32_t kLeft = 3, kTop = 2, kWidth = 4, kHeight = 3;
  auto indexOf = [](uint32_t x, uint32_t line) { return static_cast<uint8_t>((x + line) % 4); };
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
    std::vector<uint8_t> stream;
    for (uint32_t line : interlaced ? std::vector<uint32_t>{0, 2, 1} : std::vector<uint32_t>{0, 1, 2})
      for (uint32_t x = 0; x < kWidth; ++x) stream.push_back(indexOf(x, line));
    std::vector<uint8_t> file = partialGif(8, 6, 2, kLeft, kTop, kWidth, kHeight, interlaced, stream);
    ImageHeader header{};
    std::vector<uint8_t> rows;
    ASSERT_FALSE(gifProcedure().read(file.data(), file.size(), "p.gif", header.bytes, rows).failed());
    ASSERT_EQ(header.width(), 8u);
    ASSERT_EQ(header.height(), 6u);
    const std::size_t stride = rowStrideFor(8, 8);
    for (uint32_t y = 0; y < 6; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        bool inside = x >= kLeft && x < kLeft + kWidth && y >= kTop && y < kTop + kHeight;
        uint8_t expected = inside ? indexOf(x - kLeft, y - kTop) : 2;
        EXPECT_EQ(rows[(5 - y) * stride + x], expected) << x << "," << y;
      }
    }
    // The rows are the screen; the image's place on it goes with them.
    PicturePlace place{};
    ASSERT_TRUE(picturePlace(header, &place));
    EXPECT_EQ((std::vector<uint16_t>{place.screenWidth, place.screenHeight, place.left, place.top, place.width, place.height}),
              (std::vector<uint16_t>{8, 6, kLeft, kTop, kWidth, kHeight}));
  }
}

}  // namespace
}  // namespace pell

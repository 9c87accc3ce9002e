// The browser page's own PNG writer: what it writes reads back through Pillow (and so
// through zlib) as the same indexes and palette, for every kind of match and literal its
// deflate can emit, and it refuses what it cannot write.
#include "pell/web/indexed_png.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_fixture.h"
#include "test_support.h"

namespace pell::test {
namespace {

std::vector<uint8_t> writeOurs(const Picture& p) {
  std::vector<uint8_t> file;
  EXPECT_FALSE(writeIndexedPngWithFixedCodes(p.header.bytes, p.pixels.get(),
                                             p.header.height() * rowStride(p.header), nullptr, file)
                   .failed());
  return file;
}

void setIndexAtTop(Picture& p, uint32_t x, uint32_t top, uint32_t index) {
  uint8_t* row = p.row(top);
  switch (p.bits()) {
    case 1:
      row[x / 8] = static_cast<uint8_t>((row[x / 8] & ~(1 << (7 - x % 8))) | index << (7 - x % 8));
      break;
    case 4:
      row[x / 2] = static_cast<uint8_t>(x % 2 ? (row[x / 2] & 0xF0) | index
                                              : (row[x / 2] & 0x0F) | index << 4);
      break;
    default:
      row[x] = static_cast<uint8_t>(index);
  }
}

// Noise (literals of every value), one colour (runs of 258 at distance 1), stripes (short
// distances), and one noise row repeated down a wide picture (the longest distances).
enum class Content { kNoise, kFlat, kStripes, kFarRepeats };

Picture makeContent(uint32_t width, uint32_t height, uint32_t bits, Content content) {
  Picture p = makePicture(width, height, bits, Pattern::kNoise, width + height);
  if (content == Content::kNoise) return p;
  const uint32_t colours = 1u << bits;
  for (uint32_t top = 0; top < height; ++top) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t index = content == Content::kFlat ? colours - 1 : (x / 3) % colours;
      if (content == Content::kFarRepeats) index = indexAtTop(p, x, 0);
      setIndexAtTop(p, x, top, index);
    }
  }
  return p;
}

TEST(IndexedPng, ReadsBackAsTheSamePictureThroughPillow) {
  const struct {
    uint32_t width, height, bits;
    Content content;
  } cases[] = {
      {47, 33, 1, Content::kNoise},   {47, 33, 4, Content::kNoise},
      {47, 33, 8, Content::kNoise},   {1, 1, 4, Content::kNoise},
      {640, 400, 4, Content::kFlat},  {640, 400, 4, Content::kStripes},
      {333, 7, 8, Content::kStripes}, {30000, 4, 8, Content::kFarRepeats},
      {9, 300, 1, Content::kStripes},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                 std::to_string(c.bits) + " bits, content " + std::to_string(int(c.content)));
    Picture p = makeContent(c.width, c.height, c.bits, c.content);
    ASSERT_NE(p.pixels, nullptr);
    std::string path = dir.file("ours.png");
    writeBytes(path, writeOurs(p));
    ForeignImage theirs = readWithPillow(path);
    ASSERT_TRUE(theirs.ok) << theirs.error;
    ASSERT_EQ(theirs.mode, "P");
    ASSERT_EQ(theirs.width, int(c.width));
    ASSERT_EQ(theirs.height, int(c.height));
    for (uint32_t i = 0; i < (1u << c.bits); ++i) {
      PaletteEntry e = p.header.paletteEntry(i);
      ASSERT_EQ(theirs.palette[i], uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue) << i;
    }
    for (uint32_t top = 0; top < c.height; ++top)
      for (uint32_t x = 0; x < c.width; ++x)
        ASSERT_EQ(theirs.pixels[std::size_t{top} * c.width + x], indexAtTop(p, x, top))
            << x << "," << top;
  }
}

// A picture the page sees every day: the matches must find the runs, or every download
// would be as large as the raw rows.
TEST(IndexedPng, CompressesRunsAndRepeatedRows) {
  for (Content content : {Content::kFlat, Content::kStripes}) {
    Picture p = makeContent(640, 400, 4, content);
    EXPECT_LT(writeOurs(p).size(), 4000u) << int(content);  // 128400 bytes of rows
  }
}

TEST(IndexedPng, RefusesWhatItCannotWriteAndSaysWhy) {
  Picture deep = makePicture(5, 5, 24, Pattern::kNoise);
  Picture empty = makePicture(0, 5, 4, Pattern::kNoise);
  Picture fine = makePicture(5, 5, 4, Pattern::kNoise);
  const struct {
    const Picture* picture;
    std::size_t rowBytes;
    std::string text;
  } cases[] = {
      {&deep, 5 * rowStride(deep.header), "indexed PNG is written from 1-, 4- and 8-bit pictures"},
      {&empty, 0, "PNG has no empty picture"},
      {&fine, 5 * rowStride(fine.header) - 1, "the pixel data does not match the header"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file;
    Failure failure = writeIndexedPngWithFixedCodes(c.picture->header.bytes, c.picture->pixels.get(),
                                                    c.rowBytes, nullptr, file);
    EXPECT_EQ(failure.reason, FailureReason::kBadArgument) << c.text;
    EXPECT_EQ(failure.text, c.text);
  }
}

}  // namespace
}  // namespace pell::test

// The TQF16 test encoder, checked through the project's decoder and through the tests'
// independent oracle (support/tqf16_oracle.h, itself checked here against the conformance
// fixtures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "mini_json.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/memory.h"
#include "support/tqf16_encoder.h"
#include "support/tqf16_oracle.h"
#include "test_support.h"

namespace pell::testsupport {
namespace {

// The project's decoder, its block copied out; null when it refuses the file.
std::optional<std::vector<uint8_t>> projectRead(const std::vector<uint8_t>& file, SourceRect* rect = nullptr) {
  // The kind is checked before the null test, so even a refused file is expected to come back with
  // its kind set.
  SourceKind kind = 0;
  uint8_t* block = decodeSource(file.data(), static_cast<uint32_t>(file.size()), &kind, rect);
  EXPECT_EQ(kind, kDecodedSourceKind);
  if (!block) return std::nullopt;
  // The block belongs to this helper until freeBlock, so the bytes are copied out first. Callers
  // then hold a plain vector that can outlive it.
  std::vector<uint8_t> copy(block, block + kBlockBytes);
  freeBlock(block);
  return copy;
}

TEST(Tqf16Oracle, ReproducesConformanceFixtures) {
  for (const char* name : {"full_screen", "plane_copies_and_mask", "copy_left_at_column_0_line_0",
                           "runs_past_the_picture", "truncated", "rect_past_the_screen"}) {
    SCOPED_TRACE(name);
    const std::string base = test::dataPath(std::string("conformance/") + name);
    const std::vector<uint8_t> file = test::readBytes(base + ".tqf");
    const std::vector<uint8_t> jsonBytes = test::readBytes(base + ".json");
    ASSERT_FALSE(file.empty());
    const test::Json expected = test::Json::parse(std::string(jsonBytes.begin(), jsonBytes.end()));
    const auto result = referenceRead(file);
    // A non-zero expect_exit marks a fixture that the reader must refuse. Nothing else in its JSON
    // is looked at.
    if (expected["expect_exit"].number != 0) {
      EXPECT_FALSE(result);
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->streamEnd, static_cast<std::size_t>(expected["stream_end"].number));
    const test::Json& rect = expected["rect"];
    const long x0 = rect[0].number, y0 = rect[1].number, x1 = rect[2].number, y1 = rect[3].number;
    // The row count is settled before any row is indexed, so a rectangle that disagrees with the
    // rows stops the test here.
    ASSERT_EQ(expected["rows"].items.size(), static_cast<std::size_t>(y1 - y0));
    for (long y = y0; y < y1; ++y) {
      std::string row;
      // The rectangle counts columns in bytes of eight pixels, hence the factor 8. Each pixel
      // becomes one hex digit, so a whole line compares as a string.
      for (long x = 8 * x0; x < 8 * x1; ++x) row += "0123456789abcdef"[blockColour(result->block, x, y)];
      ASSERT_EQ(row, expected["rows"][y - y0].text) << "line " << y;
    }
    // A block entry holds green, red, blue, while the fixture lists blue, green, red. Levels move
    // to the high four bits for the comparison: 0x0C becomes 0xC0, and the mask keeps the result
    // within a byte.
    for (std::size_t i = 0; i < 16; ++i) {
      const test::Json& bgr = expected["palette_bgr"][i];
      EXPECT_EQ(bgr[0].number, (result->block[3 * i + 2] << 4) & 0xFF) << "blue " << i;
      EXPECT_EQ(bgr[1].number, (result->block[3 * i] << 4) & 0xFF) << "green " << i;
      EXPECT_EQ(bgr[2].number, (result->block[3 * i + 1] << 4) & 0xFF) << "red " << i;
    }
  }
}

// ---- pictures ---------------------------------------------------------------------

struct Rng {
  // The whole state is one integer, so a seed fixes the sequence and a failing picture or stream
  // can be produced again.
  uint64_t state;
  uint32_t next() {
    // This is the SplitMix64 step: the state advances by a fixed odd constant, then shifts and
    // multiplications mix a copy of it. The upper 32 bits are returned.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  // Gives 0 to n - 1. n must be positive, since 0 would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

void randomPalette(Tqf16Header& header, Rng& rng) {
  // Levels stay within four bits, 0 to 15.
  for (uint8_t& level : header.palette) level = static_cast<uint8_t>(rng.below(16));
}

// Only the palette and planes are drawn; the rectangle keeps the header's default until withRect
// replaces it. The cast keeps the low byte of each draw.
Tqf16Picture noisePicture(uint64_t seed) {
  Rng rng{seed};
  Tqf16Picture picture;
  randomPalette(picture.header, rng);
  for (auto& plane : picture.planes)
    for (uint8_t& b : plane) b = static_cast<uint8_t>(rng.next());
  return picture;
}

// Areas that suit each code: flat fills (runs), line-alternating fills (pairs), patterns
// that repeat every byte column (copies from the left), two-colour noise whose planes
// equal or mirror each other (plane copies, inverted ones), and full noise (literals).
Tqf16Picture structuredPicture(uint64_t seed) {
  Rng rng{seed};
  Tqf16Picture picture;
  randomPalette(picture.header, rng);
  std::vector<uint8_t> pixels(kScreenWidth * kScreenLines);
  for (int y = 0; y < kScreenLines; ++y) {
    // Every line draws two colours and repeats them every eight pixels: three of pattern[1], then
    // five of pattern[0]. Each byte column therefore equals the one to its left. Where only
    // pattern[1] has a plane's bit set, that plane's byte is 0xE0.
    const uint8_t pattern[2] = {static_cast<uint8_t>(rng.below(16)), static_cast<uint8_t>(rng.below(16))};
    for (int x = 0; x < kScreenWidth; ++x) pixels[y * kScreenWidth + x] = pattern[(x % 8) < 3];
  }
  // The two colours of a pair differ in at least two bits, which ties planes together whatever
  // pixels are drawn. With 0 and 3, planes 0 and 1 are equal. With 1 and 2 they are inverses. With
  // 5 and 10, plane 2 equals plane 0, and planes 1 and 3 are its inverse.
  static constexpr uint8_t kPairs[][2] = {{0, 3}, {1, 2}, {5, 10}, {6, 9}, {12, 15}, {4, 8}};
  for (int area = 0; area < 60; ++area) {
    // Separate declarators are evaluated in order, so the draws are the same on every compiler. x
    // + w can reach 726 and y + h 522, which is why the loops below stop at the screen edges.
    // Later areas paint over earlier ones.
    const int x = rng.below(600), y = rng.below(380), w = 8 + rng.below(120), h = 4 + rng.below(140);
    const int kind = rng.below(5);
    const uint8_t a = static_cast<uint8_t>(rng.below(16)), b = static_cast<uint8_t>(rng.below(16));
    const auto& pair = kPairs[rng.below(6)];
    for (int yy = y; yy < std::min(y + h, kScreenLines); ++yy)
      for (int xx = x; xx < std::min(x + w, kScreenWidth); ++xx) {
        uint8_t& px = pixels[yy * kScreenWidth + xx];
        // Cases 0, 1 and 4 use the area's fixed colours a and b, while 2 and 3 draw anew for each
        // pixel. The default is a checkerboard, whose full bytes alternate between 0xAA and 0x55
        // down a column in planes where a and b differ.
        switch (kind) {
          case 0: px = a; break;
          case 1: px = yy % 2 ? a : b; break;
          case 2: px = pair[rng.below(2)]; break;
          case 3: px = static_cast<uint8_t>(rng.below(16)); break;
          default: px = (xx + yy) % 2 ? a : b; break;
        }
      }
  }
  EXPECT_TRUE(setPlanesFromIndexes(picture, pixels));
  return picture;
}

// x0 and x1 count byte columns, y0 and y1 lines, and both ends are exclusive. The planes keep
// their data outside the rectangle, so expectDecodesTo can tell whether a reader wrote there.
Tqf16Picture withRect(Tqf16Picture picture, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  picture.header.x0 = x0, picture.header.y0 = y0, picture.header.x1 = x1, picture.header.y1 = y1;
  return picture;
}

// The reader's block holds the picture inside the rectangle, zero outside, and the
// palette reversed per entry.
void expectDecodesTo(const std::vector<uint8_t>& block, const Tqf16Picture& picture) {
  // The size must hold before the offsets below are used. A failed ASSERT leaves only this helper,
  // and the calling test carries on.
  ASSERT_EQ(block.size(), kBlockBytes);
  const Tqf16Header& h = picture.header;
  // The header keeps blue, red, green, and the block green, red, blue. For entry 0, header bytes
  // 0, 1, 2 are thus expected at block bytes 2, 1, 0.
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 3; ++j) ASSERT_EQ(block[3 * i + 2 - j], h.palette[3 * i + j]) << "palette " << i;
  for (unsigned k = 0; k < 4; ++k)
    for (unsigned y = 0; y < 400; ++y)
      for (unsigned c = 0; c < 80; ++c) {
        // Pixels outside the rectangle must be zero even where the source picture has data.
        const bool inside = c >= h.x0 && c < h.x1 && y >= h.y0 && y < h.y1;
        const uint8_t expected = inside ? picture.planes[k][y * 80 + c] : 0;
        ASSERT_EQ(block[blockOffset(k, y, c)], expected) << "plane " << k << " line " << y << " column " << c;
      }
  for (unsigned k = 0; k < 4; ++k)
    for (std::size_t at = 48 + k * kBlockPlaneStride + 32000; at < 48 + (k + 1) * kBlockPlaneStride; ++at)
      ASSERT_EQ(block[at], 0) << "past the last line of plane " << k;
}

// Both readers give the picture back; the reference one also says the stream was used up
// exactly, with no run past its column.
void expectCleanRoundTrip(const std::vector<uint8_t>& file, const Tqf16Picture& picture) {
  const auto reference = referenceRead(file);
  // The result is dereferenced below, so a refusal has to end the helper here.
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->streamEnd, file.size());
  EXPECT_EQ(reference->linesClipped, 0u);
  expectDecodesTo(reference->block, picture);
  const auto project = projectRead(file);
  ASSERT_TRUE(project);
  expectDecodesTo(*project, picture);
}

// ---- picture helpers --------------------------------------------------------------

TEST(Tqf16Picture, PixelsMapToPlaneBitsLeftmostInBit7) {
  Tqf16Picture picture;
  const uint8_t colours[8] = {1, 2, 4, 8, 0, 0, 0, 15};
  // Bit k of a colour goes to plane k. Plane 0 gets colour 1 at x = 0 and colour 15 at x = 7, so
  // its byte is 0x80 | 0x01 = 0x81.
  for (int x = 0; x < 8; ++x) setPixel(picture, x, 0, colours[x]);
  EXPECT_EQ(picture.planes[0][0], 0x81);
  EXPECT_EQ(picture.planes[1][0], 0x41);
  EXPECT_EQ(picture.planes[2][0], 0x21);
  EXPECT_EQ(picture.planes[3][0], 0x11);
  // The last pixel lies in byte 399 * 80 + 79 = 31999, bit 0. Colour 9 is binary 1001, so planes 0
  // and 3 receive it.
  setPixel(picture, 639, 399, 9);
  EXPECT_EQ(picture.planes[0][31999], 0x01);
  EXPECT_EQ(picture.planes[3][31999], 0x01);
  EXPECT_EQ(pixelAt(picture, 639, 399), 9);
  EXPECT_EQ(pixelAt(picture, 7, 0), 15);

  Rng rng{7};
  std::vector<uint8_t> indexes(kScreenWidth * kScreenLines);
  for (uint8_t& v : indexes) v = static_cast<uint8_t>(rng.below(16));
  ASSERT_TRUE(setPlanesFromIndexes(picture, indexes));
  EXPECT_EQ(indexesFromPlanes(picture), indexes);
  EXPECT_EQ(pixelAt(picture, 123, 45), indexes[45 * kScreenWidth + 123]);
  // An index list of the wrong length is refused instead of filling part of the picture.
  EXPECT_FALSE(setPlanesFromIndexes(picture, std::span(indexes).first(100)));
}

TEST(Tqf16Picture, HeaderBytesKeepFileOrder) {
  Tqf16Header header;
  // 0x1234 is far beyond the last line: the header bytes are written without a range check, and
  // the value shows that the low byte comes first.
  header.x0 = 10, header.y0 = 0x1234, header.x1 = 20, header.y1 = 300, header.fifthWord = 0xBEEF;
  setPaletteColour(header, 15, /*red*/ 1, /*green*/ 2, /*blue*/ 3);
  const std::vector<uint8_t> bytes = tqf16HeaderBytes(header);
  // Five 16-bit words make 10 bytes and sixteen palette entries of three bytes make 48. Colour 15
  // therefore starts at 10 + 45 = 55.
  ASSERT_EQ(bytes.size(), 58u);
  const std::vector<uint8_t> words(bytes.begin(), bytes.begin() + 10);
  EXPECT_EQ(words, (std::vector<uint8_t>{10, 0, 0x34, 0x12, 20, 0, 0x2C, 0x01, 0xEF, 0xBE}));
  EXPECT_EQ(bytes[55], 3);  // blue, red, green
  EXPECT_EQ(bytes[56], 1);
  EXPECT_EQ(bytes[57], 2);
}

// ---- code writer ------------------------------------------------------------------

TEST(Tqf16CodeWriter, WritesCodesAsAskedAndTheyDecode) {
  Tqf16CodeWriter w;
  // A count byte is one less than the lines or pairs it covers, so each plane here gets exactly
  // two lines. The inverted copy turns 0xAA into 0x55. The value 0x03 has to be escaped, as a
  // reader would otherwise take it for a plane copy.
  w.run(1, 0xAA).invertNext().copyPlane(0, 1).pairs(0, 0x0F, 0xF0).escaped(0x03).literal(0x09);
  EXPECT_EQ(w.stream(), (std::vector<uint8_t>{0x01, 0x01, 0xAA, 0x06, 0x03, 0x01, 0x02, 0x00, 0x0F, 0xF0,
                                              0x07, 0x03, 0x09}));
  Tqf16Header header;
  header.x0 = 0, header.y0 = 0, header.x1 = 1, header.y1 = 2;
  const auto result = referenceRead(assembleTqf16(header, w.stream()));
  ASSERT_TRUE(result);
  const uint8_t expected[4][2] = {{0xAA, 0xAA}, {0x55, 0x55}, {0x0F, 0xF0}, {0x03, 0x09}};
  for (unsigned k = 0; k < 4; ++k)
    for (unsigned y = 0; y < 2; ++y) EXPECT_EQ(result->block[blockOffset(k, y, 0)], expected[k][y]);

  Tqf16CodeWriter other;
  // literal() adds the 0x07 escape by itself for 0x00, while 0x08 is the first value that stands
  // for itself. Copying from plane 7 comes out as code 0x05, the same as plane 2, and raw()
  // appends its bytes unchanged.
  other.copyLeft(0xFF).literal(0x00).literal(0x08).copyPlane(2, 4).copyPlane(7, 0).raw({0x42, 0x43});
  EXPECT_EQ(other.stream(), (std::vector<uint8_t>{0x00, 0xFF, 0x07, 0x00, 0x08, 0x05, 0x04, 0x05, 0x00, 0x42, 0x43}));
}

// A 0x02 with count 0xFF covers 512 lines, more than any picture: it can only be a run
// past the end of its column, which a reader must stop at the picture's last line.
TEST(Tqf16CodeWriter, LongestPairsRunPassesAnyColumn) {
  Tqf16Header header;
  header.x0 = 5, header.y0 = 390, header.x1 = 6, header.y1 = 400;
  Tqf16CodeWriter w;
  w.pairs(0xFF, 0xAA, 0x55).run(9, 0x11).copyPlane(0, 0xFF).copyPlane(2, 9);
  const auto result = referenceRead(assembleTqf16(header, w.stream()));
  ASSERT_TRUE(result);
  // The column has 10 lines. The pairs cover 512, so 502 are clipped, and the copy with count 0xFF
  // covers 256, so 246 are. The other two codes fit exactly. A clipped run still ends its column,
  // and the next code starts the next plane.
  EXPECT_EQ(result->linesClipped, 502u + 246u);
  for (unsigned y = 390; y < 400; ++y) {
    EXPECT_EQ(result->block[blockOffset(0, y, 5)], y % 2 ? 0x55 : 0xAA);
    EXPECT_EQ(result->block[blockOffset(2, y, 5)], result->block[blockOffset(0, y, 5)]);
  }
}

// ---- encoder ----------------------------------------------------------------------

Tqf16EncodeOptions carryMask() {
  Tqf16EncodeOptions o;
  o.maskPlacement = InvertMaskPlacement::afterPreviousCopy;
  return o;
}
Tqf16EncodeOptions shortRuns() {
  Tqf16EncodeOptions o;
  // The limit applies to the count byte, so a run covers at most three lines.
  o.maxCount = 2;
  o.escapeEveryLiteral = true;
  return o;
}
Tqf16EncodeOptions literalsOnly() {
  Tqf16EncodeOptions o;
  // With the other codes switched off, each byte costs one byte of stream, or two when its value
  // is below 8 and needs the escape.
  o.useCopyLeft = o.useRuns = o.usePairs = o.usePlaneCopies = false;
  return o;
}
Tqf16EncodeOptions noInvertedCopies() {
  Tqf16EncodeOptions o;
  o.useInvertedCopies = false;
  return o;
}

TEST(Tqf16Encoder, RoundTripsThroughBothReaders) {
  struct Case {
    const char* name;
    Tqf16Picture picture;
    Tqf16EncodeOptions options;
  };
  const Case cases[] = {
      {"structured full screen", structuredPicture(1), {}},
      {"noise full screen", noisePicture(2), {}},
      {"structured full screen, mask carried", structuredPicture(3), carryMask()},
      {"structured full screen, short runs, all escaped", structuredPicture(4), shortRuns()},
      {"structured full screen, literals only", structuredPicture(5), literalsOnly()},
      {"structured, no inverted copies", withRect(structuredPicture(6), 11, 120, 17, 180), noInvertedCopies()},
      {"column 0 line 0", withRect(structuredPicture(7), 0, 0, 3, 5), {}},
      {"column 0 line 0, mask carried", withRect(structuredPicture(8), 0, 0, 9, 33), carryMask()},
      {"last column and line", withRect(structuredPicture(9), 74, 367, 80, 400), {}},
      {"one byte, one line", withRect(noisePicture(10), 40, 200, 41, 201), {}},
      {"one column, full height", withRect(structuredPicture(11), 33, 0, 34, 400), carryMask()},
      {"one line, full width", withRect(structuredPicture(12), 0, 399, 80, 400), {}},
      {"odd size noise", withRect(noisePicture(13), 3, 17, 9, 50), carryMask()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tqf16CodeCounts counts;
    const std::vector<uint8_t> file = encodeTqf16(c.picture, c.options, &counts);
    // Checks pixels and stream length first; the rectangle reported by the project's decoder is
    // compared separately below.
    expectCleanRoundTrip(file, c.picture);
    SourceRect rect{};
    ASSERT_TRUE(projectRead(file, &rect));
    const Tqf16Header& h = c.picture.header;
    // The decoder reports pixels across and counts rows from the bottom of the screen. The
    // rectangle 3, 17, 9, 50 gives left 24, right 72, rowEnd 400 - 17 = 383 and rowBegin 400 - 50
    // = 350.
    EXPECT_EQ((std::vector<int>{rect.left, rect.rowEnd, rect.right, rect.rowBegin}),
              (std::vector<int>{8 * h.x0, 400 - h.y0, 8 * h.x1, 400 - h.y1}));
    std::size_t codes = counts.literal;
    for (std::size_t n : counts.code) codes += n;
    // A code takes at least one byte, so the counts cannot add up to more than the stream behind
    // the 58 header bytes.
    EXPECT_LE(codes, file.size() - 58);
  }
}

TEST(Tqf16Encoder, DefaultCompressorUsesEveryCode) {
  Tqf16CodeCounts counts;
  const Tqf16Picture picture = structuredPicture(21);
  const std::vector<uint8_t> file = encodeTqf16(picture, {}, &counts);
  // Codes 0 to 7 are the whole set of special bytes. If a change to the picture or the compressor
  // leaves one unused, this test no longer exercises it and fails.
  for (int code = 0; code < 8; ++code) EXPECT_GT(counts.code[code], 0u) << "code " << code;
  EXPECT_GT(counts.literal, 0u);
  // Much shorter than the 128000 bytes of planes, and never longer than all literals.
  EXPECT_LT(file.size(), 128000u / 2);
  EXPECT_LT(file.size(), encodeTqf16(picture, literalsOnly()).size());
}

// One byte column, full height, at x0 > 0 so that nothing can be copied from the left:
// the stream for plane 0 shows the count bytes. Pairs of equal bytes beat two runs, so
// they are switched off where the runs' counts are the point.
TEST(Tqf16Encoder, RunCountsReachTheLongestCode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> column;  // 400 bytes of plane 0
    bool usePairs;
    uint8_t maxCount;
    std::vector<uint8_t> plane0Codes;
  };
  auto runs = [](std::initializer_list<std::pair<int, uint8_t>> parts) {
    std::vector<uint8_t> column;
    for (auto [n, v] : parts) column.insert(column.end(), n, v);
    return column;
  };
  std::vector<uint8_t> alternating(400);
  for (int y = 0; y < 400; ++y) alternating[y] = y % 2 ? 0x55 : 0xAA;
  // Count bytes are one less than the length: 256 gives 0xFF and 144 gives 0x8F. After a single
  // literal, 399 splits into 256 and 143, the latter as 0x8E. Capped at 0x7F, three runs of 128
  // leave 16, written 0x0F. As pairs, 400 lines are 200 pairs, 0xC7. In the last case two literals
  // leave 199 pairs, 0xC6.
  const Case cases[] = {
      {"256 then 144", runs({{256, 0xAA}, {144, 0x55}}), false, 0xFF, {0x01, 0xFF, 0xAA, 0x01, 0x8F, 0x55}},
      {"255 then 145", runs({{255, 0xAA}, {145, 0x55}}), false, 0xFF, {0x01, 0xFE, 0xAA, 0x01, 0x90, 0x55}},
      {"1 then 399", runs({{1, 0xAA}, {399, 0x55}}), false, 0xFF, {0xAA, 0x01, 0xFF, 0x55, 0x01, 0x8E, 0x55}},
      {"400 equal, count capped at 0x7F", runs({{400, 0x99}}), false, 0x7F,
       {0x01, 0x7F, 0x99, 0x01, 0x7F, 0x99, 0x01, 0x7F, 0x99, 0x01, 0x0F, 0x99}},
      {"400 alternating", alternating, true, 0xFF, {0x02, 0xC7, 0xAA, 0x55}},
      {"400 equal as pairs", runs({{400, 0x99}}), true, 0xFF, {0x02, 0xC7, 0x99, 0x99}},
      {"1 then 399 as pairs", runs({{1, 0xAA}, {399, 0x55}}), true, 0xFF, {0xAA, 0x55, 0x02, 0xC6, 0x55, 0x55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tqf16Picture picture = withRect(Tqf16Picture{}, 5, 0, 6, 400);
    for (int y = 0; y < 400; ++y) picture.planes[0][y * 80 + 5] = c.column[y];
    Tqf16EncodeOptions options;
    options.usePairs = c.usePairs;
    options.maxCount = c.maxCount;
    const std::vector<uint8_t> stream = encodeTqf16Stream(picture, options);
    ASSERT_GE(stream.size(), c.plane0Codes.size());
    // Only the opening codes are compared, because planes 1 to 3 of the same column follow in the
    // stream. The size check above keeps the range valid.
    EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + c.plane0Codes.size()), c.plane0Codes);
    expectCleanRoundTrip(assembleTqf16(picture.header, stream), picture);
  }
}

// On byte column 0, line 0 of plane 0, the byte before the target is the last palette byte
// of the decoded block: colour 15's blue level. Below line 0 it is the still-empty end of
// the line above.
TEST(Tqf16Encoder, CopyLeftAtColumn0Line0UsesThePaletteByte) {
  Tqf16Picture picture = withRect(Tqf16Picture{}, 0, 0, 2, 6);
  setPaletteColour(picture.header, 15, 0, 0, 0x0C);
  // The palette takes bytes 0 to 47 of the block, and colour 15's blue level is byte 3 * 15 + 2 =
  // 47, just before plane 0. Matching it lets one copy with count 5 cover all six lines: the first
  // takes 0x0C, the rest take zeros.
  picture.planes[0][0] = 0x0C;
  const std::vector<uint8_t> stream = encodeTqf16Stream(picture);
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(stream[0], 0x00);
  EXPECT_EQ(stream[1], 0x05);
  expectCleanRoundTrip(assembleTqf16(picture.header, stream), picture);
}

// Column 0 holds no plane copies; column 1 has plane 1 = NOT plane 0. Carried, the 0x06
// opens the stream and crosses column 0; otherwise it stands just before its copy.
TEST(Tqf16Encoder, InvertMaskPlacement) {
  Tqf16Picture picture = withRect(Tqf16Picture{}, 0, 10, 2, 18);
  for (unsigned y = 10; y < 18; ++y) {
    // Planes differ by multiples of 0x30, so no two are equal on a line. The sum of two is always
    // even and can never be 0xFF, so none is another's inverse either. That keeps plane copies out
    // of column 0.
    for (unsigned k = 0; k < 4; ++k) picture.planes[k][y * 80] = static_cast<uint8_t>(0x10 + 0x11 * y + 0x30 * k);
    picture.planes[0][y * 80 + 1] = static_cast<uint8_t>(0x9C + 7 * y);
    picture.planes[1][y * 80 + 1] = static_cast<uint8_t>(~picture.planes[0][y * 80 + 1]);
  }
  for (const auto placement : {InvertMaskPlacement::beforeCopy, InvertMaskPlacement::afterPreviousCopy}) {
    Tqf16EncodeOptions options;
    options.maskPlacement = placement;
    Tqf16CodeCounts counts;
    const std::vector<uint8_t> stream = encodeTqf16Stream(picture, options, &counts);
    EXPECT_EQ(counts.code[kCodeInvertNext], 1u);
    EXPECT_EQ(counts.code[kCodeCopyPlane0], 1u);
    // The search is for a byte value, not a decoded code. It works because none of the plane bytes
    // written before the copy is 0x06; new test values must keep to that.
    const std::size_t at = std::find(stream.begin(), stream.end(), kCodeInvertNext) - stream.begin();
    if (placement == InvertMaskPlacement::afterPreviousCopy) {
      EXPECT_EQ(at, 0u);
    } else {
      ASSERT_LT(at + 2, stream.size());
      EXPECT_EQ(stream[at + 1], kCodeCopyPlane0);
      EXPECT_EQ(stream[at + 2], 7);
    }
    expectCleanRoundTrip(assembleTqf16(picture.header, stream), picture);
  }
}

// Runs past the end line are dropped by both readers (the picture is unchanged); a cut
// stream is refused; bytes after the completing code are not read.
TEST(Tqf16Encoder, MalformedStreamsOnRequest) {
  const Tqf16Picture picture = withRect(structuredPicture(31), 20, 60, 26, 90);
  const Tqf16Picture bottom = withRect(structuredPicture(32), 70, 380, 72, 400);
  const std::vector<uint8_t> clean = encodeTqf16(picture);
  struct Overshoot {
    const Tqf16Picture& picture;
    unsigned lines;
    std::size_t planeColumns;
  };
  // The second passes the last screen line, with the longest count.
  for (const Overshoot& o : {Overshoot{picture, 3, 6 * 4}, Overshoot{bottom, 255, 2 * 4}}) {
    // Each plane column ends in a run that goes too far by this many lines. With 255, one line
    // inside the rectangle makes a run of 256, count byte 0xFF.
    Tqf16EncodeOptions options;
    options.overshootLines = o.lines;
    const std::vector<uint8_t> file = encodeTqf16(o.picture, options);
    const auto reference = referenceRead(file);
    ASSERT_TRUE(reference);
    // Every plane column adds its own excess: 3 * 24 = 72 clipped lines for the first picture and
    // 255 * 8 = 2040 for the second.
    EXPECT_EQ(reference->linesClipped, o.lines * o.planeColumns);
    expectDecodesTo(reference->block, o.picture);
    const auto project = projectRead(file);
    ASSERT_TRUE(project);
    expectDecodesTo(*project, o.picture);
  }

  Tqf16EncodeOptions cut;
  // The limit counts stream bytes without the header. Losing the last byte leaves the final code
  // missing or incomplete, so the readers run out of input before the last column is full.
  cut.truncateStreamTo = clean.size() - 58 - 1;
  const std::vector<uint8_t> truncated = encodeTqf16(picture, cut);
  EXPECT_EQ(truncated.size(), clean.size() - 1);
  EXPECT_FALSE(referenceRead(truncated));
  EXPECT_FALSE(projectRead(truncated));
  // Zero is a real limit, not a sign for no cut: only the 58 header bytes remain.
  cut.truncateStreamTo = 0;
  EXPECT_EQ(encodeTqf16(picture, cut).size(), 58u);

  Tqf16EncodeOptions trailing;
  trailing.trailingBytes = {0x01, 0x02, 0x03};
  const std::vector<uint8_t> longer = encodeTqf16(picture, trailing);
  ASSERT_EQ(longer.size(), clean.size() + 3);
  EXPECT_TRUE(std::equal(clean.begin(), clean.end(), longer.begin()));
  const auto reference = referenceRead(longer);
  ASSERT_TRUE(reference);
  // The reader stops after the code that fills the last column, so the end is where the clean file
  // ended, not at the end of the longer one.
  EXPECT_EQ(reference->streamEnd, clean.size());
  const auto project = projectRead(longer);
  ASSERT_TRUE(project);
  expectDecodesTo(*project, picture);
}

TEST(Tqf16Encoder, RefusesWhatItCannotEncodeButAssemblesAnyRectangle) {
  const uint16_t rects[][4] = {{78, 0, 82, 2}, {5, 5, 5, 10}, {5, 10, 6, 10}, {0, 0, 80, 401}, {9, 0, 8, 4}};
  for (const auto& r : rects) {
    const Tqf16Picture picture = withRect(Tqf16Picture{}, r[0], r[1], r[2], r[3]);
    EXPECT_TRUE(encodeTqf16(picture).empty());
    EXPECT_TRUE(encodeTqf16Stream(picture).empty());
    // assembleTqf16 joins header and stream without judging the rectangle, which makes it the way
    // to build files that the readers must refuse.
    const std::vector<uint8_t> file = assembleTqf16(picture.header, std::vector<uint8_t>(16, 0x08));
    EXPECT_EQ(file.size(), 58u + 16);
    EXPECT_FALSE(referenceRead(file));
    EXPECT_FALSE(projectRead(file));
  }
  Tqf16Picture shortPlane;
  // One byte short of 32000 is enough for the encoder to return nothing.
  shortPlane.planes[2].resize(31999);
  EXPECT_TRUE(encodeTqf16(shortPlane).empty());
}

// Streams of random codes (short counts, small rectangles, sometimes cut short) read the
// same through both readers, byte for byte, refusals included.
TEST(Tqf16Readers, AgreeOnRandomCodeStreams) {
  Rng rng{99};
  int refused = 0, clipped = 0;
  for (int round = 0; round < 300; ++round) {
    Tqf16Header header;
    header.x0 = static_cast<uint16_t>(rng.below(3) == 0 ? 0 : rng.below(78));
    header.x1 = static_cast<uint16_t>(header.x0 + 1 + rng.below(2));
    header.y0 = static_cast<uint16_t>(rng.below(3) == 0 ? 0 : rng.below(395));
    header.y1 = static_cast<uint16_t>(std::min(400, header.y0 + 1 + rng.below(5)));
    randomPalette(header, rng);
    Tqf16CodeWriter w;
    for (int codes = 4 + rng.below(40); codes > 0; --codes) {
      // Three counts in four are 0 to 2, which fit small columns. The rest span the whole byte and
      // mostly run past a column of at most five lines.
      const uint8_t count = static_cast<uint8_t>(rng.below(4) == 0 ? rng.next() : rng.below(3));
      const uint8_t a = static_cast<uint8_t>(rng.next()), b = static_cast<uint8_t>(rng.next());
      switch (rng.below(9)) {
        case 0: w.copyLeft(count); break;
        case 1: w.run(count, a); break;
        case 2: w.pairs(count, a, b); break;
        // Two of the nine cases go to plane copies and two to plain literals. The source may be
        // the target plane itself or a later one, so both readers must agree on reading the block
        // as it stands at that moment.
        case 3: case 4: w.copyPlane(static_cast<unsigned>(rng.below(3)), count); break;
        case 5: w.invertNext(); break;
        case 6: w.escaped(a); break;
        default: w.literal(a); break;
      }
    }
    const std::vector<uint8_t> file = assembleTqf16(header, w.stream());
    SCOPED_TRACE(round);
    const auto reference = referenceRead(file);
    const auto project = projectRead(file);
    // Refusals must match before either result is used. A round that both refuse counts as
    // agreement.
    ASSERT_EQ(reference.has_value(), project.has_value());
    if (!reference) {
      ++refused;
      continue;
    }
    // Whole blocks are compared, so the palette, the area outside the rectangle and the gaps
    // between planes must match too.
    ASSERT_TRUE(reference->block == *project);
    clipped += reference->linesClipped > 0;
  }
  // The mix holds clean streams, runs past the end and streams that end too early.
  EXPECT_GT(refused, 30);
  EXPECT_GT(clipped, 30);
  // At most 269 refusals in 300 rounds leave at least 31 in which blocks were really compared.
  EXPECT_LT(refused, 270);
}

TEST(Tqf16Samples, DecodeCleanly) {
  struct Sample {
    const char* name;
    uint16_t rect[4];
  };
  const Sample samples[] = {{"sunset.tqf", {0, 0, 80, 400}}, {"badge.tqf", {20, 80, 60, 320}}};
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t> file = test::readBytes(std::string(PELL_SOURCE_DIR) + "/samples/" + s.name);
    const auto reference = referenceRead(file);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->streamEnd, file.size());
    EXPECT_EQ(reference->linesClipped, 0u);
    const auto project = projectRead(file);
    ASSERT_TRUE(project);
    EXPECT_TRUE(reference->block == *project);
    // The first four header words are the rectangle, each stored low byte first.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(file[2 * i] | (file[2 * i + 1] << 8), s.rect[i]);
    std::array<bool, 16> used{};  // a picture, not a blank: every colour shows
    // Only pixels inside the rectangle count. The zeros around a smaller picture would otherwise
    // mark colour 0 as used.
    for (int y = s.rect[1]; y < s.rect[3]; ++y)
      for (int x = 8 * s.rect[0]; x < 8 * s.rect[2]; ++x) used[blockColour(reference->block, x, y)] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), true), 16);
  }
}

}  // namespace
}  // namespace pell::testsupport

// Pixel format utilities: colour replacement, expansion to 24 bits, spreading packed rows and
// the clipped, keyed, blended 24-bit copy.
#include "pell/toolkit/pixel_utils.h"

#include <gtest/gtest.h>

#include "bitmap_fixture.h"

namespace pell::test {
namespace {

// These tests call the pixel utilities directly on small bitmaps and compare headers and buffers
// byte by byte, so a stray write shows up as well as a wrong result. Expected values are worked
// out independently, by expectedBlit for the clipped copy and by hand for keys and blending.
// Coordinates passed to value and setValue count rows from the bottom. Tests of refused memory set
// the block grant limit to 0 for one call and lift it with -1 straight afterwards, because the
// limit is shared by the whole process.
bool sameHeader(const ImageHeader& a, const ImageHeader& b) {
  return std::memcmp(a.bytes, b.bytes, kImageHeaderLength) == 0;
}

// Copies the stored image size, pad bytes included, so later comparisons also notice writes
// between the rows.
std::vector<uint8_t> bufferBytes(const Bitmap& b) {
  return {b.pixels.get(), b.pixels.get() + b.header.imageSize()};
}

TEST(ReplaceColour, PaletteDepthsChangeOnlyTheNamedEntry) {
  // The colour is read as 0xRRGGBB and its top byte is dropped: 0xAB123456 must give blue 0x56,
  // green 0x34, red 0x12. The expected fourth byte is the 0x77 the entry already had.
  struct Case {
    uint16_t bits;
    uint32_t key, colour;
    PaletteEntry expected;
  } cases[] = {
      {4, 3, 0x0000FF00, {0, 255, 0, 0x77}},
      {8, 200, 0xAB123456, {0x56, 0x34, 0x12, 0x77}},
      {8, 255, 0x00FF0000, {0, 0, 255, 0x77}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, key " << c.key);
    Bitmap b(7, 3, c.bits);
    fillPattern(b);
    // Gives the entry a fourth byte that a plain overwrite with zero would lose.
    b.header.setPaletteEntry(c.key, {9, 9, 9, 0x77});
    // A copy of the whole header with one entry changed, so comparing it also proves that the
    // other entries and the size fields stayed as they were.
    ImageHeader expected = b.header;
    expected.setPaletteEntry(c.key, c.expected);
    std::vector<uint8_t> pixels = bufferBytes(b);
    EXPECT_EQ(replaceColour(b.pixels.get(), &b.header, c.key, c.colour), 0u);
    EXPECT_TRUE(sameHeader(b.header, expected));
    // At palette depths the change is made in the palette, and the indexes in the buffer must not
    // move.
    EXPECT_EQ(bufferBytes(b), pixels);
  }
}

TEST(ReplaceColour, TwentyFourBitsChangesOnlyExactGreyPixels) {
  Bitmap b(5, 2, 24);  // one pad byte per row
  // Key 0x80 repeated in the three channels; a pixel matches when all three bytes equal it.
  const uint32_t grey = 0x808080;
  b.setValue(0, 0, grey);
  b.setValue(1, 0, 0x818080);  // differs in the red byte only
  b.setValue(2, 0, 0x808081);  // differs in the blue byte only
  b.setValue(4, 1, grey);
  // Five pixels take 15 bytes, so byte 15 is the pad. It holds the key's own value, so a loop that
  // ran on past the pixels would find something that looks like part of a match.
  b.row(0)[15] = 0x80;  // pad bytes are never compared or written
  b.row(1)[15] = 0x80;
  ImageHeader header = b.header;
  // Only the key's low byte counts; the colour's top byte carries nothing.
  EXPECT_EQ(replaceColour(b.pixels.get(), &b.header, 0x4480, 0xFF123456), 0u);
  EXPECT_TRUE(sameHeader(b.header, header));
  EXPECT_EQ(b.value(0, 0), 0x123456u);
  EXPECT_EQ(b.row(0)[0], 0x56);  // blue from bits 0-7
  EXPECT_EQ(b.value(1, 0), 0x818080u);
  EXPECT_EQ(b.value(2, 0), 0x808081u);
  // This pixel was never set and is black, which is grey too, but not the grey level asked for.
  EXPECT_EQ(b.value(3, 0), 0u);
  EXPECT_EQ(b.value(4, 1), 0x123456u);
  EXPECT_EQ(b.row(0)[15], 0x80);
  EXPECT_EQ(b.row(1)[15], 0x80);
}

TEST(ReplaceColour, RefusesOtherDepthsAndKeysBeyondThePalette) {
  for (uint16_t bits : {1, 16, 32}) {
    Bitmap b(4, 2, bits);
    fillPattern(b);
    ImageHeader header = b.header;
    std::vector<uint8_t> pixels = bufferBytes(b);
    // Result 1 stands for a depth that is not handled, and neither header nor pixels may change.
    EXPECT_EQ(replaceColour(b.pixels.get(), &b.header, 0, 0xFFFFFF), 1u) << bits;
    EXPECT_TRUE(sameHeader(b.header, header));
    EXPECT_EQ(bufferBytes(b), pixels);
  }
  Bitmap b(4, 2, 8);
  ImageHeader header = b.header;
  // Result 2 stands for a key beyond the palette: at 8 bits the last valid key is 255.
  EXPECT_EQ(replaceColour(b.pixels.get(), &b.header, 256, 0xFFFFFF), 2u);
  EXPECT_TRUE(sameHeader(b.header, header));
}

TEST(ExpandTo24Bits, EveryPixelTakesItsPaletteColour) {
  // Odd widths end a 4-bit row in the middle of a byte. Output rows run from no padding (8 pixels,
  // 24 bytes) to three pad bytes (47 pixels, 141 bytes stored as 144).
  const struct {
    uint16_t width, height, bits;
  } cases[] = {{3, 2, 4}, {47, 33, 4}, {8, 1, 4}, {47, 33, 8}, {1, 1, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
    Bitmap source(c.width, c.height, c.bits);
    fillPattern(source);
    ImageHeader sourceHeader = source.header;
    std::vector<uint8_t> sourcePixels = bufferBytes(source);

    Bitmap expanded(0, 0, 8);
    expanded.header.setPaletteEntry(5, {1, 2, 3, 4});  // the new header's palette stays
    PaletteEntry kept = expanded.header.paletteEntry(5);
    // The function fills the new header and returns a new buffer; reset takes ownership of it, so
    // it is freed with the bitmap.
    expanded.pixels.reset(expandTo24Bits(source.pixels.get(), &source.header, &expanded.header));
    ASSERT_NE(expanded.pixels, nullptr);
    EXPECT_EQ(expanded.header.bitsPerPixel(), 24);
    EXPECT_EQ(expanded.width(), c.width);
    EXPECT_EQ(expanded.height(), c.height);
    // An entry has 4 bytes, so entry 5 starts at byte 20 of the palette.
    EXPECT_EQ(std::memcmp(&kept, expanded.header.palette() + 20, 4), 0);
    EXPECT_EQ(expanded.rgbTopFirst(), source.rgbTopFirst());
    // Bytes from here to the stride belong to no pixel and must be zero, so that equal pictures
    // give equal buffers.
    uint32_t rowBytes = 3u * c.width;
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t i = rowBytes; i < rowStride(expanded.header); ++i)
        EXPECT_EQ(expanded.row(y)[i], 0) << "pad of row " << y;
    EXPECT_TRUE(sameHeader(source.header, sourceHeader));
    EXPECT_EQ(bufferBytes(source), sourcePixels);
  }
}

TEST(ExpandTo24Bits, OddWidthTakesOnlyTheHighHalfOfTheLastByte) {
  Bitmap source(3, 1, 4);
  // Entry n holds blue n, green n + 16, red n + 32, so an output byte tells both the index and the
  // channel it came from.
  for (uint32_t i = 0; i < 16; ++i)
    source.header.setPaletteEntry(i, {static_cast<uint8_t>(i), static_cast<uint8_t>(i + 16),
                                      static_cast<uint8_t>(i + 32), 0});
  source.row(0)[0] = 0x12;
  source.row(0)[1] = 0x3F;  // the F lies beyond the picture
  ImageHeader out{};
  PixelBuffer* pixels = expandTo24Bits(source.pixels.get(), &source.header, &out);
  ASSERT_NE(pixels, nullptr);
  // The indexes 1, 2 and 3 give nine colour bytes, and three zero bytes fill the row up to 12. An
  // entry for index 15 would show as 15, 31, 47.
  const uint8_t expected[12] = {1, 17, 33, 2, 18, 34, 3, 19, 35, 0, 0, 0};
  EXPECT_EQ(std::memcmp(pixels, expected, 12), 0);
  EXPECT_EQ(out.imageSize(), 12u);
  // The pointer was never given to an owner, so it is released by hand.
  freeBlock(pixels);
}

TEST(ExpandTo24Bits, OtherDepthsGiveNull) {
  Bitmap deep(5, 2, 24);
  fillPattern(deep);
  ImageHeader out;
  // A fill that no real header has makes written and unwritten bytes easy to tell apart.
  std::memset(out.bytes, 0xCD, sizeof out.bytes);
  EXPECT_EQ(expandTo24Bits(deep.pixels.get(), &deep.header, &out), nullptr);
  // Null alone does not mean that the output header is untouched: for a 24-bit source it is
  // overwritten, while for the depths below it keeps its fill.
  EXPECT_TRUE(sameHeader(out, deep.header));  // copied whole

  for (uint16_t bits : {1, 16, 32}) {
    Bitmap b(5, 2, bits);
    ImageHeader untouched;
    std::memset(untouched.bytes, 0xCD, sizeof untouched.bytes);
    ImageHeader other = untouched;
    EXPECT_EQ(expandTo24Bits(b.pixels.get(), &b.header, &other), nullptr) << bits;
    EXPECT_TRUE(sameHeader(other, untouched)) << bits;
  }
}

TEST(ExpandTo24Bits, RefusedMemoryGivesNull) {
  Bitmap source(47, 33, 8);
  ImageHeader out{};
  // With no grants left the next allocation is refused, which stands in for a machine out of
  // memory.
  setBlockGrantLimit(0);
  PixelBuffer* pixels = expandTo24Bits(source.pixels.get(), &source.header, &out);
  setBlockGrantLimit(-1);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(out.width(), 47u);  // the size fields come first, as allocatePixelBuffer does
  // The image size was zero before the call and must not announce pixels that were never
  // allocated.
  EXPECT_EQ(out.imageSize(), 0u);
}

TEST(SpreadRows, PackedRowsMoveToTheirStrides) {
  // The cases mix rows with and without a gap: 6 pixels at 8 bits grow from 6 to 8 bytes and 5
  // pixels at 4 bits from 3 to 4, while 8 pixels at 4 bits already fill their 4 bytes.
  const struct {
    uint16_t width, height, bits;
  } cases[] = {{6, 3, 8},   {3, 4, 24}, {5, 5, 4},  {8, 2, 4},
               {47, 33, 8}, {21, 3, 1}, {3, 3, 16}, {1, 1, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
    Bitmap b(c.width, c.height, c.bits);
    // The packed length of a row, without padding; the stride below is where the next row must
    // start after the call.
    const std::size_t length = rowBytesFor(c.width, c.bits);
    const std::size_t stride = rowStride(b.header);
    for (std::size_t i = 0; i < length * c.height; ++i)
      b.pixels.get()[i] = static_cast<uint8_t>(i * 7 + i / length + 1);
    // spreadRows works inside the one buffer, so the packed rows have to be saved before the call
    // to compare with afterwards.
    std::vector<uint8_t> packed(b.pixels.get(), b.pixels.get() + length * c.height);
    ASSERT_EQ(spreadRows(b.pixels.get(), &b.header), 0u);
    // Only the row's own bytes are compared; what ends up in the gap between rows is not laid down
    // here.
    for (std::size_t r = 0; r < c.height; ++r)
      EXPECT_EQ(std::memcmp(b.pixels.get() + r * stride, &packed[r * length], length), 0) << "row " << r;
  }
}

TEST(SpreadRows, SixWideEightBitRowsStartAtZeroEightSixteen) {
  Bitmap b(6, 3, 8);
  // Packed rows hold 0x10 to 0x15, 0x20 to 0x25 and 0x30 to 0x35, so the high digit names the row
  // and the low digit the column.
  for (int i = 0; i < 18; ++i) b.pixels.get()[i] = static_cast<uint8_t>(0x10 * (i / 6 + 1) + i % 6);
  ASSERT_EQ(spreadRows(b.pixels.get(), &b.header), 0u);
  EXPECT_EQ(b.pixels.get()[0], 0x10);
  EXPECT_EQ(b.pixels.get()[8], 0x20);
  // Offset 13 is 8 + 5, the last byte of the second row; together with offset 8 it shows that the
  // row moved as a whole.
  EXPECT_EQ(b.pixels.get()[13], 0x25);
  EXPECT_EQ(b.pixels.get()[16], 0x30);
  EXPECT_EQ(b.pixels.get()[21], 0x35);
}

TEST(SpreadRows, NoRowsOrNoMemoryMoveNothing) {
  Bitmap empty(6, 0, 8);
  // A picture of height 0 is a success with nothing to do, not an error.
  EXPECT_EQ(spreadRows(empty.pixels.get(), &empty.header), 0u);

  Bitmap b(6, 3, 8);
  fillPattern(b);
  std::vector<uint8_t> before = bufferBytes(b);
  setBlockGrantLimit(0);
  // The result is kept and checked later, so that the limit is lifted before the checks allocate
  // memory of their own.
  uint32_t result = spreadRows(b.pixels.get(), &b.header);
  setBlockGrantLimit(-1);
  // Result 1 reports the refused memory, and the rows must then still be packed exactly as before.
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(bufferBytes(b), before);
}

// The copy worked out pixel by pixel: a target pixel inside the placed source takes the
// source pixel under it, every other one keeps its value.
std::vector<uint32_t> expectedBlit(const Bitmap& target, const Bitmap& source, int64_t x,
                                   int64_t y) {
  std::vector<uint32_t> out;
  for (uint32_t j = 0; j < target.height(); ++j)
    for (uint32_t i = 0; i < target.width(); ++i) {
      // The subtraction is done in 64 bits, so a placement at INT32_MIN cannot overflow. With x =
      // -2, target column 0 looks at source column 2.
      int64_t sx = i - x, sy = j - y;
      bool inside = sx >= 0 && sy >= 0 && sx < source.width() && sy < source.height();
      out.push_back(inside ? source.value(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy))
                           : target.value(i, j));
    }
  return out;
}

// Walks rows and columns in the same order as expectedBlit, so the two lists can be compared
// directly.
std::vector<uint32_t> allValues(const Bitmap& b) {
  std::vector<uint32_t> out;
  for (uint32_t j = 0; j < b.height(); ++j)
    for (uint32_t i = 0; i < b.width(); ++i) out.push_back(b.value(i, j));
  return out;
}

TEST(BlitImage24, ClipsOnEverySide) {
  const struct {
    uint16_t targetWidth, targetHeight, sourceWidth, sourceHeight;
    // The place of the source's lower left pixel in the target, with y counted upwards. The
    // INT32_MIN, INT32_MAX case is there for the arithmetic: adding the source height of 3 to that
    // y no longer fits in 32 bits.
    int32_t x, y;
  } cases[] = {
      {10, 10, 4, 3, -2, -1},  // lower left corner cut
      {10, 10, 4, 3, 3, 4},    // wholly inside
      {10, 10, 4, 3, 8, 9},    // right and top cut
      {10, 10, 4, 3, 10, 0},   // beyond the right edge
      {10, 10, 4, 3, 0, -3},   // below the bottom
      {10, 10, 4, 3, -4, 0},   // left of the left edge
      {10, 10, 4, 3, 0, 10},   // above the top
      {5, 3, 9, 7, -2, -3},    // larger than the target on every side
      {7, 5, 3, 3, INT32_MIN, INT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
    Bitmap target(c.targetWidth, c.targetHeight, 24);
    Bitmap source(c.sourceWidth, c.sourceHeight, 24);
    fillPattern(target);
    for (uint32_t j = 0; j < source.height(); ++j)
      for (uint32_t i = 0; i < source.width(); ++i)
        source.setValue(i, j, 0x010000 * (j + 1) + i + 1);
    // Worked out before the call, because the copy writes into the target and would destroy the
    // values that must survive outside the source.
    std::vector<uint32_t> expected = expectedBlit(target, source, c.x, c.y);
    std::vector<uint8_t> sourceBytes = bufferBytes(source);
    ASSERT_EQ(
        blitImage24(target.pixels.get(), &target.header, source.pixels.get(), &source.header, c.x, c.y, 0), 0u);
    EXPECT_EQ(allValues(target), expected);
    EXPECT_EQ(bufferBytes(source), sourceBytes);
  }
}

TEST(BlitImage24, APlacementPastTheLowerLeftCornerKeepsTheInnerRowsAndColumns) {
  Bitmap target(10, 10, 24), source(4, 3, 24);
  // Row and column are both counted from 1 inside the value, so 0x203 is source row 1, column 2,
  // and no source pixel equals the target's zero.
  for (uint32_t j = 0; j < 3; ++j)
    for (uint32_t i = 0; i < 4; ++i) source.setValue(i, j, 0x100 * (j + 1) + i + 1);
  ASSERT_EQ(blitImage24(target.pixels.get(), &target.header, source.pixels.get(), &source.header, -2, -1, 0),
            0u);
  EXPECT_EQ(target.value(0, 0), 0x203u);  // source row 1, column 2
  EXPECT_EQ(target.value(1, 1), 0x304u);  // source row 2, column 3
  // Of the 4 columns two are cut off and of the 3 rows one, so columns 0 and 1 and rows 0 and 1
  // are covered. This pixel and the next checked lie just outside that area.
  EXPECT_EQ(target.value(2, 0), 0u);
  EXPECT_EQ(target.value(0, 2), 0u);
}

// One source pixel drawn over a grey target pixel with a control word: what comes out.
uint32_t blitOnePixel(uint32_t targetRgb, uint32_t sourceRgb, uint32_t control) {
  Bitmap target(1, 1, 24), source(1, 1, 24);
  target.setValue(0, 0, targetRgb);
  source.setValue(0, 0, sourceRgb);
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(
      blitImage24(target.pixels.get(), &target.header, source.pixels.get(), &source.header, 0, 0, control), 0u);
  return target.value(0, 0);
}

TEST(BlitImage24, ColourKeyRangesAndBlend) {
  const uint32_t target = 0x404040;
  // The key test works per channel with the range held to 0 to 255, and a pixel is skipped when
  // all three channels lie inside. A skipped pixel leaves the target's 0x404040. With both flags
  // the key is compared with the source before blending: 0x223456 misses the key and gives 0x11 +
  // 0x20, 0x1A + 0x20, 0x2B + 0x20, that is 0x313A4B.
  const struct {
    uint32_t source, key, tolerance, flags;
    uint32_t expected;
  } cases[] = {
      {0x123456, 0x123456, 0, kBlitColourKey, target},     // exact key skipped
      {0x123457, 0x123456, 0, kBlitColourKey, 0x123457},   // one off in blue: drawn
      {0x133456, 0x123456, 0, kBlitColourKey, 0x133456},   // one off in red: drawn
      {0x123456, 0x123456, 0, 0, 0x123456},                // key off: drawn
      {0xE6E6E6, 0xFAFAFA, 20, kBlitColourKey, target},    // 250 +- 20 reaches down to 230
      {0xFFFFFF, 0xFAFAFA, 20, kBlitColourKey, target},    // ... and up to 255
      {0xE6E6E5, 0xFAFAFA, 20, kBlitColourKey, 0xE6E6E5},  // 229 in one byte: drawn
      {0x00001E, 0x0A0A0A, 20, kBlitColourKey, target},    // 10 +- 20 gives 0 to 30
      {0x00001F, 0x0A0A0A, 20, kBlitColourKey, 0x00001F},  // 31: drawn
      {0x3F0000, 0x000000, 63, kBlitColourKey, target},    // widest tolerance
      {0x400000, 0x000000, 63, kBlitColourKey, 0x400000},
      {0xFFFFFF, 0, 0, kBlitBlend, 0x9F9F9F},  // 0x40/2 + 0xFF/2 = 32 + 127
      {0x653301, 0, 0, kBlitBlend, 0x523920},  // halves truncated per byte
      {0x123456, 0x123456, 0, kBlitBlend | kBlitColourKey, target},
      {0x223456, 0x123456, 0, kBlitBlend | kBlitColourKey, 0x313A4B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "source " << c.source << " key " << c.key
                                    << " tolerance " << std::dec << c.tolerance);
    // Key, tolerance and flags travel in the single control word that makeBlitControl builds; a
    // control of 0, as in the clipping tests, means a plain copy.
    EXPECT_EQ(blitOnePixel(target, c.source, makeBlitControl(c.key, c.tolerance, c.flags)),
              c.expected);
  }
  // Both halves are cut down before they are added, so white blended over white comes out at 254
  // and not 255.
  EXPECT_EQ(blitOnePixel(0xFFFFFF, 0xFFFFFF, kBlitBlend), 0xFEFEFEu);  // 127 + 127
}

TEST(BlitImage24, WrongDepthsAreRefusedTargetFirst) {
  // Result 1 names the target's depth and 2 the source's. The 8 and 8 case has both wrong and must
  // give 1, which fixes the order of the two checks.
  const struct {
    uint16_t targetBits, sourceBits;
    uint32_t expected;
  } cases[] = {{8, 8, 1}, {24, 8, 2}, {8, 24, 1}, {32, 24, 1}, {24, 4, 2}};
  for (const auto& c : cases) {
    Bitmap target(4, 4, c.targetBits), source(2, 2, c.sourceBits);
    fillPattern(target);
    fillPattern(source);
    std::vector<uint8_t> before = bufferBytes(target);
    EXPECT_EQ(blitImage24(target.pixels.get(), &target.header, source.pixels.get(), &source.header, 0, 0, 0),
              c.expected);
    // A refusal has to come before the first write, so the target must still match byte for byte.
    EXPECT_EQ(bufferBytes(target), before);
  }
}

}  // namespace
}  // namespace pell::test

/*
 * Checks how a pixel buffer and its header are laid out, and how pixels are read and written
 * through a context made over them. allocatePixelBuffer fills the header and returns a block that
 * the caller frees; createPixelContext then needs both, so the buffer comes first. The allocation
 * tests make these calls by hand, while most context tests go through a small owning struct. The
 * block grant limit outlives a single call, so each test that sets it to 0 puts back -1 before it
 * goes on.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pell/toolkit/image_header.h"
#include "pell/toolkit/pixel_context.h"

namespace pell {
namespace {

TEST(AllocatePixelBuffer, LaysRowsOutByTheRowRule) {
  struct Case {
    uint16_t width, height, bits;
    uint32_t pad, stride;
  } cases[] = {
      {640, 400, 4, 0, 320}, {5, 2, 24, 1, 16}, {3, 2, 8, 1, 4}, {5, 2, 4, 1, 4},
      {8, 2, 4, 0, 4},       {1, 1, 1, 3, 4},   {0, 7, 24, 0, 0}, {7, 0, 8, 1, 8},
  };
  // The stride is the row's bits rounded up to bytes, then to a multiple of 4. Width 5 at 24 bits
  // takes 15 bytes, so pad 1 and stride 16; width 1 at 1 bit takes 1 byte, so pad 3 and stride 4.
  for (const auto& c : cases) {
    ImageHeader header{};
    PixelBuffer* pixels = allocatePixelBuffer(&header, c.width, c.height, c.bits);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(rowPad(&header), c.pad) << c.width << "x" << c.bits;
    EXPECT_EQ(rowStride(header), c.stride) << c.width << "x" << c.bits;
    EXPECT_EQ(header.imageSize(), c.stride * c.height);
    EXPECT_EQ(header.headerLength(), 1116u);
    EXPECT_EQ(header.contentType(), 4u);
    EXPECT_EQ(header.mediaType(), 1u);
    EXPECT_EQ(header.infoLength(), 64u);
    EXPECT_EQ(header.planes(), 1);
    // Reads 64 bytes beyond the image size, so the block must be at least that much longer and
    // zeroed there too. An image of no bytes still gets a block.
    EXPECT_TRUE(std::all_of(pixels, pixels + header.imageSize() + 64, [](uint8_t b) { return b == 0; }));
    freeBlock(pixels);
  }
}

TEST(AllocatePixelBuffer, KeepsPaletteAndPrefixAndClearsTheRest) {
  ImageHeader header{};
  // A non-zero fill tells bytes that were cleared from bytes that were left alone.
  std::fill(header.bytes, header.bytes + kImageHeaderLength, 0xEE);
  PixelBuffer* pixels = allocatePixelBuffer(&header, static_cast<uint16_t>(70000), 2, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(header.width(), 4464u);  // the low 16 bits of 70000
  EXPECT_EQ(header.compression(), 0u);
  EXPECT_TRUE(std::all_of(header.bytes + 52, header.bytes + 92, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(header.bytes + 12, header.bytes + 28, [](uint8_t b) { return b == 0xEE; }));
  EXPECT_TRUE(std::all_of(header.palette(), header.palette() + 1024, [](uint8_t b) { return b == 0xEE; }));
  freeBlock(pixels);
}

TEST(AllocatePixelBuffer, ARefusedBlockLeavesOnlyTheSizeFields) {
  ImageHeader header{};
  // A marker value: finding 1234 again after the refusal shows that the image size is not written
  // until the block is granted.
  header.setImageSize(1234);
  setBlockGrantLimit(0);
  EXPECT_EQ(allocatePixelBuffer(&header, 10, 20, 8), nullptr);
  // Lifted before the last call, so that its null comes from the size and not from the grant
  // limit.
  setBlockGrantLimit(-1);
  EXPECT_EQ(header.width(), 10u);
  EXPECT_EQ(header.height(), 20u);
  EXPECT_EQ(header.planes(), 1);
  EXPECT_EQ(header.bitsPerPixel(), 8);
  EXPECT_EQ(header.imageSize(), 1234u);
  EXPECT_EQ(header.headerLength(), 0u);
  // Sizes past the limit are refused before anything is reserved.
  EXPECT_EQ(allocatePixelBuffer(&header, 65535, 65535, 24), nullptr);
}

struct Bitmap {
  ImageHeader header{};
  PixelBuffer* pixels;
  PixelContext* context;
  Bitmap(uint16_t w, uint16_t h, uint16_t bits)
      : pixels(allocatePixelBuffer(&header, w, h, bits)), context(createPixelContext(pixels, &header)) {}
  // The context goes first because it was made over the buffer. Releasing it does not free the
  // pixels, so they need their own freeBlock.
  ~Bitmap() {
    releasePixelContext(context);
    freeBlock(pixels);
  }
};

TEST(PixelContext, StartsWithTheCreationValues) {
  Bitmap b(640, 400, 4);
  PixelContext* c = b.context;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->contextSize, 80u);
  EXPECT_EQ(c->padBytes, 0);
  EXPECT_EQ(c->rowStride, 320u);
  EXPECT_EQ(c->penX, 0);
  EXPECT_EQ(c->penY, 0);
  EXPECT_EQ(c->colour[0] | c->colour[1] | c->colour[2], 0);
  EXPECT_EQ(c->iterationLimit, 60);
  EXPECT_EQ(c->fractalMode, 1);
  // Compared exactly, without a tolerance: the fields must hold the same doubles as these
  // literals.
  EXPECT_EQ((std::vector<double>{c->reMin, c->reMax, c->imMin, c->imMax, c->juliaRe, c->juliaIm}),
            (std::vector<double>{-0.3, 0.3, -0.3, 0.3, -0.64, -0.405}));
  // The pen takes a negative position as it is, without clipping to the bitmap.
  setPen(c, {12, -3});
  EXPECT_EQ(c->penX, 12);
  EXPECT_EQ(c->penY, -3);

  Bitmap wide(5, 2, 24);
  EXPECT_EQ(wide.context->padBytes, 1);
  EXPECT_EQ(wide.context->rowStride, 16u);
  // One row of 16 bytes plus one pixel of 3 bytes gives 19; row 0 is at the start of the buffer.
  EXPECT_EQ(pixelAddress(wide.context, 24, {1, 1}) - wide.pixels, 19);
}

TEST(PixelContext, RefusesMissingPartsAndReleasesOnlyItsRecord) {
  ImageHeader header{};
  PixelBuffer* pixels = allocatePixelBuffer(&header, 2, 2, 8);
  EXPECT_EQ(createPixelContext(pixels, nullptr), nullptr);
  EXPECT_EQ(createPixelContext(nullptr, &header), nullptr);
  // The context record is itself a block, so a refused grant gives null. The pixels still belong
  // to the caller, who frees them below.
  setBlockGrantLimit(0);
  EXPECT_EQ(createPixelContext(pixels, &header), nullptr);
  setBlockGrantLimit(-1);
  EXPECT_EQ(releasePixelContext(nullptr), 1u);
  freeBlock(pixels);
}

TEST(PixelContext, ReadsAndWritesEveryDepth) {
  {
    Bitmap b(2, 1, 4);
    b.pixels[0] = 0xAB;
    // At 4 bits the even x is the high half of the byte. Only the low half of colour 0x3C is used,
    // and the neighbour stays: 0xAB becomes 0xCB at x = 0 and 0xAC at x = 1.
    EXPECT_EQ(getPixel(b.context, {0, 0}), 0xAu);
    EXPECT_EQ(getPixel(b.context, {1, 0}), 0xBu);
    setColour(b.context, 0x3C);
    putPixel(b.context, {0, 0});
    EXPECT_EQ(b.pixels[0], 0xCB);
    b.pixels[0] = 0xAB;
    putPixel(b.context, {1, 0});
    EXPECT_EQ(b.pixels[0], 0xAC);
  }
  {
    Bitmap b(1, 1, 8);
    setColour(b.context, 0xFFEE12);
    EXPECT_EQ(putPixel(b.context, {0, 0}), 0u);
    EXPECT_EQ(b.pixels[0], 0x12);
    // This is row padding, since one 8-bit pixel has a stride of 4; a write wider than a byte
    // would show here.
    EXPECT_EQ(b.pixels[1], 0x00);
  }
  {
    Bitmap b(2, 1, 16);
    setColour(b.context, 0x1234);
    putPixel(b.context, {1, 0});
    // Pixel 1 starts at byte 2, and the high byte is stored first.
    EXPECT_EQ(b.pixels[2], 0x12);
    EXPECT_EQ(b.pixels[3], 0x34);
    EXPECT_EQ(getPixel(b.context, {1, 0}), 0x1234u);
  }
  {
    Bitmap b(1, 1, 24);
    b.pixels[0] = 0x10;
    b.pixels[1] = 0x20;
    b.pixels[2] = 0x30;
    uint32_t v = getPixel(b.context, {0, 0});
    EXPECT_EQ(v, 0x102030u);
    b.pixels[0] = b.pixels[1] = b.pixels[2] = 0;
    setColour(b.context, v);
    putPixel(b.context, {0, 0});
    EXPECT_EQ((std::vector<uint8_t>(b.pixels, b.pixels + 3)), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
  }
  {
    Bitmap b(1, 1, 32);
    setColour(b.context, 0x77AABBCC);
    putPixel(b.context, {0, 0});
    // The colour keeps three bytes, so the 0x77 on top is lost: the first stored byte is 0 and the
    // pixel reads back without it.
    EXPECT_EQ((std::vector<uint8_t>(b.pixels, b.pixels + 4)), (std::vector<uint8_t>{0x00, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(getPixel(b.context, {0, 0}), 0x00AABBCCu);
  }
  {
    Bitmap b(8, 1, 1);
    b.pixels[0] = 0x5A;
    setColour(b.context, 1);
    // A depth of 1 bit is refused: putPixel returns 1 and changes nothing. getPixel gives 0 even
    // though the bit for x = 1 in 0x5A is set.
    EXPECT_EQ(putPixel(b.context, {0, 0}), 1u);
    EXPECT_EQ(b.pixels[0], 0x5A);
    EXPECT_EQ(getPixel(b.context, {1, 0}), 0u);
  }
}

}  // namespace
}  // namespace pell

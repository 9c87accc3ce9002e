// PNG through libpng: our files read back exactly by Pillow and by readImageFile, other
// programs' files read by us as Pillow reads them, and damaged or hostile files refused cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pell/platform/le_bytes.h"
#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/png_proc.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/image_write.h"
#include "png_chunks.h"
#include "test_support.h"

namespace pell::test {
namespace {

// Draws pictures by formula, writes them as PNG, and compares what Pillow and our own reader make
// of the files, pixel by pixel. valueAt is the reference: setPixel stores its values in the
// bottom-up rows and pixelAt fetches them back by coordinates counted from the top, so tests never
// compare raw rows or their padding. paletteRgb turns indices into colours where two readers may
// number them differently. Files from Pillow and other programs go the other way, with Pillow's
// reading as the expected answer. The refusal tests patch bytes of a good file at fixed PNG
// offsets and check the exact FailureReason.
struct Picture {
  ImageHeader header{};
  PixelBufferOwner pixels;
};

// The x * y term makes the step between neighbours change from row to row, so shifted or swapped
// rows show up. At (3, 2) v is 21 + 26 + 6 = 53: index 5 at 4 bits, and 0x35A009 at 24 bits, where
// the multiplier gives the three channels different values.
uint32_t valueAt(uint32_t x, uint32_t y, uint32_t bits) {
  uint32_t v = x * 7 + y * 13 + x * y;
  return bits == 24 ? (v * 0x010305u) & 0xFFFFFF : v % (1u << bits);
}

// The pixel at (x, y) counted from the top: an index, or 0xRRGGBB at 24 bits.
uint32_t pixelAt(const uint8_t* rows, const ImageHeader& h, uint32_t x, uint32_t y) {
  // Rows are stored bottom-up, so y = 0 in a picture 33 high is stored row 32. y must be below the
  // height, or the unsigned subtraction wraps.
  const uint8_t* row = rows + uint64_t{h.height() - 1 - y} * rowStride(h);
  switch (h.bitsPerPixel()) {
    // The leftmost pixel sits in the highest bit, and at 4 bits in the high half of the byte: x =
    // 0 shifts by 7 here and by 4 in the next case.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    case 8: return row[x];
    // Stored bytes run blue, green, red, so the third byte becomes the top of 0xRRGGBB.
    default: return uint32_t{row[3 * x + 2]} << 16 | row[3 * x + 1] << 8 | row[3 * x];
  }
}

// The inverse of pixelAt; both must change together if the row layout does.
void setPixel(uint8_t* rows, const ImageHeader& h, uint32_t x, uint32_t y, uint32_t v) {
  uint8_t* row = rows + uint64_t{h.height() - 1 - y} * rowStride(h);
  switch (h.bitsPerPixel()) {
    // At 1 and 4 bits the value is ORed in beside its neighbours. That gives the right pixel only
    // if its bits were zero before and v fits the depth, which valueAt's remainder ensures.
    case 1: row[x / 8] |= static_cast<uint8_t>(v << (7 - x % 8)); break;
    case 4: row[x / 2] |= static_cast<uint8_t>(v << (x % 2 ? 0 : 4)); break;
    case 8: row[x] = static_cast<uint8_t>(v); break;
    default:
      row[3 * x] = v & 0xFF;
      row[3 * x + 1] = (v >> 8) & 0xFF;
      row[3 * x + 2] = (v >> 16) & 0xFF;
  }
}

// Packs the entry as 0xRRGGBB, the same form pixelAt gives at 24 bits, so indexed and true-colour
// pixels can be compared alike.
uint32_t paletteRgb(const ImageHeader& h, uint32_t i) {
  PaletteEntry e = h.paletteEntry(i);
  return uint32_t{e.red} << 16 | e.green << 8 | e.blue;
}

// The ASSERT inside leaves only this helper, not the test that called it.
void makePicture(Picture* p, uint16_t width, uint16_t height, uint16_t bits) {
  p->pixels.reset(allocatePixelBuffer(&p->header, width, height, bits));
  ASSERT_NE(p->pixels.get(), nullptr);
  // Green is 255 - i, so no two entries share a colour and a mixed-up index cannot pass unnoticed.
  // Entry 3 is 15, 252, 35, the last being 291 cut to a byte. The test on bits comes first to keep
  // 24-bit pictures out of the loop.
  for (uint32_t i = 0; bits <= 8 && i < (1u << bits); ++i)
    p->header.setPaletteEntry(i, {uint8_t(i * 5), uint8_t(255 - i), uint8_t(i * 97), 0});
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) setPixel(p->pixels.get(), p->header, x, y, valueAt(x, y, bits));
}

// Our reader, through the procedure: kNone with the header and rows on success.
FailureReason readOurs(const std::vector<uint8_t>& file, ImageHeader* header,
                       std::vector<uint8_t>* rows) {
  return pngProcedure().read(file.data(), file.size(), "picture.png", header->bytes, *rows).reason;
}

// Length and position of the first chunk of that type, or {0, 0}.
std::pair<uint32_t, std::size_t> findChunk(const std::vector<uint8_t>& file, const char* type) {
  // Chunks begin after the 8-byte signature, so a found chunk never has position 0. The 12 counts
  // length, type and CRC, the least a chunk can take.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    uint32_t length = uint32_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], type, 4) == 0) return {length, at};
    // The length field counts the data alone. IHDR at 8 with 13 bytes of data leads to the next
    // chunk at 33.
    at += 12 + std::size_t{length};
  }
  return {0, 0};
}

class PngProc : public ::testing::Test {
 protected:
  // Installed before each test because writeImageFile and readImageFile are called without being
  // handed the procedure itself.
  void SetUp() override { installImageProcedure(pngProcedure()); }
  // GoogleTest builds a new fixture for each test, so no test sees another's files here.
  TempDir dir;
};

TEST_F(PngProc, WrittenPicturesReadBackExactlyByPillowAndByUs) {
  const struct {
    uint16_t width, height, bits;
    const char* mode;
    int pngDepth, pngColourType;
    // Differs from bits for the 1-bit picture alone, which comes back at 4 bits with its indices
    // unchanged.
    uint16_t readBits;  // what our reader delivers
  } cases[] = {
      {47, 33, 4, "P", 4, 3, 4},  {640, 400, 4, "P", 4, 3, 4}, {1, 1, 4, "P", 4, 3, 4},
      {47, 33, 8, "P", 8, 3, 8},  {13, 5, 1, "P", 1, 3, 4},    {47, 33, 24, "RGB", 8, 2, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits));
    Picture in;
    makePicture(&in, c.width, c.height, c.bits);
    std::string path = dir.file("picture.png");
    ASSERT_EQ(writeImageFile(in.pixels.get(), &in.header, path.c_str(), kPngProc), 0u);
    std::vector<uint8_t> file = readBytes(path);

    // The file itself: indexed pictures keep their depth and a palette of 2^bits entries.
    ASSERT_GT(file.size(), 33u);
    // Signature 8, chunk length 4, type 4, width 4 and height 4 put the bit depth at byte 24, with
    // the colour type right after it.
    EXPECT_EQ(file[24], c.pngDepth);
    EXPECT_EQ(file[25], c.pngColourType);
    // Three bytes an entry: 3 << 4 is 48 for 16 entries. At 24 bits findChunk must find no PLTE
    // and so return length 0.
    EXPECT_EQ(findChunk(file, "PLTE").first, c.bits <= 8 ? 3u << c.bits : 0u);

    ForeignImage image = readWithPillow(path);
    ASSERT_TRUE(image.ok) << image.error;
    ASSERT_EQ(image.mode, c.mode);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    for (uint32_t i = 0; c.bits <= 8 && i < (1u << c.bits); ++i)
      EXPECT_EQ(image.palette[i], paletteRgb(in.header, i)) << "palette entry " << i;

    // Read back through the registry, as any image file is read.
    Picture back;
    back.pixels.reset(readImageFile(path.c_str(), &back.header));
    ASSERT_NE(back.pixels, nullptr);
    const ImageHeader& header = back.header;
    const uint8_t* rows = back.pixels.get();
    ASSERT_EQ(header.width(), c.width);
    ASSERT_EQ(header.height(), c.height);
    ASSERT_EQ(header.bitsPerPixel(), c.readBits);
    // For the 1-bit picture only the two entries it was written with are compared, though the
    // header read back has 4 bits.
    for (uint32_t i = 0; c.bits <= 8 && i < (1u << c.bits); ++i)
      EXPECT_EQ(paletteRgb(header, i), paletteRgb(in.header, i)) << "palette entry " << i;

    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        // Recomputed from the formula instead of read from the input rows, so both readers are
        // held to the same independent value.
        uint32_t expected = valueAt(x, y, c.bits);
        ASSERT_EQ(image.pixels[y * c.width + x], expected) << "Pillow at " << x << "," << y;
        ASSERT_EQ(pixelAt(rows, header, x, y), expected) << "ours at " << x << "," << y;
      }
    }
  }
}

TEST_F(PngProc, RefusesWhatPngCannotHold) {
  const struct {
    uint16_t width, height, bits;
  } cases[] = {{0, 5, 4}, {5, 0, 8}, {4, 4, 16}, {4, 4, 32}, {4, 4, 2}};
  for (const auto& c : cases) {
    Picture in;
    // Allocation must succeed even for an empty size or an odd depth, so that the refusal comes
    // from the writer. The pixels stay undrawn, as setPixel has no case for these depths.
    in.pixels.reset(allocatePixelBuffer(&in.header, c.width, c.height, c.bits));
    ASSERT_NE(in.pixels, nullptr);
    std::string path = dir.file("refused.png");
    EXPECT_EQ(writeImageFile(in.pixels.get(), &in.header, path.c_str(), kPngProc), 1u) << c.bits;
    // Lists the whole folder, so a partly written file under another name would fail too.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "nothing is left behind";
  }
}

// Pillow writes 13 x 7 pictures of many kinds; our reader must see what Pillow sees.
TEST_F(PngProc, ReadsPillowsPicturesAsPillowDoes) {
  const char* script = R"(
import sys
from PIL import Image
mode, bits, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
img = Image.new(mode, (13, 7))
if mode == 'P':
    img.putpalette([(i * 37 + c * 91) % 256 for i in range(1 << bits) for c in range(3)])
for y in range(7):
    for x in range(13):
        v = x * 19 + y * 23
        px = {'P': v % (1 << bits), 'L': v % 256, '1': (x + y) % 2 * 255,
              'RGB': (v % 256, y * 31, x * 7), 'RGBA': (v % 256, y * 31, x * 7, x * 20),
              'LA': (v % 256, y * 30)}[mode]
        img.putpixel((x, y), px)
img.save(path, bits=bits) if mode == 'P' else img.save(path)
)";
  const struct {
    const char* mode;
    int bits;
    // 2-bit palettes widen to 4 bits, 1-bit grey comes back as 8, and pictures with alpha come
    // back as 24 bits without it.
    uint16_t readBits;
  } cases[] = {{"P", 4, 4}, {"P", 2, 4}, {"P", 8, 8},    {"L", 8, 8},
               {"1", 1, 8}, {"RGB", 8, 24}, {"RGBA", 8, 24}, {"LA", 8, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.bits));
    std::string path = dir.file("theirs.png");
    RunResult made = runProgram("/usr/bin/python3", {"-c", script, c.mode, std::to_string(c.bits), path});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ForeignImage theirs = readWithPillow(path);
    ASSERT_TRUE(theirs.ok) << theirs.error;
    std::vector<uint32_t> expected = toRgb(theirs);

    ImageHeader header;
    std::vector<uint8_t> rows;
    ASSERT_EQ(readOurs(readBytes(path), &header, &rows), FailureReason::kNone);
    ASSERT_EQ(header.width(), 13u);
    ASSERT_EQ(header.height(), 7u);
    ASSERT_EQ(header.bitsPerPixel(), c.readBits);
    for (uint32_t y = 0; y < 7; ++y) {
      for (uint32_t x = 0; x < 13; ++x) {
        uint32_t ours = pixelAt(rows.data(), header, x, y);
        if (c.readBits <= 8) {
          // Palette files must keep their very indices. Grey pictures have no palette in the file,
          // so for them only the resulting colour is compared.
          if (theirs.mode == "P") {
            EXPECT_EQ(ours, theirs.pixels[y * 13 + x]) << x << "," << y;
          }
          ours = paletteRgb(header, ours);
        }
        ASSERT_EQ(ours, expected[y * 13 + x]) << x << "," << y;
      }
    }
  }
}

// Files of another program with what Pillow's writer cannot make: interlace, 16 bits,
// transparency.
TEST_F(PngProc, ReadsOtherProgramsFilesAsPillowDoes) {
  const struct {
    const char* file;
    uint16_t readBits;
  } cases[] = {{"adam7_rgb.png", 24}, {"adam7_palette4.png", 4}, {"rgb16.png", 24}, {"palette_trns.png", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dataPath(std::string("png/") + c.file);
    ForeignImage theirs = readWithPillow(path);
    ASSERT_TRUE(theirs.ok) << theirs.error;
    std::vector<uint32_t> expected = toRgb(theirs);
    ImageHeader header;
    std::vector<uint8_t> rows;
    ASSERT_EQ(readOurs(readBytes(path), &header, &rows), FailureReason::kNone);
    ASSERT_EQ(header.bitsPerPixel(), c.readBits);
    ASSERT_EQ(header.width(), uint32_t(theirs.width));
    ASSERT_EQ(header.height(), uint32_t(theirs.height));
    for (uint32_t y = 0; y < header.height(); ++y) {
      for (uint32_t x = 0; x < header.width(); ++x) {
        uint32_t ours = pixelAt(rows.data(), header, x, y);
        // Only colours are compared here, not indices.
        if (c.readBits <= 8) ours = paletteRgb(header, ours);
        ASSERT_EQ(ours, expected[y * header.width() + x]) << x << "," << y;
      }
    }
  }
}

// PNG stores its numbers high byte first: 70000 is written 00 01 11 70.
void putU32be(uint8_t* p, uint32_t v) {
  p[0] = v >> 24;
  p[1] = (v >> 16) & 0xFF;
  p[2] = (v >> 8) & 0xFF;
  p[3] = v & 0xFF;
}

// The IHDR chunk sits at byte 8: length, "IHDR", width, height, ..., CRC at 29.
std::vector<uint8_t> withSize(std::vector<uint8_t> file, uint32_t width, uint32_t height) {
  putU32be(&file[16], width);
  putU32be(&file[20], height);
  // The CRC covers the type and 13 data bytes, 17 from byte 12. Without a fresh one the file would
  // be refused for its checksum and the size never put to the test.
  putU32be(&file[29], test::pngCrc32(&file[12], 17));
  return file;
}

TEST_F(PngProc, RefusesDamagedAndHostileFiles) {
  Picture in;
  makePicture(&in, 47, 33, 4);
  std::string path = dir.file("good.png");
  ASSERT_EQ(writeImageFile(in.pixels.get(), &in.header, path.c_str(), kPngProc), 0u);
  const std::vector<uint8_t> good = readBytes(path);
  auto [idatLength, idat] = findChunk(good, "IDAT");
  // A missing IDAT would give position 0, and the cases below would then damage the header instead
  // of the pixel data.
  ASSERT_GT(idatLength, 0u);

  auto cut = [&](std::size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  auto flipped = [&](std::size_t at) {
    std::vector<uint8_t> f = good;
    // XOR with a nonzero value changes the byte whatever it held.
    f[at] ^= 0x5A;
    return f;
  };
  using R = FailureReason;
  // Cuts at 8, 20 and 33 fall after the signature, inside IHDR and right after its CRC. Width
  // 70000 is legal in PNG but exceeds 65535, hence kTooLarge; 0x80000000 exceeds PNG's own limit
  // of 2^31 - 1, hence kDamaged. 16000 x 16000 passes both limits, yet needs 128,000,000 bytes of
  // 4-bit rows that the small file cannot supply.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    FailureReason reason;
  } cases[] = {
      {"empty", {}, R::kNotThisFormat},
      {"signature only", cut(8), R::kEndsEarly},
      {"ends inside the header", cut(20), R::kEndsEarly},
      {"ends after the header", cut(33), R::kEndsEarly},
      {"ends inside the pixel data", cut(idat + 8 + idatLength / 2), R::kEndsEarly},
      {"no signature", flipped(1), R::kNotThisFormat},
      {"header checksum wrong", flipped(29), R::kDamaged},
      {"pixel data damaged", flipped(idat + 8 + idatLength / 2), R::kDamaged},
      {"width past 16 bits", withSize(good, 70000, 33), R::kTooLarge},
      {"width past 31 bits", withSize(good, 0x80000000u, 33), R::kDamaged},
      {"16000 x 16000 claimed by a tiny file", withSize(good, 16000, 16000), R::kDamaged},
      {"width 0", withSize(good, 0, 33), R::kDamaged},
  };
  for (const auto& c : cases) {
    ImageHeader header;
    std::vector<uint8_t> rows;
    // A copy of exactly the file's size, so that a read past its end is caught by the
    // address checker.
    std::vector<uint8_t> exact(c.file);
    EXPECT_EQ(readOurs(exact, &header, &rows), c.reason) << c.what;
  }
  ImageHeader header;
  std::vector<uint8_t> rows;
  // The control: the refusals above come from the changes made, not from the file they started
  // with.
  EXPECT_EQ(readOurs(good, &header, &rows), R::kNone) << "the undamaged file reads";
}

}  // namespace
}  // namespace pell::test

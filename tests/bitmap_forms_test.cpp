// The bitmap forms beyond plain rows: RLE8 and RLE4, 16-bit pixels, bit fields of any width
// and 2-bit indexes. Files written by ImageMagick and by this test read as Pillow reads them;
// the forms that neither Pillow nor ImageMagick reads are checked against the picture they
// were made from.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/platform/le_bytes.h"
#include "pell/toolkit/image_read.h"
#include "picture_fixture.h"
#include "test_support.h"

namespace pell::test {
namespace {

constexpr uint32_t kWidth = 47, kHeight = 33;

// The colour at (x, y from the top) of the source picture: stripes and runs, with a few
// lone pixels, so that every kind of RLE code turns up.
uint32_t sourceIndex(uint32_t x, uint32_t y, uint32_t colours) {
  uint32_t index = (x / 4) * 3 + y / 2 + ((x * y) % 7 == 0 ? 5 : 0);
  return index % colours;
}
uint32_t paletteColour(uint32_t index) {
  return ((index * 53 + 17) & 0xFF) << 16 | ((255 - index * 29) & 0xFF) << 8 | ((index * 97) & 0xFF);
}
uint32_t sourceColour(uint32_t x, uint32_t y) {
  return ((x * 5 + y * 2) & 0xFF) << 16 | ((255 - x * 3) & 0xFF) << 8 | ((y * 7 + 40 + x) & 0xFF);
}

struct BitmapSpec {
  uint32_t infoLength = 40;
  uint32_t width = kWidth, height = kHeight;
  bool topDown = false;
  uint16_t bits = 8;
  uint32_t compression = 0;
  std::vector<uint32_t> masks;    // red, green, blue (and alpha) when given
  uint32_t paletteEntries = 0;    // of paletteColour
  std::vector<uint8_t> data;
};

BitmapSpec form(uint32_t infoLength, uint16_t bits, uint32_t compression, std::vector<uint32_t> masks = {},
                uint32_t paletteEntries = 0) {
  BitmapSpec spec;
  spec.infoLength = infoLength;
  spec.bits = bits;
  spec.compression = compression;
  spec.masks = std::move(masks);
  spec.paletteEntries = paletteEntries;
  return spec;
}

BitmapSpec topRowFirst(BitmapSpec spec) {
  spec.topDown = true;
  return spec;
}

std::vector<uint8_t> buildBitmap(const BitmapSpec& s) {
  bool core = s.infoLength == 12;
  std::size_t masksAfter = s.infoLength == 40 ? 4 * s.masks.size() : 0;
  std::size_t paletteOffset = 14 + s.infoLength + masksAfter;
  std::size_t dataOffset = paletteOffset + s.paletteEntries * (core ? 3 : 4);
  std::vector<uint8_t> file(dataOffset + s.data.size(), 0);
  uint8_t* p = file.data();
  p[0] = 'B', p[1] = 'M';
  putU32le(p + 2, static_cast<uint32_t>(file.size()));
  putU32le(p + 10, static_cast<uint32_t>(dataOffset));
  putU32le(p + 14, s.infoLength);
  if (core) {
    putU16le(p + 18, uint16_t(s.width)), putU16le(p + 20, uint16_t(s.height));
    putU16le(p + 22, 1), putU16le(p + 24, s.bits);
  } else {
    putI32le(p + 18, int32_t(s.width));
    putI32le(p + 22, s.topDown ? -int32_t(s.height) : int32_t(s.height));
    putU16le(p + 26, 1), putU16le(p + 28, s.bits), putU32le(p + 30, s.compression);
    putU32le(p + 34, static_cast<uint32_t>(s.data.size()));
    putU32le(p + 46, s.paletteEntries);
  }
  uint8_t* masks = s.infoLength == 40 ? p + 54 : p + 14 + 40;
  for (std::size_t i = 0; i < s.masks.size(); ++i) putU32le(masks + 4 * i, s.masks[i]);
  for (uint32_t i = 0; i < s.paletteEntries; ++i) {
    uint32_t rgb = paletteColour(i);
    uint8_t* e = p + paletteOffset + i * (core ? 3 : 4);
    e[0] = uint8_t(rgb), e[1] = uint8_t(rgb >> 8), e[2] = uint8_t(rgb >> 16);
  }
  std::memcpy(p + dataOffset, s.data.data(), s.data.size());
  return file;
}

// Plain rows, in file order, of `bits`-wide pixels that `pixel` gives for (x, y from the top).
std::vector<uint8_t> packRows(const BitmapSpec& s, const std::function<uint32_t(uint32_t, uint32_t)>& pixel) {
  std::size_t stride = (std::size_t{s.width} * s.bits + 31) / 32 * 4;
  std::vector<uint8_t> data(stride * s.height, 0);
  for (uint32_t r = 0; r < s.height; ++r) {
    uint32_t y = s.topDown ? r : s.height - 1 - r;
    uint8_t* row = data.data() + r * stride;
    for (uint32_t x = 0; x < s.width; ++x) {
      uint32_t v = pixel(x, y);
      if (s.bits < 8) {
        uint32_t bit = x * s.bits;
        row[bit / 8] |= uint8_t(v << (8 - s.bits - bit % 8));
      } else {
        for (uint32_t b = 0; b < s.bits / 8u; ++b) row[x * (s.bits / 8u) + b] = uint8_t(v >> (8 * b));
      }
    }
  }
  return data;
}

// RLE codes for the indexes, rows in file order: repeats as encoded runs, the rest in
// absolute runs of three or more (RLE4: one colour per run, two to a byte in absolute
// runs); the last run of every other row claims 40 pixels more than the row has left.
std::vector<uint8_t> encodeRle(const BitmapSpec& s, uint32_t colours) {
  bool nibbles = s.bits == 4;
  std::vector<uint8_t> out;
  for (uint32_t r = 0; r < s.height; ++r) {
    uint32_t y = s.topDown ? r : s.height - 1 - r;
    uint32_t x = 0;
    std::size_t lastCount = 0;
    while (x < s.width) {
      uint32_t v = sourceIndex(x, y, colours), n = 1;
      while (x + n < s.width && n < 255 && sourceIndex(x + n, y, colours) == v) ++n;
      if (n >= 2 || s.width - x < 3) {
        lastCount = out.size();
        out.insert(out.end(), {uint8_t(n), uint8_t(nibbles ? v << 4 | v : v)});
        x += n;
        continue;
      }
      uint32_t count = 0;  // lone pixels up to the next repeat
      while (x + count < s.width && count < 255 &&
             (x + count + 1 >= s.width || sourceIndex(x + count, y, colours) != sourceIndex(x + count + 1, y, colours)))
        ++count;
      if (count < 3) count = 3;
      count = std::min(count, s.width - x);
      if (nibbles && count % 2) --count;  // Pillow reads an odd absolute RLE4 run short
      if (count < 3) {
        out.insert(out.end(), {1, uint8_t(nibbles ? v << 4 | v : v)});
        x += 1;
        continue;
      }
      out.insert(out.end(), {0, uint8_t(count)});
      std::size_t bytes = nibbles ? (count + 1) / 2 : count;
      for (std::size_t i = 0; i < bytes; ++i) {
        if (!nibbles) {
          out.push_back(uint8_t(sourceIndex(x + uint32_t(i), y, colours)));
          continue;
        }
        uint32_t a = sourceIndex(x + 2 * uint32_t(i), y, colours);
        uint32_t b = 2 * i + 1 < count ? sourceIndex(x + 2 * uint32_t(i) + 1, y, colours) : 0;
        out.push_back(uint8_t(a << 4 | b));
      }
      if (bytes % 2) out.push_back(0);
      x += count;
    }
    if (r % 2 && out.size() > lastCount && out[lastCount] != 0) out[lastCount] = uint8_t(std::min(255, out[lastCount] + 40));
    out.insert(out.end(), {0, 0});
  }
  out.insert(out.end(), {0, 1});
  return out;
}

class BitmapForms : public ::testing::Test {
 protected:
  void SetUp() override { installImageProcedures(); }
  Picture read(const std::string& path) {
    Picture p;
    Failure failure;
    p.pixels.reset(readImageFile(path.c_str(), &p.header, &failure));
    EXPECT_NE(p.pixels, nullptr) << path << ": " << (failure.text ? failure.text : "");
    return p;
  }
  std::string put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir.file(name);
    writeBytes(path, bytes);
    return path;
  }
  TempDir dir;
};

std::vector<uint32_t> coloursOf(const Picture& p) {
  std::vector<uint32_t> colours;
  for (uint32_t y = 0; y < p.height(); ++y)
    for (uint32_t x = 0; x < p.width(); ++x) colours.push_back(colourAtTop(p, x, y));
  return colours;
}

// The information header length, depth and compression the file claims.
std::string formOf(const std::vector<uint8_t>& file) {
  return std::to_string(readU32le(&file[14])) + "/" + std::to_string(readU16le(&file[28])) + "/" +
         std::to_string(readU32le(&file[30]));
}

TEST_F(BitmapForms, ImageMagicksFilesReadAsPillowReadsThem) {
  std::string source = dir.file("source.png");
  ASSERT_EQ(runProgram("/usr/bin/python3", {std::string(PELL_TEST_TOOLS) + "/write_image.py", source, "P"}).exitCode, 0);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* form;  // information header / bits / compression
    uint32_t bits;
  } cases[] = {
      {"rle8_124.bmp", {"-compress", "RLE"}, "124/8/1", 8},
      {"rle8_40.bmp", {"-compress", "RLE", "bmp3:"}, "40/8/1", 8},
      {"rgb565.bmp", {"-type", "TrueColor", "-define", "bmp:subtype=RGB565"}, "124/16/3", 24},
      {"rgb555.bmp", {"-type", "TrueColor", "-define", "bmp:subtype=RGB555"}, "124/16/3", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{source};
    std::string prefix;
    for (const std::string& option : c.options) {
      if (option.back() == ':') prefix = option;
      else arguments.push_back(option);
    }
    std::string path = dir.file(c.name);
    arguments.push_back(prefix + path);
    RunResult made = runProgram("/usr/bin/convert", arguments);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(formOf(readBytes(path)), c.form);
    ForeignImage theirs = readWithPillow(path);
    ASSERT_TRUE(theirs.ok) << theirs.error;
    Picture ours = read(path);
    ASSERT_NE(ours.pixels, nullptr);
    EXPECT_EQ(ours.bits(), c.bits);
    ASSERT_EQ(ours.width(), uint32_t(theirs.width));
    ASSERT_EQ(ours.height(), uint32_t(theirs.height));
    EXPECT_TRUE(coloursOf(ours) == toRgb(theirs)) << "colours differ from Pillow's";
  }
}

TEST_F(BitmapForms, FormsWrittenHereReadAsPillowReadsThem) {
  auto rgb = [](uint32_t x, uint32_t y) { return sourceColour(x, y); };
  auto bits555 = [](uint32_t x, uint32_t y) {
    uint32_t c = sourceColour(x, y);
    return (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31);
  };
  auto bits565 = [](uint32_t x, uint32_t y) {
    uint32_t c = sourceColour(x, y);
    return (c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31);
  };
  auto xbgr = [](uint32_t x, uint32_t y) { return sourceColour(x, y) << 8 | 0x5A; };
  struct Case {
    const char* what;
    BitmapSpec spec;
    std::function<uint32_t(uint32_t, uint32_t)> pixel;  // null: RLE of sourceIndex
    uint32_t bitsBack;
  } cases[] = {
      {"RLE4", form(40, 4, 2, {}, 16), nullptr, 4},
      {"RLE8, top row first", topRowFirst(form(40, 8, 1, {}, 200)), nullptr, 8},
      {"RLE8 in a 108-byte header", form(108, 8, 1, {}, 256), nullptr, 8},
      {"16 bits, no masks: 5-5-5", form(40, 16, 0), bits555, 24},
      {"16 bits, 5-6-5 masks after the header", form(40, 16, 3, {0xF800, 0x07E0, 0x001F}), bits565, 24},
      {"24 bits with masks", form(40, 24, 3, {0xFF0000, 0xFF00, 0xFF}), rgb, 24},
      {"32 bits, colours in the high bytes", form(124, 32, 3, {0xFF000000, 0xFF0000, 0xFF00, 0}), xbgr, 24},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t colours = c.spec.paletteEntries;
    c.spec.data = c.pixel ? packRows(c.spec, c.pixel) : encodeRle(c.spec, colours);
    std::string path = put("form.bmp", buildBitmap(c.spec));
    ForeignImage theirs = readWithPillow(path);
    ASSERT_TRUE(theirs.ok) << theirs.error;
    Picture ours = read(path);
    ASSERT_NE(ours.pixels, nullptr);
    EXPECT_EQ(ours.bits(), c.bitsBack);
    ASSERT_EQ(ours.width(), uint32_t(theirs.width));
    ASSERT_EQ(ours.height(), uint32_t(theirs.height));
    std::vector<uint32_t> got = coloursOf(ours);
    EXPECT_TRUE(got == toRgb(theirs)) << "colours differ from Pillow's";
    if (!c.pixel) {  // the indexes themselves too
      int wrong = 0;
      for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) wrong += indexAtTop(ours, x, y) != sourceIndex(x, y, colours);
      EXPECT_EQ(wrong, 0);
    }
  }
}

// While reads flatten transparency, an alpha field blends each pixel over the colour
// (straight alpha); one that is 0 in every pixel, as writers that leave it unused give, keeps
// the picture opaque.
TEST_F(BitmapForms, AlphaFieldsFlattenOntoTheColourWhileAsked) {
  constexpr uint32_t kUnder = 0x2040F0;
  const FlattenTransparency flatten(kUnder);
  struct Case {
    const char* what;
    BitmapSpec spec;
    bool anyAlpha;
  } cases[] = {
      {"alpha bit fields (compression 6)", form(40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), true},
      {"alpha mask in a 124-byte header", form(124, 32, 3, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}), true},
      {"alpha 0 everywhere", form(40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t alphaShift = c.spec.masks[3] == 0xFF ? 0 : 24, colourShift = alphaShift == 0 ? 8 : 0;
    auto alphaAt = [&](uint32_t x, uint32_t y) { return c.anyAlpha ? (x * 16 + y * 5) & 0xFF : 0u; };
    c.spec.data = packRows(c.spec, [&](uint32_t x, uint32_t y) {
      return sourceColour(x, y) << colourShift | alphaAt(x, y) << alphaShift;
    });
    Picture ours = read(put("alpha.bmp", buildBitmap(c.spec)));
    ASSERT_NE(ours.pixels, nullptr);
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint32_t rgb = sourceColour(x, y), a = alphaAt(x, y);
        uint32_t want = rgb;
        if (c.anyAlpha) {
          want = 0;
          for (int shift = 16; shift >= 0; shift -= 8)
            want |= ((rgb >> shift & 0xFF) * a + (kUnder >> shift & 0xFF) * (255 - a) + 127) / 255 << shift;
        }
        wrong += colourAtTop(ours, x, y) != want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A field of n bits holding v reads as v * 255 / (2^n - 1), rounded down: Pillow's rule for
// the 5- and 6-bit fields it reads. Neither Pillow nor ImageMagick reads these files (2-bit
// indexes; fields of other widths), so they are checked against what was written.
TEST_F(BitmapForms, FormsNoOtherReaderTakesReadAsWritten) {
  struct Field {
    uint32_t shift, width;
  };
  struct Case {
    const char* what;
    BitmapSpec spec;
    Field red, green, blue;
  } cases[] = {
      {"32 bits, 10-10-10", form(40, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF}), {20, 10}, {10, 10}, {0, 10}},
      {"32 bits, 11-11-10, alpha mask in a 124-byte header",
       form(124, 32, 3, {0xFFE00000, 0x1FFC00, 0x3FF, 0}), {21, 11}, {10, 11}, {0, 10}},
      {"16 bits, 4-4-4 under an alpha nibble", form(108, 16, 3, {0xF00, 0xF0, 0xF, 0xF000}), {8, 4}, {4, 4}, {0, 4}},
      {"32 bits, alpha bit fields (compression 6)", form(40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}), {16, 8}, {8, 8}, {0, 8}},
      {"16 bits, 1-bit blue", form(40, 16, 3, {0x7C00, 0x3E0, 0x1}), {10, 5}, {5, 5}, {0, 1}},
  };
  auto field = [](uint32_t level, Field f) { return (level >> (8 - std::min(8u, f.width))) << (f.width > 8 ? f.width - 8 : 0); };
  auto back = [](uint32_t value, Field f) { return uint32_t(uint64_t{value} * 255 / ((1ull << f.width) - 1)); };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spec.data = packRows(c.spec, [&](uint32_t x, uint32_t y) {
      uint32_t rgb = sourceColour(x, y);
      uint32_t alpha = c.spec.masks.size() > 3 ? c.spec.masks[3] : 0;
      return field(rgb >> 16 & 0xFF, c.red) << c.red.shift | field(rgb >> 8 & 0xFF, c.green) << c.green.shift |
             field(rgb & 0xFF, c.blue) << c.blue.shift | alpha;
    });
    Picture ours = read(put("form.bmp", buildBitmap(c.spec)));
    ASSERT_NE(ours.pixels, nullptr);
    ASSERT_EQ(ours.bits(), 24u);
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        uint32_t rgb = sourceColour(x, y);
        uint32_t want = back(field(rgb >> 16 & 0xFF, c.red), c.red) << 16 |
                        back(field(rgb >> 8 & 0xFF, c.green), c.green) << 8 | back(field(rgb & 0xFF, c.blue), c.blue);
        wrong += colourAtTop(ours, x, y) != want;
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  for (uint32_t infoLength : {12u, 40u}) {
    SCOPED_TRACE(std::to_string(infoLength) + "-byte header, 2 bits");
    BitmapSpec spec = form(infoLength, 2, 0, {}, 4);
    spec.data = packRows(spec, [](uint32_t x, uint32_t y) { return sourceIndex(x, y, 4); });
    Picture ours = read(put("two.bmp", buildBitmap(spec)));
    ASSERT_NE(ours.pixels, nullptr);
    ASSERT_EQ(ours.bits(), 4u);
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        wrong += indexAtTop(ours, x, y) != sourceIndex(x, y, 4) ||
                 colourAtTop(ours, x, y) != paletteColour(sourceIndex(x, y, 4));
    EXPECT_EQ(wrong, 0);
  }
}

// The RLE codes Pillow reads otherwise or not at all (a move, an early end, a row end that
// starts a row, an odd absolute RLE4 run), on pictures small enough to write out.
TEST_F(BitmapForms, RleMovesAndEarlyEndsLeaveIndexZero) {
  struct Case {
    const char* what;
    uint16_t bits;
    std::vector<uint8_t> codes;
    std::vector<std::string> fromTop;
  } cases[] = {
      {"RLE8",
       8,
       {
           3, 1,              // bottom row: 1 1 1
           0, 2, 2, 0,        // two pixels right
           9, 2,              // 2, and eight more past the end of the row: cut there
           0, 0,              // next row
           0, 0,              // and the next: this row stays 0
           0, 3, 5, 6, 7, 0,  // absolute run of three, padded
           0, 2, 1, 1,        // one right, one up: to the top row
           2, 4,              // 4 4
           0, 1,              // end of the picture
       },
       {"000044", "567000", "000000", "111002"}},
      {"RLE4",
       4,
       {
           5, 0x12,                 // bottom row: 1 2 1 2 1
           0, 0,                    //
           0, 3, 0x34, 0x50,        // absolute run of three: 3 4 5, padded
           2, 0x77,                 // 7 7
           0, 1,                    // end of the picture: the two rows above stay 0
       },
       {"000000", "000000", "345770", "121210"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitmapSpec spec = form(40, c.bits, c.bits == 8 ? 1 : 2, {}, 8);
    spec.width = 6, spec.height = 4, spec.data = c.codes;
    Picture ours = read(put("moves.bmp", buildBitmap(spec)));
    ASSERT_NE(ours.pixels, nullptr);
    std::vector<std::string> fromTop;
    for (uint32_t y = 0; y < 4; ++y) {
      std::string row;
      for (uint32_t x = 0; x < 6; ++x) row += char('0' + indexAtTop(ours, x, y));
      fromTop.push_back(row);
    }
    EXPECT_EQ(fromTop, c.fromTop);
  }
}

}  // namespace
}  // namespace pell::test

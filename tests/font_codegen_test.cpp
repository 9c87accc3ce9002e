// The font code generator: the printed text byte for byte, the compiled tables regenerated
// from the font picture, the column limit, pictures smaller than the strip, unreadable files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/extras/bitmap_font.h"
#include "pell/extras/font_codegen.h"
#include "pell/extras/font_tables.h"
#include "pell/platform/message_box.h"
#include "pell/services/console.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_write.h"
#include "pell/toolkit/pixel_context.h"
#include "test_support.h"

namespace pell {
namespace {

struct Generated {
  int32_t result;
  std::string text;
};

// Runs the generator with its console output captured. The image procedures are installed before
// the capture starts, so the text holds only what is printed from then on.
Generated generate(const std::string& picture, uint16_t X, uint16_t Y) {
  installImageProcedures();
  Generated out;
  test::CapturedStdout console;
  out.result = EscGpCreateAlphaCodeFromBitmap(picture.c_str(), X, Y);
  out.text = console.text();
  return out;
}

// Splits at CR LF and drops the line ends. Text after the last one is not returned but fails the
// check below: "a\r\nb" gives one line, with start 3 against a size of 4.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "the text ends with a line end";
  return lines;
}

// The values of the "0x.." entries in a piece of a line, in order.
std::vector<int> entries(const std::string& text) {
  std::vector<int> values;
  // Steps over "0x" and its two digits before searching on, so "0x0A,0xFF," gives 10 and 255. Each
  // entry must have two digits after the prefix.
  for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 4))
    values.push_back(std::stoi(text.substr(at + 2, 2), nullptr, 16));
  return values;
}

// The whole text that the generator prints: the code table and `glyphs` glyph lines whose
// row bytes `rowByte` gives.
std::string expectedText(uint16_t X, uint16_t Y, unsigned glyphs,
                         const std::function<int(unsigned, unsigned)>& rowByte) {
  char entry[8];
  std::string text = "CHAR szCodeCrop[257]={\r\n/* Inline alpha font to code cropper */ \r\n";
  // The 256 codes come from the compiled table; the 257th entry is the 0x00 written after the
  // loop. The glyph rows, by contrast, come from the caller, so each test can describe its own
  // picture.
  for (int code = 0; code < 256; ++code) {
    std::snprintf(entry, sizeof entry, "0x%02X,", szCodeCrop[code]);
    text += entry;
  }
  text += "/* end of af to cc */ 0x00 };\r\n\r\nCHAR szAlphaList[]={\r\n";
  text += "/* Inline alpha font (X,Y) */ " + std::to_string(X) + "," + std::to_string(Y) + ",\r\n";
  for (unsigned g = 0; g < glyphs; ++g) {
    text += std::string("/* ") + fontAlphabet[g] + " */ ";
    for (unsigned row = 0; row < Y; ++row) {
      std::snprintf(entry, sizeof entry, "0x%02X,", rowByte(g, row));
      text += entry;
    }
    text += "\r\n";
  }
  return text + "/* end of alpha list */ 0x00 };\r\n/* Generate complite */\r\n";
}

// Writes a picture whose pixel (x, y), y counted from the bottom, has the value `value` gives.
void writePicture(const std::string& path, uint16_t width, uint16_t height, uint16_t bits,
                  const std::function<uint32_t(int, int)>& value) {
  installImageProcedures();
  ImageHeader header{};
  PixelBuffer* pixels = allocatePixelBuffer(&header, width, height, bits);
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_NE(pixels, nullptr);
  // Greys in steps of 16 that wrap at 256: index 9 is 144 and index 200 is 3200 mod 256, or 128,
  // so both are ink, while index 0 is black. A 24-bit picture has no palette and skips the loop.
  for (int i = 0; i < (1 << std::min<int>(bits, 8)) && bits <= 8; ++i)
    header.setPaletteEntry(i, PaletteEntry{uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16), 0});
  PixelContext* context = createPixelContext(pixels, &header);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      setColour(context, value(x, y));
      putPixel(context, Point{x, y});
    }
  }
  releasePixelContext(context);
  ASSERT_EQ(writeImageFile(pixels, &header, path.c_str(), kBitmapProc), 0u);
  freeBlock(pixels);
}

TEST(FontCodegen, RegeneratesTheCompiledTablesFromTheFontPicture) {
  Generated out = generate(std::string(PELL_SOURCE_DIR) + "/extras/font/font8x14.bmp", 8, 14);
  ASSERT_EQ(out.result, 0);
  std::vector<std::string> lines = splitLines(out.text);
  ASSERT_EQ(lines.size(), 103u);

  std::vector<int> codes = entries(lines[2]);
  ASSERT_EQ(codes.size(), 257u);
  // Includes entry 256, so the closing 0x00 is checked against the compiled table too.
  for (int code = 0; code < 257; ++code) EXPECT_EQ(codes[code], szCodeCrop[code]) << "code " << code;

  EXPECT_EQ(lines[5], "/* Inline alpha font (X,Y) */ " + std::to_string(szAlphaList[0]) + "," +
                          std::to_string(szAlphaList[1]) + ",");
  for (unsigned g = 0; g < kFontAlphabetLength; ++g) {
    const std::string& line = lines[6 + g];
    // The comment with the glyph's character takes eight characters; the row bytes start right
    // after it.
    ASSERT_EQ(line.substr(0, 8), std::string("/* ") + fontAlphabet[g] + " */ ");
    std::vector<int> rows = entries(line.substr(8));
    ASSERT_EQ(rows.size(), 14u);
    for (unsigned row = 0; row < 14; ++row)
      EXPECT_EQ(rows[row], szAlphaList[2 + g * 14 + row]) << "glyph '" << fontAlphabet[g] << "' row " << row;
  }
  // The compiled list has two size bytes and then 14 bytes per glyph, so glyph g starts at 2 + 14
  // * g and the closing zero sits at 2 + 95 * 14 = 1332.
  EXPECT_EQ(entries(lines[101]), std::vector<int>{szAlphaList[1332]});
  // The checks above name the wrong entry; this one also covers spacing, comments and line ends.
  EXPECT_EQ(out.text, expectedText(8, 14, 95, [](unsigned g, unsigned row) {
              return szAlphaList[2 + g * 14 + row];
            }));
}

// Pictures full of ink of several depths and sizes. A row byte holds the cell's columns 0-7
// that lie inside the picture; the list stops before a glyph that starts at column 800.
TEST(FontCodegen, PrintsEveryGlyphLineByteForByte) {
  // The glyph count is the number of cells that start before column 800, at most 95. With X = 9,
  // glyph 88 starts at 792 and glyph 89 would start at 801, so 89 are printed; X = 12 stops after
  // 67 in the same way. With X and Y both 0 all 95 lines appear, but without row bytes.
  struct Case {
    uint16_t width, height, bits;
    uint32_t ink;
    uint16_t X, Y;
    unsigned glyphs;
  } cases[] = {
      {760, 14, 24, 0x000001, 8, 14, 95},   // the faintest colour is ink
      {760, 14, 4, 0, 8, 14, 95},           // an all-black strip
      {760, 14, 8, 200, 9, 16, 89},         // rows 14 and 15 lie above the picture
      {800, 14, 4, 15, 10, 14, 80},
      {10, 2, 24, 0xFFFFFF, 12, 3, 67},     // wider than a byte; the picture ends at column 10
      {3, 1, 8, 1, 1, 1, 95},
      {760, 14, 4, 7, 0, 0, 95},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    std::string picture = dir.file("strip.bmp");
    writePicture(picture, c.width, c.height, c.bits, [&](int, int) { return c.ink; });
    Generated out = generate(picture, c.X, c.Y);
    EXPECT_EQ(out.result, 0);
    // Works out the byte independently of the generator: bit j stands for column j of the cell, so
    // the leftmost pixel is the lowest bit. In the 10 x 2 picture with X = 12, glyph 0 has 0xFF in
    // rows 0 and 1 and 0 in row 2, and glyph 1, starting at column 12, is all zeros.
    auto rowByte = [&](unsigned g, unsigned row) {
      int bits = 0;
      for (unsigned j = 0; j < std::min<unsigned>(c.X, 8); ++j)
        if (c.ink != 0 && g * c.X + j < c.width && row < c.height) bits |= 1 << j;
      return bits;
    };
    EXPECT_EQ(out.text, expectedText(c.X, c.Y, c.glyphs, rowByte))
        << c.width << "x" << c.height << " X=" << c.X << " Y=" << c.Y;
  }
}

TEST(FontCodegen, AColumnOfInkSetsItsBitInEveryRow) {
  test::TempDir dir;
  std::string picture = dir.file("column.bmp");
  // Ink in the second column of every 8-pixel cell, which is bit 1, hence 0x02 in each of the 14
  // rows.
  writePicture(picture, 760, 14, 4, [](int x, int) { return x % 8 == 1 ? 9u : 0u; });
  Generated out = generate(picture, 8, 14);
  ASSERT_EQ(out.result, 0);
  std::vector<std::string> lines = splitLines(out.text);
  ASSERT_EQ(lines.size(), 103u);
  std::string row;
  for (int i = 0; i < 14; ++i) row += "0x02,";
  // The glyphs follow the alphabet's own order, not that of the character codes: the comma is
  // first, the space fourth and 'z' last.
  EXPECT_EQ(lines[6], "/* , */ " + row);
  EXPECT_EQ(lines[9], "/*   */ " + row);
  EXPECT_EQ(lines[100], "/* z */ " + row);
}

TEST(FontCodegen, AnUnreadablePictureGivesTheErrorTextAndResult2) {
  test::TempDir dir;
  test::writeBytes(dir.file("notes.txt"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  std::vector<std::string> boxes;
  // The sink refers to a local vector, so it is cleared before the test ends.
  setMessageBoxSink([&](const char* title, const char*) { boxes.push_back(title); });
  // A missing file, a file that is no picture and a directory all have to end the same way.
  for (const std::string& name : {dir.file("missing.bmp"), dir.file("notes.txt"), dir.path().string()}) {
    Generated out = generate(name, 8, 14);
    EXPECT_EQ(out.result, 2) << name;
    // The whole output is compared, so no part of the tables may be printed before the picture has
    // been read.
    EXPECT_EQ(out.text, "Error:EscGpCreateAlphaCodeFromBitmap rc=2\r\nCannot open source image file.\r\n")
        << name;
  }
  setMessageBoxSink(nullptr);
}

}  // namespace
}  // namespace pell

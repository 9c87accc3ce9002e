// The built-in font's tables and text drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pell/extras/bitmap_font.h"
#include "pell/extras/font_tables.h"
#include "pell/toolkit/image_header.h"
#include "pell/toolkit/pixel_context.h"

namespace pell {
namespace {

// Two bytes, the cell's width and height, come before the glyphs. Each glyph then takes 14 bytes,
// one per row with the bottom row first, so glyph 1 starts at byte 16.
const unsigned char* glyphRows(unsigned glyph) { return szAlphaList + 2 + glyph * 14; }

// Where char is signed, a code above 0x7F would be a negative index without the cast.
unsigned glyphOf(char c) { return szCodeCrop[static_cast<unsigned char>(c)]; }

// The lowest bit is the leftmost column: 0x02 is a dot in column 1, and 0xFE fills columns 1 to 7.
bool inkAt(unsigned glyph, int row, int column) { return (glyphRows(glyph)[row] >> column) & 1; }

// Rows of a glyph that hold ink, lowest and highest; {14, -1} for a blank glyph.
std::pair<int, int> inkedRows(char c) {
  // Both start outside the rows 0 to 13, so the first inked row replaces them both.
  int low = 14, high = -1;
  for (int row = 0; row < 14; ++row) {
    if (glyphRows(glyphOf(c))[row] != 0) {
      low = std::min(low, row);
      high = std::max(high, row);
    }
  }
  return {low, high};
}

// One byte for each of 256 codes, and 2 + 95 * 14 = 1332 bytes of glyph data, each table with a
// closing zero.
TEST(FontTables, KeepTheirLayoutAndTerminators) {
  EXPECT_EQ(sizeof szCodeCrop, 257u);
  EXPECT_EQ(sizeof szAlphaList, 1333u);
  EXPECT_EQ(szCodeCrop[256], 0);
  EXPECT_EQ(szAlphaList[0], 8);
  EXPECT_EQ(szAlphaList[1], 14);
  EXPECT_EQ(szAlphaList[1332], 0);
}

TEST(FontTables, MapEveryCodeToItsGlyph) {
  // The glyph numbers of 0x20 to 0x7F, row by row of the high hex digit.
  const int printable[6][16] = {
      {3, 22, 23, 24, 25, 26, 27, 28, 29, 30, 37, 36, 0, 19, 1, 2},
      {18, 9, 10, 11, 12, 13, 14, 15, 16, 17, 5, 4, 39, 31, 40, 41},
      {7, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57},
      {58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 8, 21, 6, 20, 42},
      {34, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83},
      {84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 35, 33, 38, 32, 3},
  };
  for (int code = 0; code < 256; ++code) {
    // 'F' is 0x46: row 4 - 2 = 2, column 6, glyph 48. Codes outside the table get 3, the glyph of
    // the space.
    int expected = (code >= 0x20 && code < 0x80) ? printable[code / 16 - 2][code % 16] : 3;
    EXPECT_EQ(szCodeCrop[code], expected) << "code " << code;
  }
  std::set<char> characters(fontAlphabet, fontAlphabet + kFontAlphabetLength);
  EXPECT_EQ(characters.size(), 95u);
  // The alphabet lists its characters in glyph order. With 95 different characters this makes the
  // mapping one to one, in both directions.
  for (unsigned g = 0; g < kFontAlphabetLength; ++g) EXPECT_EQ(glyphOf(fontAlphabet[g]), g);
}

TEST(FontTables, HoldTheGivenFAndL) {
  // Bottom row first, so the F reads upside down here: the 0xFE at the end is its top bar and the
  // 0x7E its middle one. In the L the 0xFE in row 1 is the foot.
  const unsigned char f[14] = {0x00, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
                               0x7E, 0x02, 0x02, 0x02, 0x02, 0x02, 0xFE};
  const unsigned char l[14] = {0x00, 0xFE, 0x02, 0x02, 0x02, 0x02, 0x02,
                               0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02};
  EXPECT_EQ(glyphOf('F'), 48u);
  EXPECT_EQ(glyphOf('L'), 54u);
  EXPECT_EQ(std::memcmp(glyphRows(48), f, 14), 0);
  EXPECT_EQ(std::memcmp(glyphRows(54), l, 14), 0);
}

TEST(FontTables, GlyphsKeepTheFontMetrics) {
  std::set<std::string> shapes;
  for (unsigned g = 0; g < kFontAlphabetLength; ++g) {
    char c = fontAlphabet[g];
    // The empty first column keeps neighbouring characters apart, as cells follow each other
    // without a gap.
    for (int row = 0; row < 14; ++row) EXPECT_FALSE(inkAt(g, row, 0)) << "column 0 of '" << c << "'";
    auto [low, high] = inkedRows(c);
    bool blank = high < 0;
    EXPECT_EQ(blank, c == ' ' || c == '_') << "'" << c << "'";
    if (!blank) {
      // The 14 rows serve as the key, zero bytes included, and insert reports false if an earlier
      // glyph had the same rows.
      EXPECT_TRUE(shapes.insert(std::string(glyphRows(g), glyphRows(g) + 14)).second)
          << "'" << c << "' looks like another glyph";
    }
    if (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))) {
      EXPECT_EQ(low, 1) << "'" << c << "' stands on the baseline";
      EXPECT_EQ(high, 13) << "'" << c << "' is a full 13 rows tall";
    }
    if (std::islower(static_cast<unsigned char>(c))) {
      // The groups overlap: 'j' both descends and has a dot, so it starts at row 0 and ends
      // between rows 9 and 12. Letters in none of them fill rows 1 to 8.
      bool descends = std::strchr("gjpqy", c) != nullptr;
      bool ascends = std::strchr("bdfhklt", c) != nullptr;
      bool dotted = std::strchr("ij", c) != nullptr;
      EXPECT_EQ(low, descends ? 0 : 1) << "'" << c << "'";
      if (ascends) {
        EXPECT_GT(high, 8) << "'" << c << "'";
      } else if (dotted) {
        EXPECT_TRUE(high > 8 && high < 13) << "'" << c << "'";
      } else {
        EXPECT_EQ(high, 8) << "'" << c << "' has a body of rows 1 to 8";
      }
    }
  }
  // These reach into row 0, below the baseline.
  for (char c : std::string(",;[](){}|")) EXPECT_EQ(inkedRows(c).first, 0) << "'" << c << "'";
}

// A bitmap with one context over it, released at the end of the test.
struct Canvas {
  // The order of the members matters. The header comes first because allocating the buffer fills
  // it in, and the context comes after the buffer it draws on, so it is also released before it.
  ImageHeader header{};
  PixelBufferOwner owner;
  PixelContextOwner contextOwner;
  // Borrowed from the owners above, for shorter access.
  PixelBuffer* pixels;
  PixelContext* context;

  Canvas(uint16_t width, uint16_t height, uint16_t bits)
      : owner(allocatePixelBuffer(&header, width, height, bits)),
        contextOwner(createPixelContext(owner.get(), &header)),
        pixels(owner.get()),
        context(contextOwner.get()) {}
  uint32_t at(int x, int y) const { return getPixel(context, Point{x, y}); }
  // Leaves its value set as the drawing colour, so a test has to choose its own colour afterwards.
  void fill(uint32_t value) {
    setColour(context, value);
    for (uint32_t y = 0; y < header.height(); ++y)
      for (uint32_t x = 0; x < header.width(); ++x)
        putPixel(context, Point{static_cast<int32_t>(x), static_cast<int32_t>(y)});
  }
  // Takes in 64 bytes beyond the image, so that a write past its end shows up too. The buffer must
  // have at least that much slack.
  std::vector<uint8_t> bytes() const { return {pixels, pixels + header.imageSize() + 64}; }
};

TEST(DrawText, DrawsAnLWithItsCellOriginAtThePen) {
  Canvas canvas(40, 40, 24);
  setPen(canvas.context, Point{10, 20});
  setColour(canvas.context, 0xFFFFFF);
  EXPECT_EQ(drawGlyph(canvas.context, 'L'), 0u);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      // The pen marks the cell's lower left corner and y grows upwards. The stem in column 1, rows
      // 1 to 13, lands at x = 11, y = 21 to 33; the foot in row 1 reaches from x = 11 to 17.
      bool ink = (x == 11 && y >= 21 && y <= 33) || (y == 21 && x >= 11 && x <= 17);
      EXPECT_EQ(canvas.at(x, y), ink ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
  // The pen moves on by the cell width of 8, past the ink.
  EXPECT_EQ(canvas.context->penX, 18);
  EXPECT_EQ(canvas.context->penY, 20);
}

TEST(DrawText, CodesOutsideTheAlphabetDrawTheBlankGlyph) {
  // Tab, line feed and carriage return get no special treatment: like a space they draw nothing
  // and move the pen by 8, from 3 to 11.
  for (int code : {0x00, 0x09, 0x0A, 0x0D, 0x1F, 0x20, 0x7F, 0x80, 0xA0, 0xFF}) {
    Canvas canvas(24, 16, 8);
    std::vector<uint8_t> before = canvas.bytes();
    setPen(canvas.context, Point{3, 1});
    setColour(canvas.context, 7);
    EXPECT_EQ(drawGlyph(canvas.context, static_cast<uint8_t>(code)), 0u);
    EXPECT_EQ(canvas.bytes(), before) << "code " << code;
    EXPECT_EQ(canvas.context->penX, 11) << "code " << code;
  }
}

TEST(DrawText, EmptyAndNullTexts) {
  Canvas canvas(16, 16, 8);
  std::vector<uint8_t> before = canvas.bytes();
  setPen(canvas.context, Point{2, 1});
  setColour(canvas.context, 9);
  EXPECT_EQ(drawText(canvas.context, ""), 0u);
  // Null is an error and returns 1, while an empty text succeeds. Neither moves the pen.
  EXPECT_EQ(drawText(canvas.context, nullptr), 1u);
  EXPECT_EQ(drawText(nullptr, "A"), 1u);
  EXPECT_EQ(drawGlyph(nullptr, 'A'), 1u);
  EXPECT_EQ(canvas.bytes(), before);
  EXPECT_EQ(canvas.context->penX, 2);
  EXPECT_EQ(canvas.context->penY, 1);

  EXPECT_EQ(textWidth(canvas.context, "Hello"), 40u);
  // Control characters count 8 columns like the others, four of them making 32, and no context is
  // needed.
  EXPECT_EQ(textWidth(nullptr, "a\tb\n"), 32u);
  EXPECT_EQ(textWidth(canvas.context, ""), 0u);
  // Here 1 is the error result, not a width; real widths are multiples of 8.
  EXPECT_EQ(textWidth(canvas.context, nullptr), 1u);
}

// Successive characters land in cells 8 columns apart on the pen's rows, and over a
// coloured background only the ink changes.
TEST(DrawText, DrawsCellByCellOverTheBackground) {
  const char* text = "Ag@";
  Canvas canvas(40, 20, 4);
  canvas.fill(5);
  setPen(canvas.context, Point{4, 3});
  setColour(canvas.context, 12);
  EXPECT_EQ(drawText(canvas.context, text), 0u);
  EXPECT_EQ(canvas.context->penX, 28);
  EXPECT_EQ(canvas.context->penY, 3);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Left of the text the column is negative, and right of it the cell lies beyond the last
      // character. The range checks in ink come first, so neither is ever used as an index.
      int cell = (x - 4) / 8, column = (x - 4) % 8, row = y - 3;
      bool ink = x >= 4 && x < 28 && row >= 0 && row < 14 && inkAt(glyphOf(text[cell]), row, column);
      EXPECT_EQ(canvas.at(x, y), ink ? 12u : 5u) << x << "," << y;
    }
  }
}

// Ink that falls off any edge is dropped; row pads and the buffer's slack stay untouched.
TEST(DrawText, ClipsGlyphsAtTheBitmapEdges) {
  // The first four pens leave part of the cell visible: at {-7, 4} only its column 7, at {2, -13}
  // only its row 13. The next two miss the bitmap altogether, and the last two would overflow
  // 32-bit sums of pen and cell offset.
  struct Case {
    int penX, penY;
  } cases[] = {{-3, -5}, {-7, 4}, {2, -13}, {3, 6}, {-100, 0}, {0, 100}, {INT32_MAX - 3, 0},
               {INT32_MIN, INT32_MIN}};
  for (const auto& c : cases) {
    Canvas canvas(5, 9, 24);  // 15 bytes of pixels and one pad byte a row
    setPen(canvas.context, Point{c.penX, c.penY});
    setColour(canvas.context, 0x123456);
    drawGlyph(canvas.context, 'W');
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 5; ++x) {
        // In 64 bits, because subtracting a pen at INT32_MIN would overflow an int.
        int64_t column = int64_t{x} - c.penX, row = int64_t{y} - c.penY;
        bool ink = column >= 0 && column < 8 && row >= 0 && row < 14 &&
                   inkAt(glyphOf('W'), static_cast<int>(row), static_cast<int>(column));
        EXPECT_EQ(canvas.at(x, y), ink ? 0x123456u : 0u) << c.penX << "," << c.penY;
      }
      // Each row takes 16 bytes, 15 of pixels, which makes byte 15 the pad.
      EXPECT_EQ(canvas.pixels[y * 16 + 15], 0) << "pad of row " << y;
    }
    std::vector<uint8_t> bytes = canvas.bytes();
    // Nine rows of 16 bytes end at 144; what follows is slack.
    EXPECT_TRUE(std::all_of(bytes.begin() + 144, bytes.end(), [](uint8_t b) { return b == 0; }));
  }
}

}  // namespace
}  // namespace pell

// pelltool's font commands, run as built: fontart, fontgen and text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/extras/font_tables.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_write.h"
#include "pell/toolkit/pixel_context.h"
#include "test_support.h"

namespace pell::test {
namespace {

// The tests here run the built pelltool as a child process and judge it by its exit code, its
// printed text and the files left in a temporary directory. Input pictures come from the committed
// font files or from writeCanvas, which paints one in this process, so the tool meets them only as
// files. Drawn text is checked pixel by pixel against the glyph bytes in szAlphaList, through
// lInk. Refused arguments are expected to give exit code 2, and unreadable or malformed input
// files exit code 1.
const std::string kFontArt = std::string(PELL_SOURCE_DIR) + "/extras/font/font8x14.txt";
const std::string kFontPicture = std::string(PELL_SOURCE_DIR) + "/extras/font/font8x14.bmp";

RunResult pelltool(const std::vector<std::string>& arguments) {
  return runProgram(PELLTOOL_PATH, arguments);
}

// A picture of one colour: a palette index, or a blue << 16 | green << 8 | red pixel value.
void writeCanvas(const std::string& path, uint16_t width, uint16_t height, uint16_t bits,
                 uint32_t value) {
  // The procedures are installed in this process, before writeImageFile below asks for one by
  // kBitmapProc; what the tool installs in its own process does not help here.
  installImageProcedures();
  ImageHeader header{};
  PixelBuffer* pixels = allocatePixelBuffer(&header, width, height, bits);
  // A failed ASSERT returns from this helper alone, which is why the helper must return void; the
  // calling test carries on after it.
  ASSERT_NE(pixels, nullptr);
  // Entry 3, for example, becomes blue 51, green 204, red 15. At 8 bits this sets the first 16
  // entries of the palette and no more.
  for (int i = 0; i < 16 && bits <= 8; ++i)
    header.setPaletteEntry(i, PaletteEntry{uint8_t(i * 17), uint8_t(255 - i * 17), uint8_t(i * 5), 0});
  PixelContext* context = createPixelContext(pixels, &header);
  setColour(context, value);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) putPixel(context, Point{x, y});
  releasePixelContext(context);
  ASSERT_EQ(writeImageFile(pixels, &header, path.c_str(), kBitmapProc), 0u);
  freeBlock(pixels);
}

// Two leading bytes are skipped, then a glyph takes 14 bytes, one per row, so L starts at byte 2 +
// 54 * 14 = 758. Row 0 is the bottom row, and bit 0 is the leftmost column.
bool lInk(int column, int row) { return (szAlphaList[2 + 54 * 14 + row] >> column) & 1; }

TEST(PelltoolFont, FontartRebuildsTheCommittedFontPicture) {
  TempDir dir;
  RunResult run = pelltool({"fontart", kFontArt, dir.file("font.bmp")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Whole files are compared, so a change in the header counts as much as a change in a pixel.
  EXPECT_EQ(readBytes(dir.file("font.bmp")), readBytes(kFontPicture))
      << "the font picture is out of date: pelltool fontart " << kFontArt << " " << kFontPicture;
}

TEST(PelltoolFont, FontartRefusesBrokenArt) {
  TempDir dir;
  // One complete glyph: a heading and 14 rows of 8 dots. Text added after it is read as glyph 1,
  // and on its own it stops 94 glyphs short of the 95.
  std::string art = "glyph 2C ,\n";
  for (int row = 0; row < 14; ++row) art += "........\n";
  // The code 0x2E is refused as glyph 0 but accepted as glyph 1, where the single row is what gets
  // reported. A row of 7 characters and a row of 8 holding an x share one message.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"glyph 2E .\n", "glyph 0 must be 0x2C, not 0x2E"},
      {art + "glyph 2E .\n........\n", "fewer than 14 rows"},
      {"glyph 2C ,\n.......\n", "8 characters"},
      {"glyph 2C ,\n.......x\n", "8 characters"},
      {art, "ends after 1 glyphs of 95"},
  };
  for (const auto& c : cases) {
    writeBytes(dir.file("bad.txt"), std::vector<uint8_t>(c.text.begin(), c.text.end()));
    RunResult run = pelltool({"fontart", dir.file("bad.txt"), dir.file("out.bmp")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // A missing art file is a failed input and gives 1; an output extension that is not taken, or a
  // missing output name, is a bad argument and gives 2.
  EXPECT_EQ(pelltool({"fontart", dir.file("none.txt"), dir.file("out.bmp")}).exitCode, 1);
  EXPECT_EQ(pelltool({"fontart", kFontArt, dir.file("out.tga")}).exitCode, 2);
  EXPECT_EQ(pelltool({"fontart", kFontArt}).exitCode, 2);
  // The cases overwrite the same bad.txt, so it must be the one file left: a refused run may leave
  // neither an output nor a temporary.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"bad.txt"});
}

TEST(PelltoolFont, FontgenPrintsTheGeneratorText) {
  RunResult byDefault = pelltool({"fontgen", kFontPicture});
  ASSERT_EQ(byDefault.exitCode, 0) << byDefault.err;
  // rfind with position 0 can match only at the very start, so this checks how the output begins.
  EXPECT_EQ(byDefault.out.rfind("CHAR szCodeCrop[257]={\r\n", 0), 0u);
  // Glyph bytes run from the bottom row up: a blank row, the foot of the L in columns 1 to 7
  // (0xFE), then its stem in column 1 (0x02).
  EXPECT_NE(byDefault.out.find("\r\n/* L */ 0x00,0xFE,0x02,"), std::string::npos);
  EXPECT_EQ(pelltool({"fontgen", kFontPicture, "8", "14"}).out, byDefault.out);

  // Cells 10 pixels wide fit into the same picture fewer times than the default 8, so the list
  // must stop at k and leave out l.
  RunResult wide = pelltool({"fontgen", kFontPicture, "10", "14"});
  ASSERT_EQ(wide.exitCode, 0);
  EXPECT_NE(wide.out.find("/* Inline alpha font (X,Y) */ 10,14,\r\n"), std::string::npos);
  EXPECT_NE(wide.out.find("\r\n/* k */ "), std::string::npos);  // glyph 79, the last
  EXPECT_EQ(wide.out.find("\r\n/* l */ "), std::string::npos);

  RunResult missing = pelltool({"fontgen", "/nonexistent/font.bmp"});
  EXPECT_EQ(missing.exitCode, 1);
  // This error is expected on standard output, not on the error stream, and its rc=2 is separate
  // from the process exit code of 1.
  EXPECT_EQ(missing.out, "Error:EscGpCreateAlphaCodeFromBitmap rc=2\r\nCannot open source image file.\r\n");
}

TEST(PelltoolFont, FontgenRefusesBadArguments) {
  // A width needs its height, nothing may follow the two, and both must be plain numbers from 1 to
  // 65535: 0, 65536, a minus sign and a trailing letter are all refused.
  const std::vector<std::vector<std::string>> cases = {
      {"fontgen"}, {"fontgen", kFontPicture, "8"}, {"fontgen", kFontPicture, "0", "14"},
      {"fontgen", kFontPicture, "8", "65536"}, {"fontgen", kFontPicture, "-8", "14"},
      {"fontgen", kFontPicture, "8x", "14"}, {"fontgen", kFontPicture, "8", "14", "1"},
  };
  for (const auto& arguments : cases) {
    RunResult run = pelltool(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments.size();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("pelltool fontgen: ", 0), 0u) << run.err;
  }
}

// "L" with the cell's top-left corner at (x, y) from the picture's top-left, read back by Pillow.
TEST(PelltoolFont, TextDrawsAtTheTopLeftCornerInTheColourGiven) {
  // The widths and positions reach the edges: 23 pixels is an odd count for 4-bit rows, x = -2
  // cuts two columns off the glyph, and y = 9 puts its last rows at 20 to 22, below a picture 20
  // rows high.
  struct Case {
    uint16_t bits;
    uint32_t background;   // pixel value
    std::string colour;    // as given on the command line
    int x, y;
  } cases[] = {
      {24, 0x204060, "0xFF8000", 10, 5}, {4, 3, "12", 0, 0}, {8, 0, "11", -2, 9},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeCanvas(dir.file("in.bmp"), 23, 20, c.bits, c.background);
    RunResult run = pelltool({"text", dir.file("in.bmp"), dir.file("out.BMP"), std::to_string(c.x),
                              std::to_string(c.y), c.colour, "L"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ForeignImage image = readWithPillow(dir.file("out.BMP"));
    ASSERT_TRUE(image.ok) << image.error;
    ForeignImage before = readWithPillow(dir.file("in.bmp"));
    // For 24 bits the pixels read back are compared as 0xRRGGBB; for palette pictures they are
    // compared as indexes, so colour "12" must read back as 12.
    uint32_t ink = c.bits == 24 ? 0xFF8000 : static_cast<uint32_t>(std::stoul(c.colour));
    for (int top = 0; top < 20; ++top) {
      for (int x = 0; x < 23; ++x) {
        // The picture counts rows from the top and the glyph from the bottom, hence 13 minus the
        // distance. With c.y = 5, picture row 5 takes glyph row 13 and picture row 18 takes glyph
        // row 0.
        int column = x - c.x, row = 13 - (top - c.y);
        bool inked = column >= 0 && column < 8 && row >= 0 && row < 14 && lInk(column, row);
        // Outside the strokes the input must show through, so the cell's own background is not
        // painted.
        EXPECT_EQ(image.pixels[top * 23 + x], inked ? ink : before.pixels[top * 23 + x])
            << c.bits << " bits at " << x << "," << top;
      }
    }
  }
}

TEST(PelltoolFont, TextRefusesBadArgumentsAndUnreadablePictures) {
  TempDir dir;
  std::string in = dir.file("in.bmp");
  writeCanvas(in, 16, 16, 4, 0);
  std::string out = dir.file("out.bmp");
  // The input is a 4-bit picture, so 3 is a good colour and the other arguments decide the outcome
  // in most lines. 0x1000000 is one more than 24 bits can hold.
  const std::vector<std::vector<std::string>> cases = {
      {"text", in, out, "1", "2", "3"},
      {"text", in, out, "1", "2", "3", "A", "B"},
      {"text", in, out, "one", "2", "3", "A"},
      {"text", in, out, "1", "2.5", "3", "A"},
      {"text", in, out, "1", "99999999999", "3", "A"},
      {"text", in, out, "1", "2", "-3", "A"},
      {"text", in, out, "1", "2", "0x1000000", "A"},
      {"text", in, out, "1", "2", "16", "A"},  // beyond a 4-bit palette
      {"text", in, out, "1", "2", "0x3", "A"},  // an index is decimal
      {"text", in, dir.file("out.tga"), "1", "2", "3", "A"},
  };
  for (const auto& arguments : cases) {
    RunResult run = pelltool(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments[3] << " " << arguments[4] << " " << arguments[5];
    EXPECT_EQ(run.err.rfind("pelltool text: ", 0), 0u) << run.err;
  }
  // The accepted form of a colour depends on the depth of the picture, so the 24-bit case needs a
  // picture of its own; the bare FFF is refused there.
  writeCanvas(dir.file("rgb.bmp"), 16, 16, 24, 0);
  EXPECT_EQ(pelltool({"text", dir.file("rgb.bmp"), out, "1", "2", "FFF", "A"}).exitCode, 2);
  RunResult missing = pelltool({"text", dir.file("none.bmp"), out, "1", "2", "3", "A"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
  // Two inputs and nothing else: no refused or failed run created out.bmp or out.tga.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.bmp", "rgb.bmp"}));
}

}  // namespace
}  // namespace pell::test

// pelltool as a user runs it: the picture commands' main paths read back by Pillow, and bad
// arguments refused with a message and a non-zero exit code.
#include <gtest/gtest.h>

#include <algorithm>

#include "bitmap_fixture.h"
#include "pell/decode/image_procedures.h"
#include "pell/extras/fractal.h"
#include "pell/toolkit/bitmap_file.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/pixel_context.h"
#include "test_support.h"

namespace pell::test {
namespace {

// These tests run the built pelltool as a child process and compare the pictures it writes with
// ones worked out here by calling the library directly. The expected side is a Bitmap, filled by
// renderFractal or by a test pattern, then compared as colours from the top row down. Output is
// read back by Pillow, or by readImageFile for the two formats marked as not for Pillow. Refused
// runs are checked for exit code, message and an unchanged directory.
RunResult pelltool(const std::vector<std::string>& arguments) {
  return runProgram(PELLTOOL_PATH, arguments);
}

TEST(Pelltool, UsageWithoutArgumentsOrWithHelp) {
  RunResult bare = pelltool({});
  EXPECT_EQ(bare.exitCode, 0);
  RunResult help = pelltool({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Both runs must print the usage on standard output, where a user can page or search it, and
  // both count as success.
  for (const RunResult* run : {&bare, &help})
    for (const char* command : {"fractal", "expand", "replace-colour"})
      EXPECT_NE(run->out.find(command), std::string::npos) << command;
  EXPECT_EQ(pelltool({"fractal", "--help"}).exitCode, 0);
}

TEST(Pelltool, FractalMatchesTheRendererOverBlack) {
  // Pairs the option's word with the library constant it must select. Width 47 gives padded rows:
  // 47 * 3 = 141 bytes for 24 bits, stored as 144.
  const struct {
    const char* mode;
    uint16_t fractalMode;
    uint16_t width, height, depth;
  } cases[] = {{"julia", kFractalJulia, 47, 33, 24},
               {"mandelbrot", kFractalMandelbrot, 64, 40, 24},
               {"julia", kFractalJulia, 47, 33, 8},
               {"julia", kFractalJulia, 30, 20, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.depth);
    TempDir dir;
    std::string out = dir.file("f.bmp");
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    RunResult run = pelltool(
        {"fractal", "--mode", c.mode, "--size", size, "--depth", std::to_string(c.depth), out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A successful run must say nothing on the error stream.
    EXPECT_EQ(run.err, "");

    Bitmap expected(c.width, c.height, c.depth);
    PixelContext* context = createPixelContext(expected.pixels.get(), &expected.header);
    // Set before rendering, because renderFractal takes its settings from the context; the
    // remaining settings stay as createPixelContext left them, so they must agree with the tool's
    // defaults.
    context->fractalMode = c.fractalMode;
    renderFractal(context);
    releasePixelContext(context);
    ForeignImage image = readWithPillow(out);
    ASSERT_TRUE(image.ok) << image.error;
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    // Palette pictures carry the lightened indexes over a grey ramp.
    for (uint32_t i = 0, last = (1u << c.depth) - 1; c.depth <= 8 && i <= last; ++i) {
      // The step spreads the entries over 0 to 255. At 4 bits it is 255 / 15 = 17, so entry 5 is
      // grey 85; at 8 bits it is 1, so entry 200 is grey 200.
      uint8_t level = static_cast<uint8_t>(i * (255 / last));
      expected.header.setPaletteEntry(i, {level, level, level, 0});
    }
    // The ramp goes into the expected header after rendering, so it affects this conversion to
    // colours and not the indexes the renderer stored.
    EXPECT_EQ(toRgb(image), expected.rgbTopFirst());
  }
}

TEST(Pelltool, DefaultFractalIsA640By400Julia) {
  TempDir dir;
  // The upper-case extension also checks that the format is found whatever the case of the name.
  std::string out = dir.file("julia.BMP");
  ASSERT_EQ(pelltool({"fractal", out}).exitCode, 0);
  ForeignImage image = readWithPillow(out);
  ASSERT_TRUE(image.ok) << image.error;
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 400);
  // Mode RGB means the default output holds colours directly and is not a palette picture.
  EXPECT_EQ(image.mode, "RGB");
}

// The fractal in every output format that takes the picture, read back by Pillow where it
// knows the format and by our own reader for IPF; JPEG is lossy, so only its size counts.
TEST(Pelltool, FractalGoesIntoEveryFormatThatTakesIt) {
  const struct {
    const char* name;
    uint16_t depth;
    // False for the JPEG cases, where the size is compared and the colours are not.
    bool exact;
    // False sends the file to readImageFile below instead of to Pillow.
    bool pillow;
  } cases[] = {{"f.gif", 8, true, true},    {"f.GIF", 4, true, true},  {"f.jpg", 24, false, true},
               {"f.jpeg", 24, false, true}, {"f.ipf", 8, true, false}, {"f.ipq", 24, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string out = dir.file(c.name);
    RunResult run =
        pelltool({"fractal", "--size", "47x33", "--depth", std::to_string(c.depth), out});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    Bitmap expected(47, 33, c.depth);
    // Neither the command line nor this context names a fractal mode, so the test also holds the
    // tool's default mode to that of a new context.
    PixelContext* context = createPixelContext(expected.pixels.get(), &expected.header);
    renderFractal(context);
    releasePixelContext(context);
    for (uint32_t i = 0, last = (1u << c.depth) - 1; c.depth <= 8 && i <= last; ++i) {
      uint8_t level = static_cast<uint8_t>(i * (255 / last));
      expected.header.setPaletteEntry(i, {level, level, level, 0});
    }
    if (!c.pillow) {
      // The tool installed its procedures in its own process; this one needs them too before
      // readImageFile can read the file.
      installImageProcedures();
      // An empty bitmap to receive the result: readImageFile fills its header, and reset hands the
      // returned pixels to their owner, which frees them.
      Bitmap read(0, 0, 24);
      read.pixels.reset(readImageFile(out.c_str(), &read.header));
      ASSERT_NE(read.pixels, nullptr);
      // Equal colours could hide a changed depth, so the stored depth is checked separately.
      EXPECT_EQ(read.header.bitsPerPixel(), c.depth);
      EXPECT_EQ(read.rgbTopFirst(), expected.rgbTopFirst());
      continue;
    }
    ForeignImage image = readWithPillow(out);
    ASSERT_TRUE(image.ok) << image.error;
    EXPECT_EQ(image.width, 47);
    EXPECT_EQ(image.height, 33);
    if (c.exact) {
      // Compared as colours and not as indexes, so a writer that reorders its palette would still
      // pass.
      EXPECT_EQ(toRgb(image), expected.rgbTopFirst());
    }
  }
}

// A palette fractal written as GIF, expanded to 24 bits: the renderer's greys, pixel for pixel.
// Every command that writes a picture takes the formats of the one table, PNG among them:
// each PNG it writes reads back in another reader as the same picture as its BMP.
TEST(Pelltool, EveryPictureCommandWritesPng) {
  TempDir dir;
  // The shared input has 4 bits, so key 3 and text colour 15 in the commands below are valid
  // palette indexes.
  ASSERT_EQ(pelltool({"fractal", "--size", "47x33", "--depth", "4", dir.file("in.bmp")}).exitCode, 0);
  // OUT stands for the output path, which differs from run to run and is filled in below.
  const std::vector<std::vector<std::string>> commands = {
      {"fractal", "--size", "47x33", "--depth", "8", "OUT"},
      {"expand", dir.file("in.bmp"), "OUT"},
      {"replace-colour", dir.file("in.bmp"), "OUT", "3", "FF8000"},
      {"text", dir.file("in.bmp"), "OUT", "2", "3", "15", "Hi"},
  };
  for (const auto& command : commands) {
    std::vector<std::string> results;
    for (const char* extension : {".png", ".bmp"}) {
      // Named after the command, such as expand.png and expand.bmp, so the outputs of different
      // commands stay apart from each other and from in.bmp.
      std::string out = dir.file(command[0] + extension);
      std::vector<std::string> arguments = command;
      // Replaces arguments equal to OUT as a whole; a path that merely contains those letters is
      // left alone.
      std::replace(arguments.begin(), arguments.end(), std::string("OUT"), out);
      RunResult run = pelltool(arguments);
      ASSERT_EQ(run.exitCode, 0) << command[0] << extension << ": " << run.err;
      results.push_back(out);
    }
    ForeignImage png = readWithPillow(results[0]);
    ForeignImage bmp = readWithPillow(results[1]);
    ASSERT_TRUE(png.ok && bmp.ok) << png.error << bmp.error;
    // The two formats may store the same picture in different ways, so both are turned into
    // colours before they are compared.
    EXPECT_EQ(toRgb(png), toRgb(bmp)) << command[0];
  }
}

TEST(Pelltool, ExpandReadsWhatFractalWrote) {
  TempDir dir;
  ASSERT_EQ(pelltool({"fractal", "--size", "47x33", "--depth", "8", dir.file("f.gif")}).exitCode,
            0);
  RunResult run = pelltool({"expand", dir.file("f.gif"), dir.file("f.bmp")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Rendered straight at 24 bits, not at 8. The test thus holds the index, the grey palette, the
  // GIF round trip and the expansion together to what the renderer draws as a true colour.
  Bitmap expected(47, 33, 24);
  PixelContext* context = createPixelContext(expected.pixels.get(), &expected.header);
  renderFractal(context);
  releasePixelContext(context);
  ForeignImage image = readWithPillow(dir.file("f.bmp"));
  ASSERT_TRUE(image.ok) << image.error;
  EXPECT_EQ(image.mode, "RGB");
  EXPECT_EQ(image.pixels, expected.rgbTopFirst());
}

TEST(Pelltool, ExpandGivesThePaletteColours) {
  for (uint16_t depth : {4, 8}) {
    SCOPED_TRACE(depth);
    TempDir dir;
    Bitmap source(47, 33, depth);
    fillPattern(source);
    // The input is written by the library here, so this test depends on the tool for the expansion
    // alone.
    ASSERT_EQ(writeBitmapFile(dir.file("in.bmp").c_str(), source.pixels.get(), &source.header), 0u);
    RunResult run = pelltool({"expand", dir.file("in.bmp"), dir.file("out.bmp")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ForeignImage image = readWithPillow(dir.file("out.bmp"));
    ASSERT_TRUE(image.ok) << image.error;
    EXPECT_EQ(image.mode, "RGB");
    // The source's colours come from its indexes through its own palette, which is what the 24-bit
    // output must hold without one.
    EXPECT_EQ(image.pixels, source.rgbTopFirst());
  }
}

TEST(Pelltool, ReplaceColourChangesAnEntryOrAGreyLevel) {
  TempDir dir;
  Bitmap palette(47, 33, 8);
  fillPattern(palette);
  ASSERT_EQ(writeBitmapFile(dir.file("p.bmp").c_str(), palette.pixels.get(), &palette.header), 0u);
  RunResult run =
      pelltool({"replace-colour", dir.file("p.bmp"), dir.file("p2.bmp"), "5", "#FF8001"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A PaletteEntry lists blue, green, red, so #FF8001 is stored as 0x01, 0x80, 0xFF.
  palette.header.setPaletteEntry(5, {0x01, 0x80, 0xFF, 0});
  ForeignImage image = readWithPillow(dir.file("p2.bmp"));
  ASSERT_TRUE(image.ok) << image.error;
  // The expected pixels were not touched, so the run may change the look of entry 5 and of nothing
  // else.
  EXPECT_EQ(toRgb(image), palette.rgbTopFirst());

  // In a 24-bit picture the key is a grey level: 64 is 0x40 and stands for the pixel 0x404040. The
  // two matches sit in opposite corners, so the first and last pixels are both reached.
  Bitmap grey(9, 4, 24);
  grey.setValue(0, 0, 0x404040);
  grey.setValue(8, 3, 0x404040);
  // One step off in the low byte, so this pixel must keep its value.
  grey.setValue(1, 0, 0x404041);
  ASSERT_EQ(writeBitmapFile(dir.file("g.bmp").c_str(), grey.pixels.get(), &grey.header), 0u);
  run = pelltool({"replace-colour", dir.file("g.bmp"), dir.file("g2.bmp"), "64", "0x00ff00"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  grey.setValue(0, 0, 0x00FF00);
  grey.setValue(8, 3, 0x00FF00);
  image = readWithPillow(dir.file("g2.bmp"));
  ASSERT_TRUE(image.ok) << image.error;
  EXPECT_EQ(image.pixels, grey.rgbTopFirst());
}

TEST(Pelltool, BadArgumentsAndUnreadableInputsAreRefused) {
  TempDir dir;
  Bitmap deep(4, 4, 24), four(4, 4, 4);
  writeBitmapFile(dir.file("deep.bmp").c_str(), deep.pixels.get(), &deep.header);
  writeBitmapFile(dir.file("four.bmp").c_str(), four.pixels.get(), &four.header);
  // Four bytes: the BMP signature and then no room for a header, so the name and the first bytes
  // look right but reading must fail.
  writeBytes(dir.file("junk.bmp"), {'B', 'M', 0, 0});
  const std::string out = dir.file("out.bmp");
  // Taken after the inputs are written, so the comparison in the loop sees just what the runs add
  // or remove.
  const std::vector<std::string> before = dir.entries();
  // Code 2 is for a command line that cannot be obeyed, 1 for a file or picture that fails. Key
  // 256 is refused for all pictures, while 16 is refused because a 4-bit palette ends at 15, so
  // that check needs the input's depth. A 24-bit input to expand counts as 1.
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"transmogrify"}, 2, "is not a command"},
      {{"fractal"}, 2, "no output file"},
      {{"fractal", out, out}, 2, "more than one output"},
      {{"fractal", "--mode", "spiral", out}, 2, "julia or mandelbrot"},
      {{"fractal", "--size", "0x10", out}, 2, "WIDTHxHEIGHT"},
      {{"fractal", "--size", "64", out}, 2, "WIDTHxHEIGHT"},
      {{"fractal", "--size", "65536x2", out}, 2, "WIDTHxHEIGHT"},
      {{"fractal", "--size", "-4x2", out}, 2, "WIDTHxHEIGHT"},
      {{"fractal", "--depth", "16", out}, 2, "4, 8 or 24"},
      {{"fractal", "--depth", "8bits", out}, 2, "4, 8 or 24"},
      {{"fractal", out, "--depth"}, 2, "needs a value"},
      {{"fractal", "--colour", "red", out}, 2, "unknown option"},
      {{"fractal", dir.file("out.xyz")}, 2, "no output format"},
      {{"fractal", dir.file("missing/out.bmp")}, 1, "cannot write"},
      {{"expand", dir.file("four.bmp")}, 2, "input and an output"},
      {{"expand", dir.file("missing.bmp"), out}, 1, "cannot read"},
      {{"expand", dir.file("junk.bmp"), out}, 1, "cannot read"},
      {{"expand", dir.file("deep.bmp"), out}, 1, "24 bits per pixel"},
      {{"expand", dir.file("four.bmp"), dir.file("out")}, 2, "no output format"},
      {{"replace-colour", dir.file("four.bmp"), out, "3"}, 2, "a key and a colour"},
      {{"replace-colour", dir.file("four.bmp"), out, "256", "ff0000"}, 2, "0 to 255"},
      {{"replace-colour", dir.file("four.bmp"), out, "16", "ff0000"}, 2, "entries 0 to 15"},
      {{"replace-colour", dir.file("four.bmp"), out, "3", "ff00"}, 2, "RRGGBB"},
      {{"replace-colour", dir.file("four.bmp"), out, "3", "#gg0000"}, 2, "RRGGBB"},
      {{"replace-colour", dir.file("missing.bmp"), out, "3", "ff0000"}, 1, "cannot read"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    // The joined arguments name the failing case, since the loop has no other label.
    SCOPED_TRACE(shown);
    RunResult run = pelltool(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(dir.entries(), before);  // nothing written, no temporary left
  }
}

}  // namespace
}  // namespace pell::test

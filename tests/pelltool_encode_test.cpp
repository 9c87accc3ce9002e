// Writing TQF16 from pictures: exact pictures come back exactly through pellcvt and through
// both readers, reduced ones decode to exactly their reduced picture, placement, padding,
// --square and --fit, imposed palettes, bad input refused with nothing written, and the
// batch rules that pelltool convert keeps too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/decode/tqf16/picture_to_tqf16.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/services/image_formats.h"
#include "pell/toolkit/image_write.h"
#include "picture_fixture.h"
#include "png_chunks.h"
#include "support/tqf16_oracle.h"
#include "test_support.h"

namespace pell::test {
namespace {

using testsupport::blockColour;
using testsupport::referenceRead;

namespace fs = std::filesystem;

// Both readers agree on the file, use all of it, and give its block.
std::vector<uint8_t> decodeBoth(const std::vector<uint8_t>& file) {
  const auto reference = referenceRead(file);
  EXPECT_TRUE(reference);
  // EXPECT_TRUE only records the failure, so this return is what keeps the lines below from
  // reading an empty result. The empty block it gives back is what callers test for before they
  // index into it.
  if (!reference) return {};
  EXPECT_EQ(reference->streamEnd, file.size());
  EXPECT_EQ(reference->linesClipped, 0u);
  SourceKind kind = 0;
  DecodedPlanesOwner project(decodeSource(file.data(), static_cast<uint32_t>(file.size()), &kind, nullptr));
  EXPECT_TRUE(project);
  if (project) {
    // Compares as many bytes as the reference block holds, so the project's buffer must be at
    // least that long. A mismatch is recorded as a failure, yet the reference block is still
    // returned for the caller's own checks.
    EXPECT_TRUE(std::equal(reference->block.begin(), reference->block.end(), project.get()));
  }
  return reference->block;
}

// Returns one of the 16 palette entries, three bytes each at the start of the block, as 0xRRGGBB.
// Stored levels 8, 15, 0 (green, red, blue) give 0xF08000; full white shows as 0xF0F0F0, because
// level 15 x 16 is 240.
uint32_t shownColour(const std::vector<uint8_t>& block, unsigned index) {
  // The block holds green, red, blue levels; the decoder shows them x 16.
  return uint32_t(block[3 * index + 1] << 4) << 16 | uint32_t(block[3 * index] << 4) << 8 | (block[3 * index + 2] << 4);
}

// A 4-bit picture with a palette on levels x 16: two colours in blocks, the rest noise.
Picture levelPicture(uint32_t width, uint32_t height, uint32_t bits, uint32_t seed) {
  Picture picture = makePicture(width, height, bits, Pattern::kNoise, seed);
  // The entry's first value is blue and its third red, so entry 0 (0, 16, 240) is the colour
  // 0xF01000. Since 5 and 3 share no factor with 16, each channel takes all 16 levels once and no
  // two entries are alike. Every value is a multiple of 16, so cutting it to a level and
  // multiplying back loses nothing.
  for (uint32_t i = 0; i < 16; ++i)
    picture.header.setPaletteEntry(i, {uint8_t(16 * ((i * 5) % 16)), uint8_t(16 * ((i * 3 + 1) % 16)),
                                       uint8_t(16 * ((15 - i) % 16)), 0});
  return picture;
}

// Each test gets a fixture of its own and so a fresh directory. The tool is started in that
// directory, which is why the tests pass it relative names but use path() for files they open
// themselves.
class PelltoolEncode : public ::testing::Test {
 protected:
  // Must come before any picture is written or encoded in this process, as save() and the
  // reduced-picture test do.
  static void SetUpTestSuite() { installImageProcedures(); }
  std::string path(const std::string& name) const { return dir->file(name); }
  RunResult run(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "encode");
    return runProgram(PELLTOOL_PATH, arguments, dir->path().string());
  }
  void save(const Picture& picture, const std::string& name) const {
    // Lets a test name a file in folders that do not exist yet, such as in/deeper/B.PNG.
    fs::create_directories(fs::path(path(name)).parent_path());
    const ImageFormat* format = imageFormatForName(name.c_str(), kOfferedByPelltool);
    // An ASSERT in a helper leaves only the helper: the calling test is marked as failed but runs
    // on without its file.
    ASSERT_NE(format, nullptr) << name;
    ASSERT_EQ(writeImageFile(picture.pixels.get(), &picture.header, path(name).c_str(), procCodeOf(*format)), 0u)
        << name;
  }
  // Gives names relative to the folder, sorted because directory iteration has no fixed order. The
  // folder must exist, or the iterator throws. The extension is matched exactly, so a .TQF file is
  // not listed.
  std::vector<std::string> tqfFilesIn(const std::string& folder) const {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(path(folder)))
      if (e.path().extension() == ".tqf") files.push_back(fs::relative(e.path(), path(folder)).string());
    std::sort(files.begin(), files.end());
    return files;
  }
  std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
};

TEST_F(PelltoolEncode, PicturesOfSixteenLevelColoursComeBackExactly) {
  struct Case {
    const char* name;
    uint32_t bits;
  };
  // 47 pixels wide: padded to 48 with the background.
  for (const Case& c : {Case{"four.bmp", 4}, Case{"eight.png", 8}, Case{"true.bmp", 24}}) {
    SCOPED_TRACE(c.name);
    Picture indexed = levelPicture(47, 33, 4, c.bits);
    Picture source;
    if (c.bits == 4) {
      source = std::move(indexed);
    } else {
      source.pixels.reset(allocatePixelBuffer(&source.header, 47, 33, static_cast<uint16_t>(c.bits)));
      for (uint32_t i = 0; i < 16; ++i) source.header.setPaletteEntry(i, indexed.header.paletteEntry(i));
      for (uint32_t y = 0; y < 33; ++y)
        for (uint32_t x = 0; x < 47; ++x) {
          const uint32_t index = indexAtTop(indexed, x, y), rgb = colourAtTop(indexed, x, y);
          if (c.bits == 8) source.row(y)[x] = static_cast<uint8_t>(index);
          if (c.bits == 24) {
            uint8_t* px = source.row(y) + 3 * x;
            px[0] = uint8_t(rgb), px[1] = uint8_t(rgb >> 8), px[2] = uint8_t(rgb >> 16);
          }
        }
    }
    save(source, c.name);
    RunResult r = run({c.name, "-o", "out/", "--background", "7"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1 encoded, 0 failed, 0 skipped\n");
    const std::string tqf = path("out/" + fs::path(c.name).stem().string() + ".tqf");
    const std::vector<uint8_t> block = decodeBoth(readBytes(tqf));
    ASSERT_FALSE(block.empty());

    RunResult shown = runProgram(PELLCVT_PATH, {tqf, path("shown.bmp")});
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    ForeignImage image = readWithPillow(path("shown.bmp"));
    ASSERT_TRUE(image.ok) << image.error;
    ASSERT_EQ(image.width, 48);
    ASSERT_EQ(image.height, 33);
    const std::vector<uint32_t> rgb = toRgb(image);
    for (uint32_t y = 0; y < 33; ++y) {
      for (uint32_t x = 0; x < 47; ++x) ASSERT_EQ(rgb[y * 48 + x], colourAtTop(source, x, y)) << x << "," << y;
      EXPECT_EQ(blockColour(block, 47, static_cast<int>(y)), 7u) << "padding, line " << y;
    }
    // An indexed picture keeps its indexes and palette.
    if (c.bits != 24) {
      for (uint32_t i = 0; i < 16; ++i) {
        const PaletteEntry e = source.header.paletteEntry(i);
        EXPECT_EQ(shownColour(block, i), uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue) << i;
      }
      for (uint32_t y = 0; y < 33; ++y)
        for (uint32_t x = 0; x < 47; ++x) ASSERT_EQ(blockColour(block, x, y), indexAtTop(source, x, y));
    }
  }
}

// The reduced picture is worked out here from the colour steps themselves, and the file must
// decode to exactly that, whatever the dithering.
TEST_F(PelltoolEncode, ReducedPicturesDecodeToExactlyTheirReducedPicture) {
  Picture picture = makePicture(101, 60, 24, Pattern::kNoise, 3);
  for (uint32_t y = 0; y < 60; ++y)  // smooth areas and noise
    for (uint32_t x = 0; x < 60; ++x) {
      uint8_t* px = picture.row(y) + 3 * x;
      // Within the 60 x 60 corner the values stay between 0 and 236 (4 x 59, and 3 x 59 + 59), so
      // no channel wraps round and the gradients have no jumps.
      px[0] = uint8_t(4 * x), px[1] = uint8_t(3 * y + x), px[2] = uint8_t(200 - 2 * y);
    }
  save(picture, "photo.bmp");
  for (DitherMethod dither : {DitherMethod::kNone, DitherMethod::kFloydSteinberg, DitherMethod::kBayer}) {
    for (bool fullRange : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(dither) << " " << fullRange);
      PictureToTqf16Settings settings;
      settings.dither = dither;
      settings.fullRange = fullRange;
      // An offset in both directions makes the checks below notice a picture written at the wrong
      // place. The values must match the --at 16,3 given to the command further down.
      settings.left = 16;
      settings.top = 3;
      PictureToTqf16Result result = encodePictureToTqf16(picture.pixels.get(), &picture.header, settings);
      // Takes over the buffer before the assertion, so that it is released however this round of
      // the loop ends.
      BlockOwner file(result.file);
      ASSERT_TRUE(file);
      const std::vector<uint8_t> bytes(file.get(), file.get() + result.byteCount);
      const std::vector<uint8_t> block = decodeBoth(bytes);

      RgbImageOwner rgb(rgbImageOf(picture.pixels.get(), &picture.header));
      LevelPalette palette;
      // Repeats the encoder's steps one by one with the same range and dithering: first the
      // palette is chosen from the RGB picture, then each pixel is mapped to it. The mapping needs
      // the very palette chosen here.
      ASSERT_TRUE(choosePalette(rgb.get(), fullRange, &palette));
      // One byte per pixel, 101 to a line, without the padding that the file adds.
      std::vector<uint8_t> indexes(101 * 60);
      ASSERT_TRUE(mapToPalette(rgb.get(), palette, fullRange, dither, indexes.data()));
      for (uint32_t i = 0; i < 16; ++i) {
        // The palette holds bare levels, as the block does, so nothing is multiplied by 16 here.
        // Red is compared at offset 1 because green comes first in the block.
        EXPECT_EQ(block[3 * i + 1], palette.colours[i].red);
        EXPECT_EQ(block[3 * i + 0], palette.colours[i].green);
        EXPECT_EQ(block[3 * i + 2], palette.colours[i].blue);
      }
      for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < 101; ++x)
          ASSERT_EQ(blockColour(block, static_cast<int>(16 + x), static_cast<int>(3 + y)), indexes[y * 101 + x]);

      // The command writes the same bytes.
      const char* names[] = {"none", "floyd-steinberg", "bayer"};
      // The six rounds share one output name, so without --overwrite every round after the first
      // would be skipped and compared with old bytes.
      std::vector<std::string> arguments = {"photo.bmp", "-o", "same.tqf", "--overwrite", "--at", "16,3",
                                            "--dither", names[int(dither)]};
      if (fullRange) arguments.push_back("--full-range");
      RunResult r = run(arguments);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_TRUE(readBytes(path("same.tqf")) == bytes);
    }
  }
}

TEST_F(PelltoolEncode, PlacesPadsSqueezesAndFits) {
  struct Case {
    uint32_t width, height;
    std::vector<std::string> options;
    uint16_t rect[4];
  };
  // --square turns 480 lines into 400. --fit scales to the room right of and below the --at point:
  // 1000 x 100 at 320,0 has 320 pixels of width left and becomes 320 x 32, giving 40 to 80 and 0
  // to 32. With 640 x 400 at 0,200 the 200 lines left are the limit, so it becomes 320 x 200.
  const Case cases[] = {
      {13, 5, {"--at", "8,10", "--background", "5"}, {1, 10, 3, 15}},
      {640, 480, {"--square"}, {0, 0, 80, 400}},
      {1280, 800, {"--fit"}, {0, 0, 80, 400}},
      {1000, 100, {"--fit", "--at", "320,0"}, {40, 0, 80, 32}},
      {640, 400, {"--fit", "--at", "0,200"}, {0, 200, 40, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.options[0]);
    Picture picture = levelPicture(c.width, c.height, 4, 9);
    save(picture, "in.bmp");
    std::vector<std::string> arguments = {"in.bmp", "-o", "placed.tqf", "--overwrite"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    RunResult r = run(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> file = readBytes(path("placed.tqf"));
    // The file opens with these four words, low byte first.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(file[2 * i] | file[2 * i + 1] << 8, c.rect[i]) << "word " << i;
    const std::vector<uint8_t> block = decodeBoth(file);
    // Only this picture keeps its size, so only its pixels can be compared one by one. The scaled
    // ones are checked by their rectangle and by both readers agreeing.
    if (c.width == 13) {
      for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 13; ++x) ASSERT_EQ(blockColour(block, 8 + x, 10 + y), indexAtTop(picture, x, y));
        for (uint32_t x = 13; x < 16; ++x) ASSERT_EQ(blockColour(block, 8 + x, 10 + y), 5u);
      }
    }
  }
}

// Padding repeats each line's edge unless --background names a colour (its nearest entry)
// or an index: a white picture whose first pixel is black must not get a black stripe.
TEST_F(PelltoolEncode, PadsWithEachLinesEdgeOrTheBackground) {
  Picture picture;
  picture.pixels.reset(allocatePixelBuffer(&picture.header, 13, 3, 24));
  // Fills the 39 bytes of pixels in each row and leaves any alignment bytes after them alone.
  for (uint32_t y = 0; y < 3; ++y) std::fill_n(picture.row(y), 3 * 13, 0xFF);
  std::fill_n(picture.row(0), 3, 0);           // the first pixel black
  std::fill_n(picture.row(1) + 3 * 12, 3, 0);  // line 1 ends black
  save(picture, "in.bmp");
  struct Case {
    std::vector<std::string> options;
    uint32_t padding[3];  // shown colour of each line's padding
  };
  const Case cases[] = {
      {{}, {0xF0F0F0, 0x000000, 0xF0F0F0}},
      {{"--background", "000000"}, {0, 0, 0}},
      {{"--background", "#a0c0ff"}, {0xF0F0F0, 0xF0F0F0, 0xF0F0F0}},  // nearer white than black
      {{"--background", "0x102010"}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "edge" : c.options[1]);
    std::vector<std::string> arguments = {"in.bmp", "-o", "padded.tqf", "--overwrite"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    RunResult r = run(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> block = decodeBoth(readBytes(path("padded.tqf")));
    ASSERT_FALSE(block.empty());
    // The lone black pixel and its white neighbour must survive as they are; only columns 13 to 15
    // may depend on the option.
    EXPECT_EQ(shownColour(block, blockColour(block, 0, 0)), 0u);
    EXPECT_EQ(shownColour(block, blockColour(block, 1, 0)), 0xF0F0F0u);
    for (int y = 0; y < 3; ++y)
      for (int x = 13; x < 16; ++x) EXPECT_EQ(shownColour(block, blockColour(block, x, y)), c.padding[y]) << x << "," << y;
  }
}

// A PNG of 8-bit samples (or of `bitDepth`, as bytes stored), top row first, each row
// `rowBytes` long; its data in one stored deflate block, so that no compressor of ours is used
// to make it.
std::vector<uint8_t> pngOf(uint8_t colourType, uint32_t width, uint32_t height, const std::vector<uint8_t>& samples,
                           const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunksBeforeData = {},
                           uint8_t bitDepth = 8) {
  auto be32 = [](std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
  };
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const std::string& type, const std::vector<uint8_t>& data) {
    be32(file, uint32_t(data.size()));
    const std::size_t start = file.size();
    file.insert(file.end(), type.begin(), type.end());
    file.insert(file.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = start; i < file.size(); ++i) {
      crc ^= file[i];
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    be32(file, ~crc);
  };
  std::vector<uint8_t> header;
  be32(header, width);
  be32(header, height);
  header.insert(header.end(), {bitDepth, colourType, 0, 0, 0});
  chunk("IHDR", header);
  for (const auto& [type, data] : chunksBeforeData) chunk(type, data);
  const std::size_t rowBytes = samples.size() / height;
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), samples.begin() + y * rowBytes, samples.begin() + (y + 1) * rowBytes);
  }
  std::vector<uint8_t> data = {0x78, 0x01, 0x01, uint8_t(raw.size()), uint8_t(raw.size() >> 8),
                               uint8_t(~raw.size()), uint8_t(~raw.size() >> 8)};
  data.insert(data.end(), raw.begin(), raw.end());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
  be32(data, b << 16 | a);
  chunk("IDAT", data);
  chunk("IEND", {});
  return file;
}

// Transparency is flattened onto white, or onto --background, before the colours are chosen:
// partly transparent pixels blended by their alpha, in RGBA pictures and in palettes with
// transparent entries alike, and a GIF's transparent index.
TEST_F(PelltoolEncode, FlattensTransparencyOntoWhiteOrTheBackground) {
  // 16 x 2 of opaque red; the top-left corner transparent black, the pixel beside it black at
  // alpha 119 (over white 136, level 8 with --full-range).
  std::vector<uint8_t> rgba, indexes(32, 2);
  for (int i = 0; i < 32; ++i) rgba.insert(rgba.end(), {0xFF, 0, 0, 0xFF});
  // Clears two whole pixels, alpha included; the next line then gives the second one its alpha of
  // 119.
  std::fill_n(rgba.begin(), 8, 0);
  rgba[7] = 119;
  indexes[0] = 0, indexes[1] = 1;
  writeBytes(path("rgba.png"), pngOf(6, 16, 2, rgba));
  // The tRNS chunk covers entries 0 and 1 only; entry 2, the red, has no alpha listed and is
  // therefore opaque.
  writeBytes(path("palette.png"), pngOf(3, 16, 2, indexes, {{"PLTE", {0, 0, 0, 0, 0, 0, 0xFF, 0, 0}}, {"tRNS", {0, 119}}}));
  // A GIF whose index 0 (black, the corner) is transparent: its graphic control block goes
  // before the image of a file our writer made.
  Picture gif;
  gif.pixels.reset(allocatePixelBuffer(&gif.header, 16, 2, 4));
  gif.header.setPaletteEntry(2, {0, 0, 0xFF, 0});
  // Two pixels share a byte, the left one in the high half. Eight bytes of 0x22 make 16 pixels of
  // index 2, and 0x02 then changes only the corner to index 0. The pixel beside it stays red, as
  // the GIF cases expect.
  for (uint32_t y = 0; y < 2; ++y) std::fill_n(gif.row(y), 8, 0x22);
  gif.row(0)[0] = 0x02;
  save(gif, "opaque.gif");
  std::vector<uint8_t> gifFile = readBytes(path("opaque.gif"));
  // The GIF header and screen descriptor take 13 bytes, then the colour table follows with 3 bytes
  // an entry. The low three bits of byte 10 give its size: 3 means 2 << 3 = 16 entries, which puts
  // the image at 13 + 48 = 61.
  const std::size_t image = 13 + 3 * (std::size_t{2} << (gifFile[10] & 7));
  // Makes sure the image descriptor really starts here, since a block inserted anywhere else would
  // spoil the file.
  ASSERT_EQ(gifFile[image], 0x2C);
  // The flag byte 0x01 says that a transparent index is given; the two zeros after it are the
  // delay, the next is index 0 and the last ends the block.
  gifFile.insert(gifFile.begin() + static_cast<std::ptrdiff_t>(image), {0x21, 0xF9, 4, 0x01, 0, 0, 0, 0});
  writeBytes(path("transparent.gif"), gifFile);
  struct Case {
    const char* source;
    const char* background;
    uint32_t corner, half;  // shown colours
  };
  const Case cases[] = {
      {"rgba.png", nullptr, 0xF0F0F0, 0x808080},
      {"rgba.png", "0000ff", 0x0000F0, 0x000080},
      {"palette.png", nullptr, 0xF0F0F0, 0x808080},
      {"palette.png", "0000ff", 0x0000F0, 0x000080},
      {"transparent.gif", nullptr, 0xF0F0F0, 0xF00000},
      {"transparent.gif", "0000ff", 0x0000F0, 0xF00000},
      {"opaque.gif", "0000ff", 0x000000, 0xF00000},  // without transparency, read as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " " << (c.background ? c.background : "white"));
    std::vector<std::string> arguments = {c.source, "-o", "flat.tqf", "--overwrite", "--full-range"};
    if (c.background != nullptr) arguments.insert(arguments.end(), {"--background", c.background});
    RunResult r = run(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> block = decodeBoth(readBytes(path("flat.tqf")));
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(shownColour(block, blockColour(block, 0, 0)), c.corner);
    EXPECT_EQ(shownColour(block, blockColour(block, 1, 0)), c.half);
    for (int y = 0; y < 2; ++y)
      for (int x = y == 0 ? 2 : 0; x < 16; ++x) ASSERT_EQ(shownColour(block, blockColour(block, x, y)), 0xF00000u);
  }
}

// The shown colours of the file's 16 entries, each once.
std::set<uint32_t> entriesOf(const std::vector<uint8_t>& block) {
  std::set<uint32_t> entries;
  for (unsigned i = 0; i < 16; ++i) entries.insert(shownColour(block, i));
  return entries;
}

// A black-to-white ramp, as 8-bit and as 16-bit greys (each value v x 257, read back as v):
// 16 different entries in every dithering and on both scales, and without dithering every
// pixel as close as its own rounding to the levels.
TEST_F(PelltoolEncode, GreyRampsGetSixteenDifferentEntriesInEveryDithering) {
  std::vector<uint8_t> eight, sixteen;
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      eight.push_back(uint8_t(x));
      sixteen.insert(sixteen.end(), {uint8_t(x), uint8_t(x)});
    }
  writeBytes(path("ramp8.png"), pngOf(0, 256, 2, eight));
  writeBytes(path("ramp16.png"), pngOf(0, 256, 2, sixteen, {}, 16));
  for (const char* source : {"ramp8.png", "ramp16.png"})
    for (const char* dither : {"none", "floyd-steinberg", "bayer"})
      for (bool fullRange : {false, true}) {
        SCOPED_TRACE(testing::Message() << source << " " << dither << (fullRange ? " full range" : ""));
        std::vector<std::string> arguments = {source, "-o", "ramp.tqf", "--overwrite", "--dither", dither};
        if (fullRange) arguments.push_back("--full-range");
        RunResult r = run(arguments);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<uint8_t> block = decodeBoth(readBytes(path("ramp.tqf")));
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(entriesOf(block).size(), 16u);
        if (std::string(dither) != "none") continue;
        const int step = fullRange ? 17 : 16;
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 256; ++x) {
            const int level = block[3 * blockColour(block, x, y) + 1];
            ASSERT_EQ(std::abs(x - step * level), std::abs(x - step * nearestLevel(uint32_t(x), fullRange))) << x;
          }
      }
}

// The README's example, a fractal drawn with square pixels squeezed to the old screen and
// dithered: every entry different.
TEST_F(PelltoolEncode, TheReadmesDrawingUsesEveryEntry) {
  RunResult made = runProgram(PELLTOOL_PATH, {"fractal", "--size", "640x480", "drawing.png"}, dir->path().string());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  RunResult r = run({"drawing.png", "--square", "-o", "drawing.tqf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> block = decodeBoth(readBytes(path("drawing.tqf")));
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(entriesOf(block).size(), 16u);
}

TEST_F(PelltoolEncode, ImposesAPaletteFromAGimpOrATqf16File) {
  Picture picture = makePicture(64, 8, 24, Pattern::kSmooth, 1);
  save(picture, "in.png");
  std::ofstream(path("three.gpl")) << "GIMP Palette\nName: three\nColumns: 3\n# a comment\n"
                                      "255 0 0 red\n  0 128 0\t green\n16 32 250 blue\n";
  RunResult r = run({"in.png", "-o", "out/", "--palette", "three.gpl"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> block = decodeBoth(readBytes(path("out/in.tqf")));
  const uint32_t expected[16] = {0xF00000, 0x008000, 0x1020F0};  // the nearest levels, x 16
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(shownColour(block, i), expected[i]) << i;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 64; ++x) ASSERT_LT(blockColour(block, x, y), 3u);

  // A TQF16 file lends its 16 colours.
  ASSERT_EQ(run({"in.png", "-o", "again.tqf", "--palette", "out/in.tqf", "--dither", "none"}).exitCode, 0);
  block = decodeBoth(readBytes(path("again.tqf")));
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(shownColour(block, i), i < 3 ? expected[i] : 0u) << i;
}

TEST_F(PelltoolEncode, RefusesBadInputAndWritesNothing) {
  save(levelPicture(700, 300, 4, 1), "in/big.bmp");
  save(levelPicture(16, 4, 4, 2), "in/small.bmp");
  std::ofstream(path("in/junk.png")) << "not a picture";
  {
    std::ofstream gpl(path("many.gpl"));
    gpl << "GIMP Palette\n";
    for (int i = 0; i < 17; ++i) gpl << i << " " << i << " " << i << "\n";
  }
  std::ofstream(path("words.gpl")) << "GIMP Palette\nred green blue\n";
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{"in/big.bmp"}, 1, "in/big.bmp: not encoded: 700 x 300 is larger than the 640 x 400 screen (--fit scales it down)"},
      {{"in/small.bmp", "--at", "632,0"}, 1, "in/small.bmp: not encoded: at 632,0 a picture of 16 x 4 leaves the screen"},
      {{"in/small.bmp", "--at", "0,397"}, 1, "leaves the screen"},
      {{"in/junk.png"}, 1, "in/junk.png: cannot read: not a picture in any format this build reads"},
      {{"in/gone.png"}, 1, "in/gone.png: cannot read: No such file or directory"},
      {{"in/small.bmp", "--at", "4,0"}, 2, "--at takes X,Y on the screen, X a multiple of 8"},
      {{"in/small.bmp", "--at", "640,0"}, 2, "--at takes X,Y"},
      {{"in/small.bmp", "--background", "16"}, 2, "--background takes a palette index from 0 to 15"},
      {{"in/small.bmp", "--background", "ff80"}, 2, "--background takes a palette index from 0 to 15 or a colour: RRGGBB, #RGB"},
      {{"in/small.bmp", "--dither", "atkinson"}, 2, "--dither takes none, floyd-steinberg or bayer"},
      {{"in/small.bmp", "--palette", "none.gpl"}, 2, "cannot read the palette none.gpl: No such file or directory"},
      {{"in/small.bmp", "--palette", "many.gpl"}, 2, "many.gpl: the GIMP palette has more than 16 colours"},
      {{"in/small.bmp", "--palette", "words.gpl"}, 2, "words.gpl: line 2 of the GIMP palette is no colour"},
      {{"in/small.bmp", "--palette", "in"}, 2, "cannot read the palette in: it is a folder"},
      {{"in/small.bmp", "--palette", "words.gpl/"}, 2, "cannot read the palette words.gpl/: "},
      {{"-", "in/big.bmp", "-o", "one.tqf"}, 2, "'-' (standard input) must be the only source"},
      {{}, 2, "name at least one picture or folder"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-o", "out/"});
    if (std::find(c.arguments.begin(), c.arguments.end(), "-o") != c.arguments.end()) arguments = c.arguments;
    RunResult r = run(arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(!fs::exists(path("out")) || tqfFilesIn("out").empty()) << c.message;
    EXPECT_FALSE(fs::exists(path("one.tqf")));
  }
}

// A picture converted from TQF16 carries its rectangle (PNG oFFs, the GIF image's place on a
// 640 x 400 screen) and is encoded back at it, the same picture on the same lines; --at still
// places it elsewhere. A carried place no TQF16 file can have is refused, not moved.
TEST_F(PelltoolEncode, APictureThatCarriesItsPlaceGoesBackThere) {
  const std::vector<uint8_t> badge = readBytes(std::string(PELL_SOURCE_DIR) + "/samples/badge.tqf");
  const auto original = referenceRead(badge);
  ASSERT_TRUE(original);
  fs::copy_file(std::string(PELL_SOURCE_DIR) + "/samples/badge.tqf", path("badge.tqf"));
  for (const char* to : {"png", "gif"}) {
    SCOPED_TRACE(to);
    RunResult converted = runProgram(PELLTOOL_PATH, {"convert", "badge.tqf", "-t", to, "-o", std::string(to) + "/"}, dir->path().string());
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    const std::string picture = std::string(to) + "/badge." + to;
    RunResult info = runProgram(PELLTOOL_PATH, {"info", picture}, dir->path().string());
    EXPECT_EQ(info.exitCode, 1) << info.err;  // it is no TQF16 file
    EXPECT_EQ(info.out, picture + ": " + (to == std::string("png") ? "a PNG picture, not TQF16: 320 x 240, 4 bits\n  placed: 320 x 240 at (160, 80)\n"
                                                                     : "a GIF picture, not TQF16: 320 x 240, 8 bits\n  placed: 320 x 240 at (160, 80) of 640 x 400\n"));
    struct Case {
      std::vector<std::string> options;
      uint16_t rect[4];
    };
    for (const Case& c : {Case{{}, {20, 80, 60, 320}}, Case{{"--at", "0,8"}, {0, 8, 40, 248}}}) {
      std::vector<std::string> arguments = {picture, "-o", "back.tqf", "--overwrite"};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      RunResult r = run(arguments);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::vector<uint8_t> file = readBytes(path("back.tqf"));
      for (int i = 0; i < 4; ++i) EXPECT_EQ(file[2 * i] | file[2 * i + 1] << 8, c.rect[i]) << "word " << i;
      const std::vector<uint8_t> block = decodeBoth(file);
      ASSERT_FALSE(block.empty());
      const int dx = 8 * (c.rect[0] - 20), dy = c.rect[1] - 80;
      for (int y = 80; y < 320; ++y)
        for (int x = 160; x < 480; ++x)
          ASSERT_EQ(shownColour(block, blockColour(block, x + dx, y + dy)),
                    shownColour(original->block, blockColour(original->block, x, y)))
              << x << "," << y;
    }
  }

  // A place that a TQF16 file cannot hold is not taken (another program's offset may be
  // anything); one it can hold but where the picture does not fit is refused as --at would be.
  struct Carried {
    PicturePlace place;
    uint16_t rect[4];     // what the file names when it is written
    std::string refusal;  // or why it is not
  };
  for (const Carried& c : {Carried{{0, 0, 4, 0, 16, 4}, {0, 0, 2, 4}, ""},
                           Carried{{0, 0, 0, 400, 16, 4}, {0, 0, 2, 4}, ""},
                           Carried{{0, 0, 632, 0, 16, 4}, {}, "at 632,0 a picture of 16 x 4 leaves the screen"}}) {
    Picture small = levelPicture(16, 4, 4, 2);
    setPicturePlace(&small.header, c.place);
    save(small, "odd.png");
    RunResult info = runProgram(PELLTOOL_PATH, {"info", "--json", "odd.png"}, dir->path().string());
    EXPECT_NE(info.out.find("\"at\":[" + std::to_string(c.place.left) + "," + std::to_string(c.place.top) + "]"),
              std::string::npos)
        << info.out;
    RunResult r = run({"odd.png", "-o", "odd.tqf", "--overwrite"});
    if (c.refusal.empty()) {
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::vector<uint8_t> file = readBytes(path("odd.tqf"));
      for (int i = 0; i < 4; ++i) EXPECT_EQ(file[2 * i] | file[2 * i + 1] << 8, c.rect[i]) << "word " << i;
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(path("odd.tqf")));
    }
    r = run({"odd.png", "-o", "odd.tqf", "--at", "8,8", "--overwrite"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    fs::remove(path("odd.tqf"));
  }
}

// A 16000 x 16000 palette PNG of 200 KB (a private chunk makes it long enough for what it
// claims) whose image data is no deflate stream: decoding any of it would call it damaged.
// encode refuses it by the size its header claims, in a few MB, with -j and --fit too.
TEST_F(PelltoolEncode, APictureTooLargeIsRefusedByItsClaimBeforeDecoding) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& chunk : {pngChunk("IHDR", {0, 0, 0x3E, 0x80, 0, 0, 0x3E, 0x80, 4, 3, 0, 0, 0}),
                            pngChunk("PLTE", std::vector<uint8_t>(48, 0x80)), pngChunk("prVt", std::vector<uint8_t>(200000, 0)),
                            pngChunk("IDAT", {0xFF, 0xFF, 0xFF, 0xFF}), pngChunk("IEND", {})})
    file.insert(file.end(), chunk.begin(), chunk.end());
  writeBytes(path("claims.png"), file);
  const std::string screen = "claims.png: not encoded: 16000 x 16000 is larger than the 640 x 400 screen";
  const std::string fit = "claims.png: not encoded: 16000 x 16000 is more than --fit takes";
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  for (const Case& c : {Case{{}, screen}, Case{{"-j", "2"}, screen}, Case{{"--square"}, screen}, Case{{"--fit"}, fit},
                        Case{{"--fit", "-j", "3"}, fit}}) {
    std::vector<std::string> arguments = {"encode", path("claims.png"), "-o", path("out.tqf")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    MeasuredRun r = runMeasuringPeak(PELLTOOL_PATH, arguments);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_GT(r.peakResidentKb, 0);
    EXPECT_LT(r.peakResidentKb, 64 * 1024) << r.err;
    EXPECT_FALSE(fs::exists(path("out.tqf")));
  }
  // 480 lines squeezed to 400 are within the bound.
  Picture tall = levelPicture(16, 480, 4, 3);
  save(tall, "tall.bmp");
  RunResult r = run({"tall.bmp", "-o", "tall.tqf", "--square"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(PelltoolEncode, KeepsTheBatchRules) {
  save(levelPicture(16, 4, 4, 1), "in/a.bmp");
  save(makePicture(20, 6, 24, Pattern::kSmooth, 2), "in/deeper/B.PNG");
  // The signature is right and the rest is missing, so this is reported as a damaged GIF, unlike
  // junk.png above, which matches no format.
  std::ofstream(path("in/c.gif")) << "GIF89a, but no more";
  std::ofstream(path("in/notes.txt")) << "not taken from a folder";

  RunResult r = run({"in", "-o", "out"});
  EXPECT_EQ(r.exitCode, 1);
  // The text file appears in none of the three counts, and the damaged GIF does not keep the other
  // two from being encoded, though it does make the exit code 1.
  EXPECT_EQ(r.out, "2 encoded, 1 failed, 0 skipped\n");
  EXPECT_NE(r.err.find("pelltool encode: in/c.gif: cannot read: the GIF data is damaged"), std::string::npos) << r.err;
  EXPECT_EQ(tqfFilesIn("out"), (std::vector<std::string>{"a.tqf", "deeper/B.tqf"}));

  // Never replaced unasked; replaced atomically with --overwrite.
  const std::vector<uint8_t> before = readBytes(path("out/a.tqf"));
  // Three bytes that no encoding would give show whether the existing file was touched.
  writeBytes(path("out/a.tqf"), {1, 2, 3});
  r = run({"in/a.bmp", "-o", "out"});
  // A skipped picture is no failure, so the exit code stays 0.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "0 encoded, 0 failed, 1 skipped\n");
  EXPECT_NE(r.err.find("in/a.bmp: skipped, out/a.tqf already exists (--overwrite replaces it)"), std::string::npos);
  EXPECT_EQ(readBytes(path("out/a.tqf")), (std::vector<uint8_t>{1, 2, 3}));
  r = run({"in/a.bmp", "-o", "out", "--overwrite"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The same picture with the same options must give the same bytes, so the first result serves as
  // the expected one here and below.
  EXPECT_EQ(readBytes(path("out/a.tqf")), before);

  // Beside the source without -o; one named file with -o FILE.tqf.
  ASSERT_EQ(run({"in/a.bmp"}).exitCode, 0);
  EXPECT_EQ(readBytes(path("in/a.tqf")), before);
  // The upper-case extension still marks a file rather than a folder; the name is kept as typed
  // and its missing folder is created.
  ASSERT_EQ(run({"in/a.bmp", "-o", "named/picture.TQF"}).exitCode, 0);
  EXPECT_EQ(readBytes(path("named/picture.TQF")), before);
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(dir->path()))
    if (e.path().filename().string().rfind(".pell-tmp", 0) == 0) left.push_back(e.path().string());
  // The message is evaluated only when the check fails, so left[0] is not read from an empty list.
  EXPECT_TRUE(left.empty()) << left[0];
}

}  // namespace
}  // namespace pell::test

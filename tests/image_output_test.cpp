// pellcvt writes every extension of the output table; each output is read by a reader that is
// not ours (Pillow, or a script written from the raw plane and IPF descriptions alone) and
// back through readImageFile, and compared with the picture the fixture's description gives.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "mini_json.h"
#include "pell/decode/convert_source.h"
#include "pell/decode/image_procedures.h"
#include "pell/services/console.h"
#include "pell/services/image_formats.h"
#include "pell/services/whole_file.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/image_write.h"
#include "picture_fixture.h"
#include "test_support.h"

namespace pell::test {
namespace {

// JPEG at quality 95 and 4:4:4 on the fixtures' pixel noise: under 3 levels on average and
// about 20 at the sharpest edges (measured); the bounds leave some room for other builds of
// the library.
constexpr double kJpegMeanError = 4.0;
constexpr int kJpegLargestError = 40;

// The fixture's picture as its description works it out: palette and indexes, top row first.
struct ExpectedPicture {
  int width = 0;
  int height = 0;
  uint32_t palette[16] = {};
  std::vector<uint8_t> indexes;
  uint32_t colour(int x, int top) const { return palette[indexes[top * width + x]]; }
};

ExpectedPicture loadExpected(const std::string& fixture) {
  std::ifstream in(dataPath("conformance/" + fixture + ".json"));
  std::stringstream text;
  text << in.rdbuf();
  Json json = Json::parse(text.str());
  ExpectedPicture picture;
  picture.width = static_cast<int>(json["width"].number);
  picture.height = static_cast<int>(json["height"].number);
  for (int i = 0; i < 16; ++i) {
    const Json& bgr = json["palette_bgr"][i];
    picture.palette[i] = static_cast<uint32_t>(bgr[2].number << 16 | bgr[1].number << 8 | bgr[0].number);
  }
  for (int top = 0; top < picture.height; ++top) {
    for (char c : json["rows"][top].text) picture.indexes.push_back(static_cast<uint8_t>(std::stoi(std::string(1, c), nullptr, 16)));
  }
  return picture;
}

enum class Check { kExact, kNear, kScreen };

struct OutputFormat {
  const char* extension;
  const char* reader;  // a script in tests/tools
  Check check;
};

const OutputFormat kFormats[] = {
    {".BMP", "read_image.py", Check::kExact},    {".JPG", "read_image.py", Check::kNear},
    {".JPEG", "read_image.py", Check::kNear},    {".GIF", "read_image.py", Check::kExact},
    {".RGB", "read_planes.py", Check::kScreen},  {".CGD", "read_planes.py", Check::kScreen},
    {".CGX", "read_planes.py", Check::kScreen},  {".BLK", "read_planes.py", Check::kScreen},
    {".IPF", "read_ipf.py", Check::kExact},      {".IPQ", "read_ipf.py", Check::kExact},
};

// Colours (and, where both sides are indexed, indexes) of a read picture against the
// expected one; raw plane screens are 640 x 400 with the picture at the top-left.
struct Comparison {
  std::vector<uint32_t> got, want;
  int indexMismatches = 0;
  int outsideNotZero = 0;
};

template <typename Colour, typename Index>
Comparison compare(const ExpectedPicture& e, int width, int height, Colour colourAt, Index indexAt) {
  Comparison c;
  for (int top = 0; top < height; ++top) {
    for (int x = 0; x < width; ++x) {
      if (x >= e.width || top >= e.height) {
        c.outsideNotZero += indexAt(x, top) != 0;
        continue;
      }
      c.got.push_back(colourAt(x, top));
      c.want.push_back(e.colour(x, top));
      int index = indexAt(x, top);
      if (index >= 0 && index != e.indexes[top * e.width + x]) ++c.indexMismatches;
    }
  }
  return c;
}

void expectMatch(const Comparison& c, Check check) {
  EXPECT_EQ(c.outsideNotZero, 0);
  if (check == Check::kNear) {
    ColourError error = compareColours(c.got, c.want);
    EXPECT_LE(error.mean, kJpegMeanError);
    EXPECT_LE(error.largest, kJpegLargestError);
    return;
  }
  EXPECT_EQ(c.indexMismatches, 0);
  EXPECT_TRUE(c.got == c.want) << "colours differ";
}

void checkForeign(const ForeignImage& image, const ExpectedPicture& e, Check check) {
  ASSERT_TRUE(image.ok) << image.error;
  int width = check == Check::kScreen ? 640 : e.width, height = check == Check::kScreen ? 400 : e.height;
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  ASSERT_EQ(image.mode, check == Check::kNear ? "RGB" : "P");
  std::vector<uint32_t> rgb = toRgb(image);
  bool indexed = image.mode == "P";
  expectMatch(compare(e, width, height,
                      [&](int x, int top) { return rgb[top * width + x]; },
                      [&](int x, int top) { return indexed ? int(image.pixels[top * width + x]) : -1; }),
              check);
}

void checkReadBack(const Picture& p, const ExpectedPicture& e, Check check, uint32_t bits) {
  ASSERT_NE(p.pixels, nullptr);
  int width = check == Check::kScreen ? 640 : e.width, height = check == Check::kScreen ? 400 : e.height;
  ASSERT_EQ(p.width(), uint32_t(width));
  ASSERT_EQ(p.height(), uint32_t(height));
  ASSERT_EQ(p.bits(), bits);
  expectMatch(compare(e, width, height,
                      [&](int x, int top) { return colourAtTop(p, x, top); },
                      [&](int x, int top) { return bits == 24 ? -1 : int(indexAtTop(p, x, top)); }),
              check);
}

class PellcvtOutput : public ::testing::TestWithParam<std::tuple<std::string, OutputFormat>> {};

TEST_P(PellcvtOutput, IsReadAlikeByAnotherReaderAndOurs) {
  const auto& [fixture, format] = GetParam();
  ExpectedPicture expected = loadExpected(fixture);
  TempDir dir;
  std::string out = dir.file(std::string("out") + format.extension);
  RunResult run = runProgram(PELLCVT_PATH, {dataPath("conformance/" + fixture + ".tqf"), out});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{std::string("out") + format.extension});

  checkForeign(readWithTool(format.reader, out), expected, format.check);

  installImageProcedures();
  Picture back;
  back.pixels.reset(readImageFile(out.c_str(), &back.header));
  uint32_t bits = format.check == Check::kNear ? 24 : std::string(format.extension) == ".GIF" ? 8 : 4;
  checkReadBack(back, expected, format.check, bits);
}

std::string formatName(const ::testing::TestParamInfo<std::tuple<std::string, OutputFormat>>& info) {
  return std::get<0>(info.param) + "_" + (std::get<1>(info.param).extension + 1);
}

INSTANTIATE_TEST_SUITE_P(EveryExtension, PellcvtOutput,
                         ::testing::Combine(::testing::Values("full_screen", "plane_copies_and_mask"),
                                            ::testing::ValuesIn(kFormats)),
                         formatName);

// The converted full screen written as .CGX and read back is the same bitmap, byte for byte,
// with the same palette.
TEST(RawPlaneOutput, CgxOfAConvertedScreenReadsBackTheSame) {
  installImageProcedures();
  uint32_t byteCount = 0;
  uint8_t* source = loadWholeFile(dataPath("conformance/full_screen.tqf").c_str(), &byteCount);
  ASSERT_NE(source, nullptr);
  Picture converted;
  converted.pixels.reset(convertSourceQuietly(source, byteCount, &converted.header));
  freeBlock(source);
  ASSERT_NE(converted.pixels, nullptr);
  ASSERT_EQ(converted.width(), 640u);

  TempDir dir;
  std::string name = dir.file("screen.cgx");
  ASSERT_EQ(writeImageFile(converted.pixels.get(), &converted.header, name.c_str(), kRawPlanesProc), 0u);
  Picture back;
  back.pixels.reset(readImageFile(name.c_str(), &back.header));
  ASSERT_NE(back.pixels, nullptr);
  ASSERT_EQ(back.header.imageSize(), converted.header.imageSize());
  EXPECT_EQ(std::memcmp(back.pixels.get(), converted.pixels.get(), converted.header.imageSize()), 0);
  EXPECT_EQ(std::memcmp(back.header.palette(), converted.header.palette(), 16 * 4), 0);
}

// The library's road from a name to a format is pelltool's: every row pelltool offers, PNG
// included, in any letter case; a name that none has fails with the list and writes nothing.
TEST(WriteImageFileForName, WritesWhatPelltoolWrites) {
  installImageProcedures();
  for (const ImageFormat& format : kImageFormats) {
    std::string name = std::string("dir.x/pic") + format.extension;
    EXPECT_EQ(imageProcCodeForName(name.c_str()),
              (format.programs & kOfferedByPelltool) != 0 ? procCodeOf(format) : 0u)
        << name;
  }
  const char* none[] = {"pic.tga", "pic", "pic.", "dir.png/pic", ""};
  for (const char* name : none) EXPECT_EQ(imageProcCodeForName(name), 0u) << name;
  EXPECT_EQ(imageProcCodeForName(nullptr), 0u);

  Picture picture = makePicture(47, 33, 4, Pattern::kNoise);
  TempDir dir;
  const struct {
    const char* name;
    std::vector<uint8_t> signature;
  } cases[] = {
      {"a.Png", {0x89, 'P', 'N', 'G'}}, {"a.bmp", {'B', 'M'}}, {"a.GIF", {'G', 'I', 'F'}},
      {"a.jpeg", {0xFF, 0xD8, 0xFF}},
  };
  for (const auto& c : cases) {
    std::string name = dir.file(c.name);
    Failure failure;
    ASSERT_EQ(writeImageFileForName(picture.pixels.get(), &picture.header, name.c_str(), &failure), 0u)
        << c.name << ": " << (failure.text ? failure.text : "");
    std::vector<uint8_t> bytes = readBytes(name);
    ASSERT_GE(bytes.size(), c.signature.size()) << c.name;
    EXPECT_TRUE(std::equal(c.signature.begin(), c.signature.end(), bytes.begin())) << c.name;
  }
  Picture back;
  back.pixels.reset(readImageFile(dir.file("a.Png").c_str(), &back.header));
  ASSERT_NE(back.pixels, nullptr);
  for (uint32_t top = 0; top < 33; ++top)
    for (uint32_t x = 0; x < 47; ++x) ASSERT_EQ(colourAtTop(back, x, top), colourAtTop(picture, x, top));

  // Refused before anything is opened: an existing file stays, no other appears.
  writeBytes(dir.file("old.tga"), {1, 2, 3});
  std::vector<std::string> before = dir.entries();
  Failure failure;
  EXPECT_EQ(writeImageFileForName(picture.pixels.get(), &picture.header, dir.file("old.tga").c_str(), &failure), 1u);
  EXPECT_EQ(failure.reason, FailureReason::kBadArgument);
  ASSERT_NE(failure.text, nullptr);
  EXPECT_NE(std::string(failure.text).find(".BMP"), std::string::npos) << failure.text;
  EXPECT_NE(std::string(failure.text).find(".PNG"), std::string::npos) << failure.text;
  EXPECT_EQ(writeImageFileForName(picture.pixels.get(), &picture.header, dir.file("pic").c_str(), nullptr), 1u);
  EXPECT_EQ(dir.entries(), before);
  EXPECT_EQ(readBytes(dir.file("old.tga")), (std::vector<uint8_t>{1, 2, 3}));

  // A failure of the write itself carries its own reason.
  EXPECT_EQ(writeImageFileForName(picture.pixels.get(), &picture.header, dir.file("no/such/a.png").c_str(), &failure), 1u);
  EXPECT_EQ(failure.reason, FailureReason::kNoSuchFile);
}

}  // namespace
}  // namespace pell::test

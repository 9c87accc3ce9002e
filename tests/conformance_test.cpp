// The conformance fixtures, converted by the built converter to BMP and read back by Pillow.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mini_json.h"
#include "test_support.h"

namespace pell::test {
namespace {

Json loadCase(const std::string& name) {
  std::ifstream in(dataPath("conformance/" + name + ".json"));
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, ConvertsToItsExpectedResult) {
  Json expected = loadCase(GetParam());
  TempDir dir;
  std::string out = dir.file("out.bmp");
  RunResult run = runProgram(PELLCVT_PATH, {dataPath("conformance/" + GetParam() + ".tqf"), out});
  ASSERT_EQ(run.exitCode, expected["expect_exit"].number) << run.out;
  EXPECT_EQ(run.err, "");
  // A refused picture must leave nothing behind: any partial or temporary file in the directory
  // fails the comparison. Such a fixture needs no key but expect_exit, since the test returns
  // before it looks up the others.
  if (expected["expect_exit"].number != 0) {
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    return;
  }
  // Searched for anywhere in the output, so the program may print other text around these two
  // lines.
  std::string topBtm = "Top " + std::to_string(expected["top"].number) + "\r\nBtm " +
                       std::to_string(expected["btm"].number) + "\r\n";
  EXPECT_NE(run.out.find(topBtm), std::string::npos) << run.out;

  ForeignImage image = readWithPillow(out);
  ASSERT_TRUE(image.ok) << image.error;
  ASSERT_EQ(image.mode, "P");
  ASSERT_EQ(image.width, expected["width"].number);
  ASSERT_EQ(image.height, expected["height"].number);
  for (int i = 0; i < 16; ++i) {
    const Json& bgr = expected["palette_bgr"][i];
    // The fixture lists blue, green, red, while an image entry has red in the high byte: [1, 2, 3]
    // becomes 0x030201.
    uint32_t rgb = static_cast<uint32_t>(bgr[2].number << 16 | bgr[1].number << 8 | bgr[0].number);
    EXPECT_EQ(image.palette[i], rgb) << "palette entry " << i;
  }
  for (int y = 0; y < image.height; ++y) {
    const std::string& row = expected["rows"][y].text;
    std::string got;
    // One hex digit per pixel, so index 10 reads as 'a' and the row is compared as a string as
    // long as the picture is wide.
    for (int x = 0; x < image.width; ++x) got += "0123456789abcdef"[image.pixels[y * image.width + x]];
    // Stops at the first wrong row, so one shifted picture does not report hundreds of them.
    ASSERT_EQ(got, row) << "row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Conformance,
                         ::testing::Values("full_screen", "plane_copies_and_mask",
                                           "copy_left_at_column_0_line_0", "runs_past_the_picture",
                                           "truncated", "rect_past_the_screen"));

}  // namespace
}  // namespace pell::test

// Four-colour JPEG: CMYK files of Pillow and ImageMagick (with Adobe's marker, stored
// inverted), YCCK, and CMYK without the marker (stored as ink), read to RGB as Pillow reads
// them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "pell/decode/image_procedures.h"
#include "pell/toolkit/image_read.h"
#include "picture_fixture.h"
#include "test_support.h"

namespace pell::test {
namespace {

constexpr int kWidth = 47, kHeight = 33;

// The ink (0 none, 255 full) of cyan, magenta, yellow and black at a pixel: slopes that
// cross, so that every mix turns up.
void inkAt(int x, int y, uint8_t ink[4]) {
  ink[0] = uint8_t(x * 5 + y);
  ink[1] = uint8_t(255 - y * 7);
  ink[2] = uint8_t(x * 3 + y * 4);
  ink[3] = uint8_t((x + y) % 3 == 0 ? 0 : x * 2 + 30);
}

// A four-colour JPEG through libjpeg itself: `space` is JCS_CMYK or JCS_YCCK; with Adobe's
// marker the samples are stored inverted, as Adobe's programs do.
std::vector<uint8_t> fourColourJpeg(J_COLOR_SPACE space, bool adobe) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&c, &buffer, &length);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, space);
  jpeg_set_quality(&c, 95, TRUE);
  c.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(4 * kWidth);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < kWidth; ++x) {
      inkAt(x, static_cast<int>(c.next_scanline), &row[4 * x]);
      for (int k = 0; adobe && k < 4; ++k) row[4 * x + k] = uint8_t(255 - row[4 * x + k]);
    }
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&c, &line, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> file(buffer, buffer + length);
  std::free(buffer);
  return file;
}

class JpegColour : public ::testing::Test {
 protected:
  void SetUp() override { installImageProcedures(); }
  std::vector<uint32_t> ours(const std::string& path) {
    Picture p;
    Failure failure;
    p.pixels.reset(readImageFile(path.c_str(), &p.header, &failure));
    EXPECT_NE(p.pixels, nullptr) << (failure.text ? failure.text : "");
    std::vector<uint32_t> colours;
    if (p.pixels == nullptr) return colours;
    EXPECT_EQ(p.bits(), 24u);
    for (uint32_t y = 0; y < p.height(); ++y)
      for (uint32_t x = 0; x < p.width(); ++x) colours.push_back(colourAtTop(p, x, y));
    return colours;
  }
  TempDir dir;
};

TEST_F(JpegColour, CmykAndYcckReadAsPillowReadsThem) {
  std::string pillow = dir.file("pillow.jpg"), magick = dir.file("magick.jpg"), source = dir.file("source.png");
  ASSERT_EQ(runProgram("/usr/bin/python3", {std::string(PELL_TEST_TOOLS) + "/write_image.py", pillow, "CMYK"}).exitCode, 0);
  ASSERT_EQ(runProgram("/usr/bin/python3", {std::string(PELL_TEST_TOOLS) + "/write_image.py", source, "RGB"}).exitCode, 0);
  RunResult made = runProgram("/usr/bin/convert", {source, "-colorspace", "CMYK", magick});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::string ycck = dir.file("ycck.jpg"), cmyk = dir.file("cmyk.jpg");
  writeBytes(ycck, fourColourJpeg(JCS_YCCK, true));
  writeBytes(cmyk, fourColourJpeg(JCS_CMYK, true));
  for (const std::string& path : {pillow, magick, ycck, cmyk}) {
    SCOPED_TRACE(path);
    ForeignImage theirs = readWithPillow(path);
    ASSERT_TRUE(theirs.ok) << theirs.error;
    EXPECT_TRUE(ours(path) == toRgb(theirs)) << "colours differ from Pillow's";
  }
}

// Without Adobe's marker the samples are the ink itself. Pillow takes every CMYK file for
// inverted, so the file is compared with the same inks stored the Adobe way, as Pillow
// reads that one; the two codings round differently by a level or two.
TEST_F(JpegColour, CmykWithoutAdobesMarkerIsReadAsInk) {
  std::string plain = dir.file("plain.jpg"), adobe = dir.file("adobe.jpg");
  writeBytes(plain, fourColourJpeg(JCS_CMYK, false));
  writeBytes(adobe, fourColourJpeg(JCS_CMYK, true));
  ForeignImage theirs = readWithPillow(adobe);
  ASSERT_TRUE(theirs.ok) << theirs.error;
  ColourError error = compareColours(ours(plain), toRgb(theirs));
  EXPECT_LE(error.largest, 3) << "mean " << error.mean;
}

}  // namespace
}  // namespace pell::test

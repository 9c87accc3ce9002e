// The raw plane writer's table-driven split held to the plain one (a pixel at a time, a bit
// at a time) on the worst pictures, the conformance screens and odd sizes whose rows carry
// junk past the width.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/decode/plane_merge.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/image_io.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/standard_form.h"
#include "picture_rows.h"
#include "support/tqf16_worst_cases.h"
#include "test_support.h"

namespace pell {
namespace {

namespace ts = testsupport;

using Picture = test::PictureRows;

// What the writer must produce for a ".CGX" name: the planes 32768 bytes apart behind the
// palette, each pixel's bits set one by one.
std::vector<uint8_t> plainCgx(const Picture& p) {
  std::vector<uint8_t> file(kDecodedPlanesLength, 0);
  for (int i = 0; i < 16; ++i) {
    PaletteEntry e = p.header.paletteEntry(i);
    file[3 * i] = e.green >> 4, file[3 * i + 1] = e.red >> 4, file[3 * i + 2] = e.blue >> 4;
  }
  uint32_t width = p.header.width(), height = p.header.height();
  std::size_t stride = rowStride(p.header);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = p.rows.data() + (height - 1 - y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t colour = indexAt(row, x, 4);
      for (uint32_t k = 0; k < 4; ++k)
        if (colour & (1u << k)) file[48 + k * 32768 + y * 80 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return file;
}

std::vector<uint8_t> writtenCgx(const Picture& p) {
  const ImageProcedure* procedure = findImageProcedure(kRawPlanesProc);
  std::vector<uint8_t> file;
  EXPECT_FALSE(procedure->write(p.header.bytes, p.rows.data(), p.rows.size(), "PICTURE.CGX", file).failed());
  return file;
}

TEST(RawPlaneWriter, SplitsAsThePlainWayDoesOnTheWorstPicturesAndFixtures) {
  installImageProcedures();
  std::vector<std::vector<uint8_t>> sources;
  for (ts::WorstCase kind : ts::kWorstCases) sources.push_back(ts::worstCaseTqf16(kind));
  for (const char* name : {"full_screen", "plane_copies_and_mask", "runs_past_the_picture"})
    sources.push_back(test::readBytes(test::dataPath(std::string("conformance/") + name + ".tqf")));
  for (const auto& source : sources) {
    Picture p = test::mergedScreen(source);
    ASSERT_FALSE(p.rows.empty());
    EXPECT_TRUE(writtenCgx(p) == plainCgx(p));
  }
}

TEST(RawPlaneWriter, SplitsOddSizesAndIgnoresWhatLiesPastTheWidth) {
  installImageProcedures();
  std::mt19937 random(47);
  for (auto [width, height] : {std::pair{47u, 33u}, {1u, 1u}, {8u, 400u}, {639u, 2u}, {640u, 400u}, {13u, 7u}}) {
    Picture p;
    startStandardHeader(&p.header, width, height, 4);
    for (int i = 0; i < 16; ++i)
      p.header.setPaletteEntry(i, {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), 0x30, 0});
    p.rows.resize(p.header.imageSize());
    for (auto& byte : p.rows) byte = static_cast<uint8_t>(random());  // junk in the pads too
    EXPECT_TRUE(writtenCgx(p) == plainCgx(p)) << width << " x " << height;
  }
}

}  // namespace
}  // namespace pell

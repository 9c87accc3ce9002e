// The fast writer of palette PNG files held to libpng's: the same pictures read back, index
// for index and colour for colour, from the worst pictures, the conformance screens and odd
// sizes of every palette depth.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pell/decode/plane_merge.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/toolkit/image_procs/png_indexed_writer.h"
#include "pell/toolkit/image_procs/png_proc.h"
#include "pell/toolkit/image_procs/standard_form.h"
#include "picture_rows.h"
#include "support/tqf16_worst_cases.h"
#include "test_support.h"

namespace pell {
namespace {

namespace ts = testsupport;

using Picture = test::PictureRows;

// Writes the picture with both writers and reads both files back through the same reader, so a
// difference can come only from the files. Rows are compared with each other and not with the
// input, because the reader may deliver another depth: a 1-bit picture comes back at 4 bits. The
// palettes are compared over their full length, unused entries included.
void expectSamePicture(const Picture& in, const std::string& what) {
  std::vector<uint8_t> fast, plain;
  ASSERT_FALSE(writeIndexedPngWithLibdeflate(in.header, in.rows.data(), fast).failed()) << what;
  ASSERT_FALSE(writePngThroughLibpng(in.header, in.rows.data(), plain).failed()) << what;
  Picture a = test::readBackWith(pngProcedure(), fast, "picture.png");
  Picture b = test::readBackWith(pngProcedure(), plain, "picture.png");
  EXPECT_EQ(a.header.width(), in.header.width()) << what;
  EXPECT_EQ(a.header.height(), in.header.height()) << what;
  EXPECT_EQ(a.header.bitsPerPixel(), b.header.bitsPerPixel()) << what;
  EXPECT_EQ(std::memcmp(a.header.palette(), b.header.palette(), 4 * kPaletteEntries), 0) << what;
  EXPECT_TRUE(a.rows == b.rows) << what;
}

TEST(IndexedPngWriter, WritesWhatLibpngWritesOfTheWorstPicturesAndFixtures) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sources;
  for (ts::WorstCase kind : ts::kWorstCases) sources.emplace_back(ts::worstCaseName(kind), ts::worstCaseTqf16(kind));
  for (const char* name : {"full_screen", "plane_copies_and_mask", "copy_left_at_column_0_line_0"})
    sources.emplace_back(name, test::readBytes(test::dataPath(std::string("conformance/") + name + ".tqf")));
  for (const auto& [name, source] : sources) {
    // An empty result means the source gave no picture; stopping here keeps that apart from a
    // fault in the writers.
    Picture p = test::mergedScreen(source);
    ASSERT_FALSE(p.rows.empty()) << name;
    expectSamePicture(p, name);
  }
}

TEST(IndexedPngWriter, WritesWhatLibpngWritesAtEveryPaletteDepthAndOddSize) {
  std::mt19937 random(33);
  for (uint16_t bits : {1, 4, 8}) {
    // Widths 47, 3 and 1 end a row partway through a byte at 1 and 4 bits, while 640 fills its
    // bytes exactly.
    for (auto [width, height] : {std::pair{47u, 33u}, {1u, 1u}, {640u, 400u}, {3u, 200u}}) {
      Picture p;
      startStandardHeader(&p.header, width, height, bits);
      for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i)
        p.header.setPaletteEntry(i, {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                     static_cast<uint8_t>(random()), 0});
      p.rows.resize(p.header.imageSize());
      // About two bytes in three are 0x11 and the rest are random, so the compressor meets both
      // runs and noise. The fixed seed repeats the same pictures on each run.
      for (auto& byte : p.rows) byte = static_cast<uint8_t>(random() % 3 == 0 ? random() : 0x11);
      expectSamePicture(p, std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bits));
    }
  }
}

}  // namespace
}  // namespace pell

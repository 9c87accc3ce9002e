// Our LZW coding of GIF pictures held to giflib's: both files read back to the same indexes
// and palette, for the worst pictures, the conformance screens and odd sizes at 1 and 4 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pell/decode/plane_merge.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/toolkit/image_procs/gif_writer.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/standard_form.h"
#include "picture_rows.h"
#include "support/tqf16_worst_cases.h"
#include "test_support.h"

namespace pell {
namespace {

namespace ts = testsupport;

using Picture = test::PictureRows;

// Writes one picture with both codings, reads both files back through the same gifProcedure() and
// compares the two results. The coded bytes are not compared, so the two codings may differ in
// length and content. A failed ASSERT here leaves only this helper; the caller's loop goes on to
// its next picture.
void expectSamePicture(const Picture& in, const std::string& what) {
  std::vector<uint8_t> ours, theirs;
  ASSERT_FALSE(writeGifCoded(in.header, in.rows.data(), ours, GifCoding::ours).failed()) << what;
  ASSERT_FALSE(writeGifCoded(in.header, in.rows.data(), theirs, GifCoding::giflib).failed()) << what;
  Picture a = test::readBackWith(gifProcedure(), ours, "picture.gif");
  Picture b = test::readBackWith(gifProcedure(), theirs, "picture.gif");
  EXPECT_EQ(a.header.width(), in.header.width()) << what;
  EXPECT_EQ(a.header.height(), in.header.height()) << what;
  // Covers the whole header, palette included. Only width and height are held to the input; the
  // rest is one reading against the other.
  EXPECT_EQ(std::memcmp(a.header.bytes, b.header.bytes, kImageHeaderLength), 0) << what;
  EXPECT_TRUE(a.rows == b.rows) << what;
}

TEST(GifCoding, OursReadsBackAsGiflibsOnTheWorstPicturesAndFixtures) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sources;
  for (ts::WorstCase kind : ts::kWorstCases) sources.emplace_back(ts::worstCaseName(kind), ts::worstCaseTqf16(kind));
  for (const char* name : {"full_screen", "plane_copies_and_mask", "runs_past_the_picture"})
    sources.emplace_back(name, test::readBytes(test::dataPath(std::string("conformance/") + name + ".tqf")));
  for (const auto& [name, source] : sources) {
    Picture p = test::mergedScreen(source);
    ASSERT_FALSE(p.rows.empty()) << name;
    expectSamePicture(p, name);
  }
}

TEST(GifCoding, OursReadsBackAsGiflibsAtOneAndFourBits) {
  std::mt19937 random(71);
  for (uint16_t bits : {1, 4}) {
    // Odd sizes; noise that restarts the dictionary many times; flat areas of long strings.
    for (auto [width, height] : {std::pair{47u, 33u}, {1u, 1u}, {640u, 400u}, {2u, 3000u}}) {
      for (bool noisy : {true, false}) {
        Picture p;
        startStandardHeader(&p.header, width, height, bits);
        // Sets 2 or 16 entries. The largest first component is 15 * 15 = 225, so no two entries
        // share a colour through wrapping.
        for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i)
          p.header.setPaletteEntry(i, {static_cast<uint8_t>(i * 15), static_cast<uint8_t>(i), 7, 0});
        p.rows.resize(p.header.imageSize());
        // Flat pictures take a random byte about once in fifty and 0x33 otherwise: index 3 twice
        // at 4 bits, pixels 0,0,1,1 repeated at 1 bit. Row padding is filled too, which is
        // harmless because p.rows is not compared with the readings.
        for (auto& byte : p.rows) byte = static_cast<uint8_t>(noisy ? random() : (random() % 50 == 0 ? random() : 0x33));
        expectSamePicture(p, std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bits) +
                                 (noisy ? " noise" : " flat"));
      }
    }
  }
}

}  // namespace
}  // namespace pell

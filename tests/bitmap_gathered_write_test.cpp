// A bitmap file is written as its head and the caller's rows in one gathered write; the file
// must hold exactly what the procedure's whole-file writer gives, for the converter's
// pictures (the worst ones and the conformance fixtures) and odd sizes of every depth.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pell/decode/convert_source.h"
#include "pell/decode/image_procedures.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/standard_form.h"
#include "pell/toolkit/image_write.h"
#include "support/tqf16_worst_cases.h"
#include "test_support.h"

namespace pell {
namespace {

namespace ts = testsupport;

void expectFileAsWholeWriterGives(const ImageHeader& header, const uint8_t* rows, const std::string& what) {
  test::TempDir dir;
  std::string path = dir.file("picture.bmp");
  ASSERT_EQ(writeImageFile(rows, &header, path.c_str(), kBitmapProc), 0u) << what;
  std::vector<uint8_t> whole;
  ASSERT_FALSE(findImageProcedure(kBitmapProc)->write(header.bytes, rows, header.imageSize(), path.c_str(), whole).failed());
  EXPECT_TRUE(test::readBytes(path) == whole) << what;
}

TEST(BitmapGatheredWrite, WritesWhatTheWholeFileWriterGives) {
  installImageProcedures();
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sources;
  for (ts::WorstCase kind : ts::kWorstCases) sources.emplace_back(ts::worstCaseName(kind), ts::worstCaseTqf16(kind));
  for (const char* name : {"full_screen", "plane_copies_and_mask", "copy_left_at_column_0_line_0"})
    sources.emplace_back(name, test::readBytes(test::dataPath(std::string("conformance/") + name + ".tqf")));
  for (const auto& [name, source] : sources) {
    ImageHeader header{};
    PixelBufferOwner pixels(convertSourceQuietly(source.data(), static_cast<uint32_t>(source.size()), &header));
    ASSERT_TRUE(pixels) << name;
    expectFileAsWholeWriterGives(header, pixels.get(), name);
  }
  std::mt19937 random(5);
  for (uint16_t bits : {1, 4, 8, 24}) {
    ImageHeader header{};
    startStandardHeader(&header, 47, 33, bits);
    std::vector<uint8_t> rows(header.imageSize());
    for (auto& byte : rows) byte = static_cast<uint8_t>(random());
    expectFileAsWholeWriterGives(header, rows.data(), "47 x 33 x " + std::to_string(bits));
  }
}

}  // namespace
}  // namespace pell

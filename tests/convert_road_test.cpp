// convertSourceQuietly decodes, merges and crops one strip at a time; held here to the road
// step by step (decodeSource, mergePlanes, cropToRectQuietly): the same header and pixels,
// or the same refusal, for the fixtures, the samples, the worst pictures and random streams.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pell/decode/convert_source.h"
#include "pell/decode/plane_merge.h"
#include "pell/decode/tqf16_decoder.h"
#include "support/tqf16_worst_cases.h"
#include "test_support.h"

namespace pell {
namespace {

namespace ts = testsupport;

void expectSameAsStepByStep(const std::vector<uint8_t>& file, const std::string& what) {
  auto count = static_cast<uint32_t>(file.size());
  SourceKind kind;
  SourceRect plainRect{}, rect{};
  ImageHeader full{}, plainHeader{}, header{};
  DecodedPlanesOwner planes(decodeSource(file.data(), count, &kind, &plainRect));
  PixelBufferOwner screen(planes ? mergePlanes(planes.get(), kind, &full) : nullptr);
  PixelBufferOwner plain(screen ? cropToRectQuietly(screen.get(), &full, &plainRect, &plainHeader) : nullptr);
  PixelBufferOwner fused(convertSourceQuietly(file.data(), count, &header, &rect));
  ASSERT_EQ(fused != nullptr, plain != nullptr) << what;
  EXPECT_EQ(std::memcmp(header.bytes, plainHeader.bytes, kImageHeaderLength), 0) << what;
  if (!plain) return;
  EXPECT_EQ(std::memcmp(fused.get(), plain.get(), header.imageSize() + kPixelBufferSlack), 0) << what;
  EXPECT_EQ(std::memcmp(&rect, &plainRect, sizeof rect), 0) << what;
}

TEST(ConvertRoad, GivesWhatTheStepsGiveOneByOne) {
  for (const char* folder : {PELL_TEST_DATA "/conformance", PELL_SOURCE_DIR "/samples"})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".tqf")
        expectSameAsStepByStep(test::readBytes(entry.path().string()), entry.path().filename().string());
  for (ts::WorstCase kind : ts::kWorstCases)
    expectSameAsStepByStep(ts::worstCaseTqf16(kind), ts::worstCaseName(kind));
  for (uint32_t seed = 0; seed < 200; ++seed)
    expectSameAsStepByStep(ts::randomCodesTqf16(seed), "random stream " + std::to_string(seed));
}

}  // namespace
}  // namespace pell

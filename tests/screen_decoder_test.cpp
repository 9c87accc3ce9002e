// Decoding straight into the screen bitmap held to the plain road (the planes block, then
// mergePlanes): the same bitmap, palette and rectangle, or the same refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pell/decode/plane_merge.h"
#include "pell/decode/screen_decoder.h"
#include "pell/decode/tqf16_decoder.h"
#include "test_support.h"
#include "tqf16_encoder/tqf16_worst_cases.h"

namespace pell {
namespace {

namespace ts = testsupport;

// Runs one file down both roads and compares the results byte by byte; `what` names the file in
// each failure message.
void expectSameAsPlainRoad(const std::vector<uint8_t>& file, const std::string& what) {
  auto count = static_cast<uint32_t>(file.size());
  SourceKind kind;
  SourceRect plainRect{}, rect{};
  ImageHeader plainHeader{}, header{};
  DecodedPlanesOwner planes(decodeSource(file.data(), count, &kind, &plainRect));
  // A refused decode leaves no planes to merge, so a null `plain` stands for a refusal at either
  // step.
  PixelBufferOwner plain(planes ? mergePlanes(planes.get(), kind, &plainHeader) : nullptr);
  PixelBufferOwner fused(decodeSourceToScreen(file.data(), count, &header, &rect));
  // Both roads must agree on null before any bytes are compared. A mismatch ends only this helper,
  // so the caller's loops go on to the next file.
  ASSERT_EQ(fused != nullptr, plain != nullptr) << what;
  // After a shared refusal there is no bitmap to compare, and headers and rectangles are left
  // unchecked.
  if (!plain) return;
  EXPECT_EQ(std::memcmp(header.bytes, plainHeader.bytes, kImageHeaderLength), 0) << what;
  EXPECT_EQ(std::memcmp(fused.get(), plain.get(), header.imageSize()), 0) << what;
  EXPECT_EQ(std::memcmp(&rect, &plainRect, sizeof rect), 0) << what;
}

TEST(ScreenDecoder, GivesWhatDecodingAndMergingGive) {
  // A missing folder makes the iterator throw, which fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(test::dataPath("conformance")))
    if (entry.path().extension() == ".tqf")
      expectSameAsPlainRoad(test::readBytes(entry.path().string()), entry.path().filename().string());
  for (ts::WorstCase kind : ts::kWorstCases)
    expectSameAsPlainRoad(ts::worstCaseTqf16(kind), ts::worstCaseName(kind));
  for (uint32_t seed = 0; seed < 200; ++seed)
    expectSameAsPlainRoad(ts::randomCodesTqf16(seed), "random stream " + std::to_string(seed));
}

}  // namespace
}  // namespace pell

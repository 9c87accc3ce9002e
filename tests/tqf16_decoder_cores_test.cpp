// The decoder's cores held to the plain decoder (tools/tqf16_encoder's reference): the same
// planes block, or the same refusal, for the fixtures, the samples, the worst pictures, every
// cut of a stream and many random streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pell/decode/tqf16_strips.h"
#include "tqf16_bytes.h"
#include "tqf16_encoder/tqf16_encoder.h"
#include "tqf16_encoder/tqf16_reference_decoder.h"
#include "tqf16_encoder/tqf16_worst_cases.h"

namespace pell {
namespace {

namespace ts = testsupport;

std::vector<StripCore> coresHere() {
  std::vector<StripCore> cores{StripCore::scalar};
  if (wideStripCoreAvailable()) cores.push_back(StripCore::wide);
  return cores;
}

const char* coreName(StripCore core) { return core == StripCore::wide ? "wide" : "scalar"; }

// Decodes `file` on every core here and on the reference; a failure names the core.
void expectSameAsReference(const std::vector<uint8_t>& file, const std::string& what) {
  std::optional<std::vector<uint8_t>> expected = ts::referenceDecodeTqf16(file);
  for (StripCore core : coresHere()) {
    SourceKind kind = 0;
    DecodedPlanes* block =
        decodeSourceWithCore(file.data(), static_cast<uint32_t>(file.size()), &kind, nullptr, core);
    ASSERT_EQ(block != nullptr, expected.has_value()) << what << " on the " << coreName(core) << " core";
    if (block != nullptr) {
      std::vector<uint8_t> got(block, block + kDecodedPlanesLength);
      freeBlock(block);
      ASSERT_TRUE(got == *expected) << what << " on the " << coreName(core) << " core";
    }
  }
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DecoderCores, MatchThePlainDecoderOnFixturesSamplesAndWorstPictures) {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {PELL_TEST_DATA "/conformance", PELL_SOURCE_DIR "/samples"})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".tqf") files.push_back(entry.path());
  ASSERT_GE(files.size(), 8u);
  for (const auto& path : files) expectSameAsReference(readFile(path), path.filename().string());
  for (ts::WorstCase kind : ts::kWorstCases)
    expectSameAsReference(ts::worstCaseTqf16(kind), ts::worstCaseName(kind));
}

TEST(DecoderCores, RefuseTheSameCutsOfAStream) {
  // Cuts near the start, through the middle and at every one of the last 300 bytes, where
  // the wide core hands over to the plain way.
  std::vector<uint8_t> file = ts::worstCaseTqf16(ts::WorstCase::codeEveryLine);
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 58; cut < 400; ++cut) cuts.push_back(cut);
  for (std::size_t cut = 400; cut + 300 < file.size(); cut += 4099) cuts.push_back(cut);
  for (std::size_t cut = file.size() - 300; cut <= file.size(); ++cut) cuts.push_back(cut);
  for (std::size_t cut : cuts) {
    std::vector<uint8_t> head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    expectSameAsReference(head, "cut at " + std::to_string(cut));
  }
}

// Random codes of every kind for a random rectangle: counts from 0 to 255 (many 0, so that
// the wide core sees long stretches of one-line codes), 06 before copies, pairs that pass a
// column's end, and a random tail.
std::vector<uint8_t> randomStream(std::mt19937& random, int x0, int y0, int x1, int y1) {
  std::vector<uint8_t> codes;
  std::size_t lines = static_cast<std::size_t>(x1 - x0) * 4 * static_cast<std::size_t>(y1 - y0);
  auto count = [&] { return static_cast<uint8_t>(random() % 4 == 0 ? random() % 256 : random() % 3 == 0 ? random() % 4 : 0); };
  while (lines > 0) {
    auto value = static_cast<uint8_t>(random());
    switch (random() % 9) {
      case 0: test::append(codes, {0x00, count()}); break;
      case 1: test::append(codes, {0x01, count(), value}); break;
      case 2: test::append(codes, {0x02, count(), value, static_cast<uint8_t>(random())}); break;
      case 3: test::append(codes, {static_cast<uint8_t>(0x03 + random() % 3), count()}); break;
      case 4: test::append(codes, {0x06}); break;
      case 5: test::append(codes, {0x07, value}); break;
      default: test::append(codes, {static_cast<uint8_t>(value | 0x08)}); break;
    }
    lines -= std::min<std::size_t>(lines, 1);  // an estimate: streams may end early or late
  }
  for (int i = static_cast<int>(random() % 8); i > 0; --i) codes.push_back(static_cast<uint8_t>(random()));
  ts::Tqf16Header header;
  header.x0 = static_cast<uint16_t>(x0), header.y0 = static_cast<uint16_t>(y0);
  header.x1 = static_cast<uint16_t>(x1), header.y1 = static_cast<uint16_t>(y1);
  for (auto& level : header.palette) level = static_cast<uint8_t>(random() % 16);
  return ts::assembleTqf16(header, codes);
}

TEST(DecoderCores, MatchThePlainDecoderOnRandomStreams) {
  std::mt19937 random(2024);
  for (int n = 0; n < 400; ++n) {
    int x0 = static_cast<int>(random() % 80), y0 = static_cast<int>(random() % 400);
    if (n % 4 == 0) x0 = 0, y0 = n % 8 == 0 ? 0 : y0;  // the byte before plane 0 counts here
    int x1 = x0 + 1 + static_cast<int>(random() % (80 - x0));
    int y1 = y0 + 1 + static_cast<int>(random() % (400 - y0));
    if (n % 3 == 0) y1 = std::min(400, y0 + 1 + static_cast<int>(random() % 20));  // short columns
    std::vector<uint8_t> file = randomStream(random, x0, y0, x1, y1);
    expectSameAsReference(file, "random stream " + std::to_string(n));
  }
}

}  // namespace
}  // namespace pell

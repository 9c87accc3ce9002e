// The decoder's cores held to the tests' oracle (support/tqf16_oracle.h): the same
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
#include "support/tqf16_encoder.h"
#include "support/tqf16_oracle.h"
#include "support/tqf16_worst_cases.h"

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

TEST(DecoderCores, MatchThePlainDecoderOnRandomStreams) {
  for (uint32_t seed = 0; seed < 400; ++seed)
    expectSameAsReference(ts::randomCodesTqf16(seed), "random stream " + std::to_string(seed));
}

// The wide core packs a window without pairs, or without pairs and 06 codes, a shorter way;
// random streams nearly always have a pair in every window.
TEST(DecoderCores, MatchThePlainDecoderOnStreamsWithoutPairs) {
  for (bool inverts : {false, true}) {
    for (uint32_t seed = 0; seed < 6; ++seed) {
      std::mt19937 random(seed);
      ts::Tqf16CodeWriter writer;
      for (int line = 0; line < 4 * ts::kByteColumns * ts::kScreenLines; ++line) {
        auto value = static_cast<uint8_t>(random());
        switch (random() % 6) {
          case 0: writer.copyLeft(random() % 32 == 0 ? value : 0); break;
          case 1: writer.run(random() % 32 == 0 ? value : 0, value); break;
          case 2:
            if (inverts && random() % 2 == 0) writer.invertNext();
            writer.copyPlane(random() % 3, 0);
            break;
          case 3: writer.escaped(value); break;
          default: writer.literal(static_cast<uint8_t>(value | kFirstLiteral)); break;
        }
      }
      expectSameAsReference(ts::assembleTqf16({}, writer.stream()),
                            std::string(inverts ? "with" : "without") + " 06 codes, seed " + std::to_string(seed));
    }
  }
}

}  // namespace
}  // namespace pell

// One cause, one wording, on every road: the decoder's refusals, a source too large to be
// read and a good picture that finds no memory reach the decoder's and the converter's
// callers, pelltool's batch, its one-picture road (-o -, standard input) and its inspector
// with the same reason in the same words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pell/decode/convert_source.h"
#include "pell/decode/tqf16/inspect.h"
#include "pelltool/batch_convert.h"
#include "pelltool/single_picture.h"
#include "test_support.h"
#include "tqf16_bytes.h"

namespace pell::test {
namespace {

namespace fs = std::filesystem;

// Byte columns 2-5, lines 2-8, all literals.
std::vector<uint8_t> goodPicture() {
  std::vector<uint8_t> codes(4 * 4 * 7);
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(0x08 + i % 200);
  return tqf16File(2, 2, 6, 9, codes);
}

struct Refusal {
  const char* name;
  std::vector<uint8_t> bytes;
  Failure expected;
};

std::vector<Refusal> refusals() {
  std::vector<uint8_t> good = goodPicture();
  std::vector<uint8_t> codes(good.begin() + kTqf16HeaderLength, good.end());
  return {
      {"cut", std::vector<uint8_t>(good.begin(), good.end() - 1), kTqf16StreamCut},
      {"codeless", tqf16File(2, 2, 6, 9, {}), kTqf16StreamCut},
      {"cut_in_a_run", tqf16File(2, 2, 6, 9, {0x01, 0x05}), kTqf16StreamCut},
      {"inverted", tqf16File(6, 2, 2, 9, codes), kTqf16RectInverted},
      {"empty", tqf16File(2, 9, 6, 9, codes), kTqf16RectInverted},
      {"past_the_screen", tqf16File(77, 2, 81, 9, codes), kTqf16RectOffScreen},
      {"short", {1, 2, 3}, kTqf16HeaderCut},
      {"one_byte_short", std::vector<uint8_t>(good.begin(), good.begin() + kTqf16HeaderLength - 1), kTqf16HeaderCut},
  };
}

void expectSame(const Failure& got, const Failure& expected, const char* road, const char* name) {
  EXPECT_EQ(got.reason, expected.reason) << road << ", " << name;
  EXPECT_STREQ(got.text, expected.text) << road << ", " << name;
}

TEST(RoadFailures, EachRefusalHasOneReasonOnEveryRoadInProcess) {
  for (const Refusal& c : refusals()) {
    const auto count = static_cast<uint32_t>(c.bytes.size());
    SourceKind kind = 0;
    Failure decoded;
    DecodedPlanesOwner planes(decodeSource(c.bytes.data(), count, &kind, nullptr, &decoded));
    EXPECT_EQ(planes, nullptr) << c.name;
    expectSame(decoded, c.expected, "decodeSource", c.name);

    ImageHeader header{};
    Failure converted;
    PixelBufferOwner pixels(
        convertSourceQuietly(c.bytes.data(), count, &header, nullptr, PaletteScale::kTimes16, &converted));
    EXPECT_EQ(pixels, nullptr) << c.name;
    expectSame(converted, c.expected, "convertSourceQuietly", c.name);

    Tqf16Report report = inspectTqf16(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(report.decodable) << c.name;
    EXPECT_STREQ(report.refusal, c.expected.text) << c.name;

    std::string reason;
    EXPECT_EQ(convertTqf16Bytes(c.bytes.data(), c.bytes.size(), BatchOptions{}, &header, &reason), nullptr);
    EXPECT_EQ(reason, c.expected.text) << c.name;
  }
}

// A good picture whose memory runs out at any of the conversion's blocks (the picture, the
// band it is merged through, the crop's two contexts) is "not enough memory", never broken.
TEST(RoadFailures, AGoodPictureWithoutMemoryIsNotCalledBroken) {
  const std::vector<uint8_t> file = goodPicture();
  const Failure noMemory = failureOf(FailureReason::kNoMemory);
  ASSERT_STREQ(noMemory.text, "not enough memory");
  TempDir dir;
  writeBytes(dir.file("a.tqf"), file);
  BatchOptions options;
  options.outputFolder = dir.file("out");
  options.code = ioProcCodeForExtension("png");
  options.workers = 1;
  for (long grants = 0; grants < 4; ++grants) {
    ImageHeader header{};
    Failure converted;
    setBlockGrantLimit(grants);
    PixelBufferOwner pixels(convertSourceQuietly(file.data(), static_cast<uint32_t>(file.size()), &header,
                                                 nullptr, PaletteScale::kTimes16, &converted));
    setBlockGrantLimit(-1);
    EXPECT_EQ(pixels, nullptr) << grants;
    expectSame(converted, noMemory, "convertSourceQuietly", "good picture");

    // The batch, as `pelltool convert a.tqf -o out` runs it.
    BatchPlan plan = planBatch({dir.file("a.tqf")}, options);
    setBlockGrantLimit(grants);
    BatchCounts counts = runBatch(plan, options, nullptr);
    setBlockGrantLimit(-1);
    EXPECT_EQ(counts.failed, 1u) << grants;
    EXPECT_EQ(plan.items[0].reason, "not enough memory") << grants;

    // One picture to a descriptor, as `pelltool convert a.tqf -o -` writes standard output.
    SinglePictureRun single;
    single.sources = {dir.file("a.tqf")};
    single.options = options;
    single.options.outputFolder.clear();
    single.toOutput = true;
    single.output = ::open(dir.file("piped.png").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(single.output, 0);
    BatchItem item{std::make_shared<BatchFolder>("", false), "-", nullptr, "", BatchOutcome::kPending, ""};
    setBlockGrantLimit(grants);
    convertSinglePicture(single, item);
    setBlockGrantLimit(-1);
    ::close(single.output);
    EXPECT_EQ(item.outcome, BatchOutcome::kFailed) << grants;
    EXPECT_EQ(item.reason, "not enough memory") << grants;
    EXPECT_EQ(fs::file_size(dir.file("piped.png")), 0u) << grants;
  }
  EXPECT_FALSE(fs::exists(dir.file("out/a.png")));

  // Without the decoder's planes block the plain decoder says the same.
  SourceKind kind = 0;
  Failure decoded;
  setBlockGrantLimit(0);
  DecodedPlanesOwner planes(decodeSource(file.data(), static_cast<uint32_t>(file.size()), &kind, nullptr, &decoded));
  setBlockGrantLimit(-1);
  EXPECT_EQ(planes, nullptr);
  expectSame(decoded, noMemory, "decodeSource", "good picture");
}

// pelltool run as a program: the batch, one file to standard output, standard input to
// standard output, and info each give a refused file's one wording.
TEST(RoadFailures, PelltoolGivesEachRefusalItsOneWordingOnEveryPath) {
  TempDir dir;
  std::vector<Refusal> cases = refusals();
  // Larger than any 32-bit count (a sparse file of zeros): read up to the longest useful
  // stream only, and refused by what its header holds, in the same words everywhere.
  std::ofstream(dir.file("huge.tqf")).close();
  fs::resize_file(dir.file("huge.tqf"), 5ull << 30);
  cases.push_back({"huge", {}, kTqf16RectInverted});
  for (const Refusal& c : cases) {
    const bool huge = c.bytes.empty();
    const std::string name = std::string(c.name) + ".tqf";
    if (!huge) writeBytes(dir.file(name), c.bytes);
    const std::string line = "pelltool convert: %: " + std::string(c.expected.text) + "\n";
    auto expectLine = [&](const RunResult& r, const std::string& source, const char* path) {
      std::string expected = line;
      expected.replace(expected.find('%'), 1, source);
      EXPECT_EQ(r.exitCode, 1) << path << ", " << c.name;
      EXPECT_EQ(r.err, expected) << path << ", " << c.name;
    };
    RunOptions options;
    options.workingDirectory = dir.path().string();
    options.standardOutput = dir.file("piped");
    expectLine(runProgram(PELLTOOL_PATH, {"convert", "-q", name, "-o", "out/"}, dir.path().string()), name, "batch");
    expectLine(runProgram(PELLTOOL_PATH, {"convert", "-q", name, "-o", "-"}, options), name, "-o -");
    options.standardInput = dir.file(name);
    expectLine(runProgram(PELLTOOL_PATH, {"convert", "-q", "-", "-o", "-"}, options), "-", "standard input");
    RunResult info = runProgram(PELLTOOL_PATH, {"info", name}, dir.path().string());
    EXPECT_EQ(info.exitCode, 1) << c.name;
    std::string said = "  refused: " + std::string(c.expected.text) + "\n";
    EXPECT_NE(info.out.find(said), std::string::npos) << c.name << ":\n" << info.out;
  }
}

}  // namespace
}  // namespace pell::test

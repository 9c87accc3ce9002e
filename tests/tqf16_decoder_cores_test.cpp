// The decoder's cores held to the tests' oracle (support/tqf16_oracle.h): the same
// planes block, or the same refusal, for the fixtures, the samples, the worst pictures, every
// cut of a stream, many random streams and the streams that reach each corner of the wide
// core. Each test runs once per core of the table; a core this processor cannot run is
// skipped, saying so. The choice of the core (PELL_CPU) is tested at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pell/decode/cores.h"
#include "pell/decode/tqf16_strips.h"
#include "support/tqf16_encoder.h"
#include "support/tqf16_oracle.h"
#include "support/tqf16_worst_cases.h"
#include "test_support.h"

namespace pell {
namespace {

namespace ts = testsupport;

class DecoderCores : public testing::TestWithParam<Core> {
 protected:
  void SetUp() override {
    if (!coreAvailable(GetParam()))
      GTEST_SKIP() << "the " << coreName(GetParam()) << " core cannot run here: "
                   << chooseCore(coreName(GetParam())).failure.text;
  }

  // Decodes `file` on this core and on the reference.
  void expectSameAsReference(const std::vector<uint8_t>& file, const std::string& what) {
    std::optional<std::vector<uint8_t>> expected = ts::referenceDecodeTqf16(file);
    SourceKind kind = 0;
    DecodedPlanes* block =
        decodeSourceWithCore(file.data(), static_cast<uint32_t>(file.size()), &kind, nullptr, GetParam());
    ASSERT_EQ(block != nullptr, expected.has_value()) << what;
    if (block != nullptr) {
      std::vector<uint8_t> got(block, block + kDecodedPlanesLength);
      freeBlock(block);
      ASSERT_TRUE(got == *expected) << what;
    }
  }
};

// A run of the suite with PELL_CPU naming a core this processor lacks (the avx2.* entries on an
// older processor) is skipped as a whole, saying why, rather than failing in every program it
// starts.
class ForcedCoreEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (coreChoice().failure)
      GTEST_SKIP() << "PELL_CPU=" << forcedCoreName() << ": " << coreChoice().failure.text;
  }
};
[[maybe_unused]] testing::Environment* const kForcedCore = testing::AddGlobalTestEnvironment(new ForcedCoreEnvironment);

INSTANTIATE_TEST_SUITE_P(EveryCore, DecoderCores, testing::ValuesIn(allCores()),
                         [](const testing::TestParamInfo<Core>& info) { return std::string(coreName(info.param)); });

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_P(DecoderCores, MatchThePlainDecoderOnFixturesSamplesAndWorstPictures) {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {PELL_TEST_DATA "/conformance", PELL_SOURCE_DIR "/samples"})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".tqf") files.push_back(entry.path());
  ASSERT_GE(files.size(), 8u);
  for (const auto& path : files) expectSameAsReference(readFile(path), path.filename().string());
  for (ts::WorstCase kind : ts::kWorstCases)
    expectSameAsReference(ts::worstCaseTqf16(kind), ts::worstCaseName(kind));
}

TEST_P(DecoderCores, RefuseTheSameCutsOfAStream) {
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

TEST_P(DecoderCores, MatchThePlainDecoderOnRandomStreams) {
  for (uint32_t seed = 0; seed < 400; ++seed)
    expectSameAsReference(ts::randomCodesTqf16(seed), "random stream " + std::to_string(seed));
}

// An empty stream, wherever it lies, ends before the picture does: the wide core once took
// one at a null pointer for a complete picture (found by fuzz_tqf16_cores).
TEST_P(DecoderCores, RefuseAnEmptyStream) {
  std::vector<uint8_t> work(kStripWorkLength);
  const uint8_t none[1] = {};
  for (const uint8_t* stream : {static_cast<const uint8_t*>(nullptr), none}) {
    uint32_t strips = 0;
    Failure outcome = decodeStripsIn(work.data(), stream, 0, {4, 4, 12, 400}, 0,
                                [](void* count, const PlaneStrip&) { ++*static_cast<uint32_t*>(count); },
                                &strips, GetParam());
    EXPECT_STREQ(outcome.text, kTqf16StreamCut.text) << (stream == nullptr ? "at null" : "in memory");
    EXPECT_EQ(strips, 0u);
  }
}

// Streams aimed at the ways the wide core takes; random streams nearly always have a pair
// and a long run in every window, which sends it the general way.
struct EdgeStream {
  const char* name;
  ts::Tqf16Header header;  // the rectangle
  // One line's code (or codes) for the plane column; `plane` is the plane it belongs to.
  void (*code)(ts::Tqf16CodeWriter& writer, std::mt19937& random, unsigned plane);
  ts::InvertMaskPlacement mask;  // for `code` null: a picture through the encoder, its 06 placed so
};

ts::Tqf16Header rect(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  ts::Tqf16Header header;
  header.x0 = x0, header.y0 = y0, header.x1 = x1, header.y1 = y1;
  return header;
}

uint8_t literalOf(std::mt19937& random) { return static_cast<uint8_t>(random() | kFirstLiteral); }

// Codes of one line each, no pairs: the window is compressed without spreading its lanes.
void oneLineCodes(ts::Tqf16CodeWriter& writer, std::mt19937& random, bool inverts) {
  auto value = static_cast<uint8_t>(random());
  switch (random() % 6) {
    case 0: writer.copyLeft(random() % 32 == 0 ? value : 0); break;
    case 1: writer.run(random() % 32 == 0 ? value : 0, value); break;
    case 2:
      if (inverts && random() % 2 == 0) writer.invertNext();
      writer.copyPlane(random() % 3, 0);
      break;
    case 3: writer.escaped(value); break;
    default: writer.literal(literalOf(random)); break;
  }
}

// A code of any kind with a short run now and then longer (up to 24 lines, 48 with pairs): the
// plain core's table-driven way writes 16 bytes for each and gives longer runs to its other way.
void anyCode(ts::Tqf16CodeWriter& writer, std::mt19937& random, unsigned plane) {
  auto value = static_cast<uint8_t>(random());
  auto count = static_cast<uint8_t>(random() % 8 == 0 ? random() % 24 : random() % 2);
  switch (random() % 7) {
    case 0: writer.copyLeft(count); break;
    case 1: writer.run(count, value); break;
    case 2: writer.pairs(count, value, static_cast<uint8_t>(random())); break;
    case 3: writer.copyPlane(random() % 4 == 0 ? plane : random() % 3, count); break;
    case 4: writer.invertNext(); break;
    case 5: writer.escaped(value); break;
    default: writer.literal(literalOf(random)); break;
  }
}

const EdgeStream kEdgeStreams[] = {
    {"windows without pairs or 06", rect(0, 0, 80, 400),
     [](ts::Tqf16CodeWriter& w, std::mt19937& r, unsigned) { oneLineCodes(w, r, false); },
     ts::InvertMaskPlacement::beforeCopy},
    {"windows without pairs, 06 before copies", rect(0, 0, 80, 400),
     [](ts::Tqf16CodeWriter& w, std::mt19937& r, unsigned) { oneLineCodes(w, r, true); },
     ts::InvertMaskPlacement::beforeCopy},
    // One-line copies from the left in every plane column: the first column of each strip
    // reads the last one of the strip before, kept aside when that strip went to the sink.
    {"copies from the left across strips", rect(3, 7, 77, 390),
     [](ts::Tqf16CodeWriter& w, std::mt19937& r, unsigned) {
       if (r() % 4 == 0) w.literal(literalOf(r)); else w.copyLeft(0);
     }, ts::InvertMaskPlacement::beforeCopy},
    // Plane columns of 3 lines: a window spans several columns and strips, and long runs and
    // copies are clipped at every column's end.
    {"long runs over columns and strips, 3 lines", rect(1, 100, 80, 103),
     [](ts::Tqf16CodeWriter& w, std::mt19937& r, unsigned plane) {
       switch (r() % 4) {
         case 0: w.run(static_cast<uint8_t>(r() % 4), static_cast<uint8_t>(r())); break;
         case 1: w.copyLeft(static_cast<uint8_t>(r() % 5)); break;
         case 2: w.copyPlane(plane == 0 ? 0 : r() % plane, static_cast<uint8_t>(r() % 3)); break;
         default: w.literal(literalOf(r)); break;
       }
     }, ts::InvertMaskPlacement::beforeCopy},
    // Plane columns of an odd number of lines: pairs pass a column's end.
    {"pairs past a column's end, 5 lines", rect(0, 0, 80, 5),
     [](ts::Tqf16CodeWriter& w, std::mt19937& r, unsigned) {
       if (r() % 2 == 0) w.pairs(0, static_cast<uint8_t>(r()), static_cast<uint8_t>(r()));
       else w.literal(literalOf(r));
     }, ts::InvertMaskPlacement::beforeCopy},
    // 06 anywhere: before literals, at a column's or a strip's end, twice in a row; the mask
    // waits for the next plane copy, across codes, columns and windows.
    {"06 carried across codes and columns", rect(0, 0, 80, 12),
     [](ts::Tqf16CodeWriter& w, std::mt19937& r, unsigned plane) {
       if (r() % 3 == 0) w.invertNext();
       if (r() % 3 == 0) w.copyPlane(plane == 0 ? 0 : r() % plane, 0);
       else w.literal(literalOf(r));
     }, ts::InvertMaskPlacement::beforeCopy},
    // Runs and copies of up to 256 lines, clipped at a column's end, between windows of
    // literals that pass it: the neon kernel writes runs 16 lines at a time and a window's
    // literals in one store, past the lines they fill.
    {"runs of up to 256 lines between literals, clipped", rect(2, 1, 79, 120),
     [](ts::Tqf16CodeWriter& w, std::mt19937& r, unsigned) {
       auto count = static_cast<uint8_t>(r() % 8 == 0 ? r() : r() % 40);
       switch (r() % 8) {
         case 0: w.run(count, static_cast<uint8_t>(r())); break;
         case 1: w.pairs(count, static_cast<uint8_t>(r()), static_cast<uint8_t>(r())); break;
         case 2: w.copyLeft(count); break;
         case 3:  // a lower plane, or this one or a later one, which read zero
           if (r() % 2 == 0) w.invertNext();
           w.copyPlane(r() % 3, count);
           break;
         default:
           for (uint32_t n = r() % 24; n > 0; --n) w.literal(literalOf(r));
        }
      }, ts::InvertMaskPlacement::beforeCopy},
    // Long stretches of literals, which a wide core may take a whole window at a time, broken
    // by a code of two or more bytes or an 06 now and then, and ending in columns of 37 lines.
    {"literals broken now and then", rect(0, 0, 80, 37),
     [](ts::Tqf16CodeWriter& w, std::mt19937& r, unsigned) {
       switch (r() % 48) {
         case 0: w.copyLeft(0); break;
         case 1: w.escaped(static_cast<uint8_t>(r())); break;
         case 2: w.invertNext(); w.literal(literalOf(r)); break;
         default: w.literal(literalOf(r)); break;
       }
     }, ts::InvertMaskPlacement::beforeCopy},
    {"the encoder's 06 right after the previous copy", rect(0, 0, 80, 400), nullptr,
     ts::InvertMaskPlacement::afterPreviousCopy},
    // Stretches of escapes or of one-line fills between stretches of every kind: the plain
    // core changes its way inside plane columns, with a 06 pending across the change.
    {"stretches of one kind between codes of every kind", rect(0, 0, 80, 400),
     [](ts::Tqf16CodeWriter& w, std::mt19937& r, unsigned plane) {
       std::size_t stretch = w.size() / 300;
       if (stretch % 2 == 1) anyCode(w, r, plane);
       else if (stretch % 4 == 0) w.escaped(static_cast<uint8_t>(r()));
       else w.run(0, static_cast<uint8_t>(r()));
     }, ts::InvertMaskPlacement::beforeCopy},
    // Plane columns of 1 and 2 lines: every code's 16 bytes pass into the next columns, and
    // copies read from a few bytes back.
    {"codes of every kind, 1 line", rect(0, 0, 80, 1), anyCode, ts::InvertMaskPlacement::beforeCopy},
    {"codes of every kind, 2 lines", rect(9, 398, 71, 400), anyCode, ts::InvertMaskPlacement::beforeCopy},
};

TEST_P(DecoderCores, MatchThePlainDecoderOnStreamsAimedAtTheWideWays) {
  for (const EdgeStream& edge : kEdgeStreams) {
    for (uint32_t seed = 0; seed < 4; ++seed) {
      std::mt19937 random(seed);
      std::vector<uint8_t> file;
      if (edge.code == nullptr) {
        ts::Tqf16Picture picture;
        // Areas of few colours, so that plane copies (and their masks) pay.
        for (int y = 0; y < ts::kScreenLines; ++y)
          for (int x = 0; x < ts::kScreenWidth; ++x)
            ts::setPixel(picture, x, y, static_cast<uint8_t>(((x / 24 + y / 16 + seed) % 5) * 3 + (random() % 9 == 0)));
        ts::Tqf16EncodeOptions options;
        options.maskPlacement = edge.mask;
        file = ts::encodeTqf16(picture, options);
      } else {
        const ts::Tqf16Header& h = edge.header;
        ts::Tqf16CodeWriter writer;
        for (int column = h.x0; column < h.x1; ++column)
          for (unsigned plane = 0; plane < 4; ++plane)
            for (int line = h.y0; line < h.y1; ++line) edge.code(writer, random, plane);
        file = ts::assembleTqf16(h, writer.stream());
      }
      expectSameAsReference(file, std::string(edge.name) + ", seed " + std::to_string(seed));
    }
  }
}

// The choice: a name takes its core where the processor has it, and nothing else is taken
// silently.
TEST(CoreChoice, PellCpuTakesTheCoreItNamesOrSaysWhyNot) {
  for (Core core : allCores()) {
    CoreChoice choice = chooseCore(coreName(core));
    EXPECT_EQ(choice.kernels, &coreKernels(choice.core)) << coreName(core);
    if (coreAvailable(core)) {
      EXPECT_EQ(choice.core, core) << coreName(core);
      EXPECT_FALSE(choice.failure) << coreName(core);
    } else {
      EXPECT_EQ(choice.failure.reason, FailureReason::kBadArgument) << coreName(core);
      EXPECT_NE(choice.failure.text, nullptr);
    }
  }
  EXPECT_TRUE(coreAvailable(Core::plain));
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    CoreChoice best = chooseCore(unset);
    EXPECT_FALSE(best.failure);
    for (Core core : allCores())
      if (coreAvailable(core)) {
        EXPECT_GE(static_cast<int>(best.core), static_cast<int>(core));
      }
  }
  for (const char* unknown : {"AVX512", "avx512 ", "sse", "plain,avx512"}) {
    CoreChoice choice = chooseCore(unknown);
    EXPECT_EQ(choice.failure.reason, FailureReason::kBadArgument) << unknown;
    EXPECT_STREQ(choice.failure.text, "no core of that name (the cores: plain, avx2, avx512, neon)") << unknown;
  }
}

// This process runs the core PELL_CPU names (the suite's second run sets PELL_CPU=plain).
TEST(CoreChoice, ThisProcessRunsTheCoreChosenFromPellCpu) {
  const char* asked = std::getenv("PELL_CPU");
  EXPECT_STREQ(forcedCoreName(), asked != nullptr ? asked : "");
  EXPECT_EQ(activeCore(), chooseCore(asked).core);
  if (asked != nullptr && std::string(asked) == "plain") {
    EXPECT_EQ(activeCore(), Core::plain);
  }
}

// The programs name the cores they run and refuse a core they cannot run, before anything else.
TEST(CoreChoice, TheProgramsTellTheCoreAndRefuseAWrongOne) {
  for (Core core : allCores()) {
    std::string name = coreName(core);
    test::RunResult run = test::runProgram("/usr/bin/env", {"PELL_CPU=" + name, PELLTOOL_PATH, "--version"});
    if (coreAvailable(core)) {
      EXPECT_EQ(run.exitCode, 0) << name;
      EXPECT_EQ(run.out, std::string("pelltool ") + PELL_PROJECT_VERSION + "\ncores: decoder " + name + ", merge " +
                             name + "\n");
    } else {
      EXPECT_EQ(run.exitCode, 2) << name;
      EXPECT_EQ(run.err, "pelltool: PELL_CPU=" + name + ": " + chooseCore(name.c_str()).failure.text + "\n");
    }
  }
  const std::string unknown = "no core of that name (the cores: plain, avx2, avx512, neon)";
  test::RunResult tool = test::runProgram("/usr/bin/env", {"PELL_CPU=fast", PELLTOOL_PATH, "info", "x.tqf"});
  EXPECT_EQ(tool.exitCode, 2);
  EXPECT_EQ(tool.out, "");
  EXPECT_EQ(tool.err, "pelltool: PELL_CPU=fast: " + unknown + "\n");
  test::TempDir folder;
  test::RunResult converter =
      test::runProgram("/usr/bin/env", {"PELL_CPU=fast", PELLCVT_PATH, PELL_SOURCE_DIR "/samples/sunset.tqf",
                                      (folder.path() / "out.bmp").string()});
  EXPECT_EQ(converter.exitCode, 2);
  EXPECT_EQ(converter.out, "");
  EXPECT_EQ(converter.err, "pellcvt: PELL_CPU=fast: " + unknown + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.bmp"));
}

}  // namespace
}  // namespace pell

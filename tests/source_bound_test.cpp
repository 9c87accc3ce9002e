// TQF16 sources are read no further than the longest stream a full screen can need: a huge
// file costs every reader a few MB whatever its size, a picture followed by bytes past the
// bound converts as before, and palette refuses what info refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pell/decode/tqf16/format.h"
#include "test_support.h"

namespace pell::test {
namespace {

namespace fs = std::filesystem;

// Far below the gigabytes a whole read would take, above what a sanitized program needs.
constexpr long kPeakLimitKb = 64 * 1024;

// A file that starts with `head` and is `size` bytes long, sparse past the head (no disk
// used); false where the file system makes no sparse files.
bool makeSparse(const std::string& path, const std::vector<uint8_t>& head, uint64_t size) {
  writeBytes(path, head);
  std::error_code error;
  fs::resize_file(path, size, error);
  return !error;
}

// Runs pelltool with its standard input from `input` (absolute), measuring its peak.
MeasuredRun pelltoolWithInput(const std::string& input, const std::vector<std::string>& arguments) {
  std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" < \"$PELL_INPUT\"", PELLTOOL_PATH};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  ::setenv("PELL_INPUT", input.c_str(), 1);
  MeasuredRun run = runMeasuringPeak("/bin/sh", shell);
  ::unsetenv("PELL_INPUT");
  return run;
}

class SourceBound : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir.file(name); }
  TempDir dir;
};

// Every reader of a TQF16 file, on a 3 GiB file of zeros (its header names an empty
// rectangle): each refuses it in a few MB, with the reason its bytes give.
TEST_F(SourceBound, AHugeFileIsRefusedByWhatItsFirstBytesHold) {
  if (!makeSparse(path("zeros.tqf"), {}, uint64_t{3} << 30)) GTEST_SKIP() << "no sparse files here";
  ASSERT_EQ(runProgram(PELLTOOL_PATH, {"convert", "-q", dataPath("conformance/full_screen.tqf"), "-o", path("pic") + "/"})
                .exitCode, 0);
  const std::string zeros = path("zeros.tqf"), empty = kTqf16RectInverted.text;
  struct Case {
    const char* what;
    bool pellcvt;
    std::vector<std::string> arguments;
    int exitCode;
    std::string said;  // on standard error
  } cases[] = {
      {"pellcvt", true, {zeros, path("out.bmp")}, 4, ""},
      {"info", false, {"info", zeros}, 1, ""},
      {"palette", false, {"palette", zeros}, 1, "pelltool palette: " + zeros + ": " + empty + "\n"},
      {"convert", false, {"convert", "-q", zeros, "-o", path("out") + "/"}, 1,
       "pelltool convert: " + zeros + ": " + empty + "\n"},
      {"convert -o -", false, {"convert", "-q", zeros, "-o", "-"}, 1,
       "pelltool convert: " + zeros + ": " + empty + "\n"},
      // Only the header is taken from a palette's file: this one is sixteen black entries.
      {"encode --palette", false, {"encode", path("pic/full_screen.png"), "--palette", zeros, "-o", path("e.tqf")}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeasuredRun run = runMeasuringPeak(c.pellcvt ? PELLCVT_PATH : PELLTOOL_PATH, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (!c.said.empty()) {
      EXPECT_EQ(run.err, c.said);
    }
    EXPECT_GT(run.peakResidentKb, 0);
    EXPECT_LT(run.peakResidentKb, kPeakLimitKb);
  }
  MeasuredRun input = pelltoolWithInput(zeros, {"convert", "-q", "-", "-o", "-"});
  EXPECT_EQ(input.exitCode, 1);
  EXPECT_EQ(input.err, "pelltool convert: -: " + empty + "\n");
  EXPECT_LT(input.peakResidentKb, kPeakLimitKb);
  RunResult info = runProgram(PELLTOOL_PATH, {"info", zeros});
  EXPECT_EQ(info.out.rfind(zeros + ": refused, 3221225472 bytes\n  refused: " + empty + "\n", 0), 0u) << info.out;
}

// A picture, then bytes that are codes (up to past the bound), then gigabytes of zeros: every
// reader takes the picture as if nothing followed it, and info tells the file as it is.
TEST_F(SourceBound, APictureFollowedByBytesPastTheBoundConvertsAsBefore) {
  const std::string original = dataPath("conformance/full_screen.tqf");
  std::vector<uint8_t> bytes = readBytes(original);
  const std::size_t pictureBytes = bytes.size();
  bytes.resize(kTqf16LongestUsefulFile + 4096, kCodePairs);
  const uint64_t size = uint64_t{5} << 30;
  if (!makeSparse(path("tail.tqf"), bytes, size)) GTEST_SKIP() << "no sparse files here";
  const std::string tail = path("tail.tqf");

  auto pellcvt = [&](const std::string& source, const std::string& out) {
    MeasuredRun run = runMeasuringPeak(PELLCVT_PATH, {source, path(out)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LT(run.peakResidentKb, kPeakLimitKb);
    return readBytes(path(out));
  };
  EXPECT_EQ(pellcvt(tail, "tail.bmp"), pellcvt(original, "original.bmp"));

  auto convert = [&](const std::string& source, const std::string& out) {
    MeasuredRun run = runMeasuringPeak(PELLTOOL_PATH, {"convert", "-q", source, "-o", path(out) + "/"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LT(run.peakResidentKb, kPeakLimitKb);
    return readBytes(path(out) + "/" + fs::path(source).stem().string() + ".png");
  };
  const std::vector<uint8_t> expected = convert(original, "original");
  EXPECT_EQ(convert(tail, "tail"), expected);

  RunOptions toFile;
  toFile.standardOutput = path("piped.png");
  ASSERT_EQ(runProgram(PELLTOOL_PATH, {"convert", "-q", tail, "-o", "-"}, toFile).exitCode, 0);
  EXPECT_EQ(readBytes(path("piped.png")), expected);
  toFile.standardInput = tail;
  toFile.standardOutput = path("input.png");
  ASSERT_EQ(runProgram(PELLTOOL_PATH, {"convert", "-q", "-", "-o", "-"}, toFile).exitCode, 0);
  EXPECT_EQ(readBytes(path("input.png")), expected);
  MeasuredRun input = pelltoolWithInput(tail, {"convert", "-q", "-", "-o", "-"});
  EXPECT_EQ(input.exitCode, 0) << input.err;
  EXPECT_LT(input.peakResidentKb, kPeakLimitKb);

  RunResult palette = runProgram(PELLTOOL_PATH, {"palette", tail});
  EXPECT_EQ(palette.exitCode, 0) << palette.err;
  RunResult originalPalette = runProgram(PELLTOOL_PATH, {"palette", original});
  EXPECT_EQ(palette.out.substr(palette.out.find("Columns:")), originalPalette.out.substr(originalPalette.out.find("Columns:")));

  // The size as it is, and every byte after the last code, read or not, as trailing.
  RunResult before = runProgram(PELLTOOL_PATH, {"info", "--json", original});
  RunResult info = runProgram(PELLTOOL_PATH, {"info", "--json", tail});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  auto field = [](const std::string& json, const std::string& name) {
    std::size_t at = json.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::stoll(json.substr(at + name.size() + 3));
  };
  EXPECT_EQ(field(info.out, "bytes"), static_cast<long long>(size));
  EXPECT_EQ(field(info.out, "trailing_bytes"), field(before.out, "trailing_bytes") + static_cast<long long>(size - pictureBytes));
}

// palette gives no palette for a file that info refuses, and says why in info's words.
TEST_F(SourceBound, PaletteRefusesWhatInfoRefuses) {
  auto header = [](Tqf16Rect rect) {
    std::vector<uint8_t> file(kTqf16HeaderLength, 0);
    putTqf16Rect(file.data(), rect);
    return file;
  };
  std::vector<uint8_t> cut = readBytes(dataPath("conformance/full_screen.tqf"));
  cut.resize(cut.size() / 2);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"tiny.tqf", {1, 2, 3}, kTqf16HeaderCut.text},
      {"inverted.tqf", header({3, 10, 2, 20}), kTqf16RectInverted.text},
      {"off.tqf", header({0, 0, 81, 1}), kTqf16RectOffScreen.text},
      {"cut.tqf", cut, kTqf16StreamCut.text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path(c.name), c.bytes);
    RunResult info = runProgram(PELLTOOL_PATH, {"info", c.name}, dir.path().string());
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_NE(info.out.find("  refused: " + std::string(c.reason) + "\n"), std::string::npos) << info.out;
    for (const char* format : {"gpl", "act", "pal"}) {
      RunResult palette = runProgram(PELLTOOL_PATH, {"palette", c.name, "-f", format, "-o", "p"}, dir.path().string());
      EXPECT_EQ(palette.exitCode, 1) << format;
      EXPECT_EQ(palette.err, "pelltool palette: " + std::string(c.name) + ": " + c.reason + "\n");
      EXPECT_FALSE(fs::exists(path("p"))) << format;
    }
  }
}

}  // namespace
}  // namespace pell::test

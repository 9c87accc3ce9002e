// pelltool convert run as a program: a batch that goes on past bad files, the summary and
// exit code, never replacing a file unasked, name clashes, PNG and the stretched lines as
// Pillow reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mini_json.h"
#include "test_support.h"

namespace pell::test {
namespace {

namespace fs = std::filesystem;

const std::string kFull = "conformance/full_screen";
const std::string kSmall = "conformance/plane_copies_and_mask";
const std::string kBroken = "conformance/truncated";

Json loadExpected(const std::string& name) {
  std::ifstream in(dataPath(name + ".json"));
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// The picture as Pillow reads it is the fixture's worked-out picture, its lines repeated
// as `sourceLine` says.
void expectPicture(const std::string& path, const std::string& fixture,
                   uint32_t (*sourceLine)(uint32_t) = nullptr) {
  Json expected = loadExpected(fixture);
  ForeignImage image = readWithPillow(path);
  ASSERT_TRUE(image.ok) << path << ": " << image.error;
  ASSERT_EQ(image.mode, "P");
  ASSERT_EQ(image.width, expected["width"].number);
  long long height = expected["height"].number;
  if (sourceLine != nullptr) height = (height * 6 + 4) / 5;
  ASSERT_EQ(image.height, height);
  for (int i = 0; i < 16; ++i) {
    const Json& bgr = expected["palette_bgr"][i];
    EXPECT_EQ(image.palette[i], uint32_t(bgr[2].number << 16 | bgr[1].number << 8 | bgr[0].number));
  }
  for (int y = 0; y < image.height; ++y) {
    std::string got;
    for (int x = 0; x < image.width; ++x) got += "0123456789abcdef"[image.pixels[y * image.width + x] & 0xF];
    uint32_t from = sourceLine != nullptr ? sourceLine(y) : y;
    ASSERT_EQ(got, expected["rows"][from].text) << "line " << y;
  }
}

class PelltoolConvert : public ::testing::Test {
 protected:
  std::string path(const std::string& name) { return dir->file(name); }
  void put(const std::string& fixture, const std::string& name) {
    fs::create_directories(fs::path(path(name)).parent_path());
    fs::copy_file(dataPath(fixture + ".tqf"), path(name));
  }
  RunResult run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "convert");
    return runProgram(PELLTOOL_PATH, arguments, dir->path().string());
  }
  // Every file under `folder`, relative to it, sorted.
  std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(path(folder)))
      if (!e.is_directory()) files.push_back(fs::relative(e.path(), path(folder)).string());
    std::sort(files.begin(), files.end());
    return files;
  }
  std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
};

TEST_F(PelltoolConvert, BatchGoesOnPastBadFilesAndSaysSo) {
  put(kFull, "in/full.tqf");
  put(kSmall, "in/deeper/SMALL.TQF");
  put(kBroken, "in/broken.tqf");
  std::ofstream(path("in/notes.txt")) << "not a picture, and not taken from a folder";
  // Larger than any 32-bit count: refused unread (the file is sparse).
  std::ofstream(path("in/huge.tqf")).close();
  fs::resize_file(path("in/huge.tqf"), 5ull << 30);

  RunResult r = run({"in", "missing.tqf", "-o", "out", "-j", "3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "2 converted, 3 failed, 0 skipped\n");
  for (const char* message : {"pelltool convert: in/broken.tqf: not a TQF16 picture, or a broken one\n",
                              "pelltool convert: in/huge.tqf: cannot read: larger than 4 GiB\n",
                              "pelltool convert: missing.tqf: cannot read: No such file or directory\n"})
    EXPECT_NE(r.err.find(message), std::string::npos) << message << "in:\n" << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress bar when the error stream is no terminal";
  // The folder's tree is kept below the output folder.
  EXPECT_EQ(filesIn("out"), (std::vector<std::string>{"deeper/SMALL.png", "full.png"}));
  expectPicture(path("out/full.png"), kFull);
  expectPicture(path("out/deeper/SMALL.png"), kSmall);

  // All good: exit code 0, and the pictures land beside their sources.
  r = run({"in/full.tqf", "in/deeper", "--to", "bmp"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "2 converted, 0 failed, 0 skipped\n");
  EXPECT_EQ(r.err, "");
  expectPicture(path("in/full.bmp"), kFull);
  expectPicture(path("in/deeper/SMALL.bmp"), kSmall);
}

// What is already there stays unless --overwrite is given; two sources never share a
// target; a picture never lands on a source.
TEST_F(PelltoolConvert, NeverReplacesUnaskedNorClobbersOnAClash) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
    std::string summary;
    std::string messages;                // the whole error stream
    std::vector<std::string> untouched;  // files that keep their bytes
    std::string picture, fixture;        // a picture written, and what it shows
  } cases[] = {
      {"existing target skipped", {"a/pic.tqf", "-o", "out"}, 0, "0 converted, 0 failed, 1 skipped",
       "pelltool convert: a/pic.tqf: skipped, out/pic.png already exists (--overwrite replaces it)\n",
       {"out/pic.png"}, "", ""},
      {"existing target replaced when asked", {"a/pic.tqf", "-o", "out", "--overwrite"}, 0,
       "1 converted, 0 failed, 0 skipped", "", {}, "out/pic.png", kFull},
      {"the second source of a name fails, the first keeps it", {"a", "b", "-o", "clash"}, 1,
       "1 converted, 1 failed, 0 skipped",
       "pelltool convert: b/pic.tqf: not converted: clash/pic.png is already the output of a/pic.tqf\n",
       {}, "clash/pic.png", kFull},
      {"a file named twice is converted once", {"b", "b/pic.tqf", "./b/pic.tqf", "-o", "twice"}, 0,
       "1 converted, 0 failed, 0 skipped", "", {}, "twice/pic.png", kSmall},
      {"a picture never lands on a source", {"b/pic.tqf", "b/pic.png", "--overwrite"}, 1,
       "0 converted, 2 failed, 0 skipped",
       "pelltool convert: b/pic.png: not converted: b/pic.png is already the output of b/pic.tqf\n"
       "pelltool convert: b/pic.tqf: not converted: b/pic.png is a source\n",
       {"b/pic.png"}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir = std::make_unique<TempDir>();
    put(kFull, "a/pic.tqf");
    put(kSmall, "b/pic.tqf");
    put(kSmall, "b/pic.png");  // a TQF16 file under a picture's name
    fs::create_directories(path("out"));
    std::ofstream(path("out/pic.png")) << "an earlier picture";
    std::vector<std::vector<uint8_t>> before;
    for (const auto& name : c.untouched) before.push_back(readBytes(path(name)));

    RunResult r = run(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.summary + "\n");
    EXPECT_EQ(r.err, c.messages);
    for (std::size_t i = 0; i < c.untouched.size(); ++i)
      EXPECT_EQ(readBytes(path(c.untouched[i])), before[i]) << c.untouched[i];
    if (!c.picture.empty()) expectPicture(path(c.picture), c.fixture);
    for (const auto& name : filesIn("."))
      EXPECT_EQ(name.find(".pell-"), std::string::npos) << "left behind: " << name;
  }
}

// On a terminal the error stream carries a bar that ends cleared; the pipe case is in the
// first test. `script` gives the program a terminal.
TEST_F(PelltoolConvert, ProgressBarOnATerminal) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no /usr/bin/script to lend a terminal";
  put(kFull, "in/a.tqf");
  put(kSmall, "in/b.tqf");
  std::string command = std::string(PELLTOOL_PATH) + " convert in -o out";
  RunResult r = runProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, dir->path().string());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("] 1/2  "), std::string::npos) << r.out;
  // The whole bar, with the rate and the time left, then cleared before the summary.
  EXPECT_NE(r.out.find("#] 2/2  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/s  0:00 left\r\033[K2 converted, 0 failed, 0 skipped"), std::string::npos) << r.out;
}

uint32_t aspectLine(uint32_t line) { return line * 5 / 6; }

TEST_F(PelltoolConvert, AspectRepeatsLinesOfFullAndCroppedPictures) {
  put(kFull, "full.tqf");
  put(kSmall, "small.tqf");
  RunResult r = run({"full.tqf", "small.tqf", "--aspect", "--to", ".bmp", "-o", "tall"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expectPicture(path("tall/full.bmp"), kFull, aspectLine);
  expectPicture(path("tall/small.bmp"), kSmall, aspectLine);
}

TEST_F(PelltoolConvert, RefusesBadArguments) {
  put(kFull, "full.tqf");
  std::ofstream(path("plain")) << "x";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"full.tqf", "--to", "xyz"},
      {"full.tqf", "--to", "tar.png"},
      {"full.tqf", "--to"},
      {"full.tqf", "-j", "0"},
      {"full.tqf", "-j", "2x"},
      {"full.tqf", "-o", "plain"},
      {"full.tqf", "-o", ""},
      {"full.tqf", "--fast"},
  };
  for (const auto& arguments : cases) {
    RunResult r = run(arguments);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(arguments);
    EXPECT_NE(r.err.find("Try 'pelltool convert --help'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(filesIn("."), (std::vector<std::string>{"full.tqf", "plain"}));
}

}  // namespace
}  // namespace pell::test

// pelltool convert run as a program: a batch that goes on past bad files, the summary and
// exit code, never replacing a file unasked, name clashes, PNG and the stretched lines as
// Pillow reads them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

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

// The picture as Pillow reads it is the picture the fixture describes, its lines repeated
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
  // Larger than any 32-bit count (sparse, zeros): read only up to the longest useful stream,
  // and refused for the empty rectangle its header names.
  std::ofstream(path("in/huge.tqf")).close();
  fs::resize_file(path("in/huge.tqf"), 5ull << 30);

  RunResult r = run({"in", "missing.tqf", "-o", "out", "-j", "3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "2 converted, 3 failed, 0 skipped\n");
  for (const char* message : {"pelltool convert: in/broken.tqf: the code stream ends before the last plane column is complete\n",
                              "pelltool convert: in/huge.tqf: the rectangle is empty or inverted\n",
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
      {"existing target skipped", {"a/pic.tqf", "-o", "out/"}, 0, "0 converted, 0 failed, 1 skipped",
       "pelltool convert: a/pic.tqf: skipped, out/pic.png already exists (--overwrite replaces it)\n",
       {"out/pic.png"}, "", ""},
      {"existing target replaced when asked", {"a/pic.tqf", "-o", "out/", "--overwrite"}, 0,
       "1 converted, 0 failed, 0 skipped", "", {}, "out/pic.png", kFull},
      {"the second source of a name fails, the first keeps it", {"a", "b", "-o", "clash"}, 1,
       "1 converted, 1 failed, 0 skipped",
       "pelltool convert: b/pic.tqf: not converted: clash/pic.png is already the output of a/pic.tqf\n",
       {}, "clash/pic.png", kFull},
      {"a file named twice is converted once", {"b", "b/pic.tqf", "./b/pic.tqf", "-o", "twice"}, 0,
       "1 converted, 0 failed, 0 skipped", "", {}, "twice/pic.png", kSmall},
      {"a picture never lands on a source", {"b/pic.tqf", "b/pic.png", "--overwrite"}, 1,
       "0 converted, 2 failed, 0 skipped",
       // In the order of the plan, whichever was settled first.
       "pelltool convert: b/pic.tqf: not converted: b/pic.png is a source\n"
       "pelltool convert: b/pic.png: not converted: b/pic.png is already the output of b/pic.tqf\n",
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

// Each name in a folder is a picture, hard links and links to files included; only the same
// path, however it is reached (named twice, through its folder, through a link to the
// folder), is one picture.
TEST_F(PelltoolConvert, EveryNameIsAPictureAndEveryPathOne) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string summary;
    std::string folder;  // where the pictures land
  } cases[] = {
      {"a folder of three names of one file", {"in", "-o", "out"}, "3 converted, 0 failed, 0 skipped", "out"},
      {"beside the sources", {"in"}, "3 converted, 0 failed, 0 skipped", "in"},
      {"the folder, a link to it and a file in it", {"in", "inlink", "in/b.tqf", "./in/c.tqf", "-o", "out"},
       "3 converted, 0 failed, 0 skipped", "out"},
      {"one path named twice", {"in/b.tqf", "in//b.tqf", "-o", "out"}, "1 converted, 0 failed, 0 skipped", "out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir = std::make_unique<TempDir>();
    put(kSmall, "in/a.tqf");
    fs::create_hard_link(path("in/a.tqf"), path("in/b.tqf"));
    fs::create_symlink("a.tqf", path("in/c.tqf"));
    fs::create_directory_symlink("in", path("inlink"));
    RunResult r = run(c.arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.summary + "\n");
    EXPECT_EQ(r.err, "");
    const bool one = c.summary[0] == '1';
    for (const char* name : {"a", "b", "c"}) {
      const std::string picture = c.folder + "/" + name + ".png";
      if (one && *name != 'b') {
        EXPECT_FALSE(fs::exists(path(picture))) << picture;
        continue;
      }
      expectPicture(path(picture), kSmall);
    }
  }
}

// Started with a standard stream closed, pelltool and pellcvt write no line of text into a
// picture: each picture has the bytes of a run with every stream open (many workers print
// while others write, so a standard stream's number lent to a picture would show), and a
// closed standard input reads as an empty one.
TEST_F(PelltoolConvert, ClosedStandardStreamsNeverReachAPicture) {
  for (int i = 10; i < 40; ++i) {
    put(kSmall, "in/g" + std::to_string(i) + ".tqf");
    put(kBroken, "in/h" + std::to_string(i) + ".tqf");
  }
  put(kFull, "in/sub/a.tqf");
  ASSERT_EQ(run({"in", "-o", "expected", "-q"}).exitCode, 1);
  ASSERT_EQ(runProgram(PELLCVT_PATH, {"in/sub/a.tqf", "expected/a.bmp"}, dir->path().string()).exitCode, 0);
  auto shell = [&](const std::string& redirection, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-c", "exec \"$0\" \"$@\" " + redirection});
    return runProgram("/bin/sh", arguments, dir->path().string());
  };
  for (const std::string redirection : {">&-", "2>&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(redirection);
    fs::remove_all(path("out"));
    EXPECT_EQ(shell(redirection, {PELLTOOL_PATH, "convert", "in", "-o", "out", "-v", "-j4"}).exitCode, 1);
    EXPECT_EQ(shell(redirection, {PELLCVT_PATH, "in/sub/a.tqf", "out/a.bmp"}).exitCode, 0);
    EXPECT_EQ(filesIn("out"), filesIn("expected"));
    for (const std::string& picture : filesIn("expected"))
      EXPECT_EQ(readBytes(path("out/" + picture)), readBytes(path("expected/" + picture))) << picture;
  }
  RunResult r = shell("<&-", {PELLTOOL_PATH, "convert", "-q", "-", "-o", "out"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "pelltool convert: -: shorter than the 58-byte header\n");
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
  EXPECT_NE(r.out.find("] 1/2\r"), std::string::npos) << r.out;
  // The whole bar (no rate from a fraction of a second), then cleared before the summary.
  EXPECT_NE(r.out.find("#] 2/2\r\033[K2 converted, 0 failed, 0 skipped"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("/s"), std::string::npos) << r.out;
}

// -v names every picture written, on standard output before the summary; -q keeps only the
// failures.
TEST_F(PelltoolConvert, QuietAndVerbose) {
  put(kFull, "in/a.tqf");
  put(kBroken, "in/b.tqf");
  put(kSmall, "in/sub/c.tqf");
  RunResult r = run({"in", "-o", "out", "-v", "-j1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "in/a.tqf -> out/a.png\nin/sub/c.tqf -> out/sub/c.png\n2 converted, 1 failed, 0 skipped\n");
  r = run({"in", "-o", "out", "--quiet"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pelltool convert: in/b.tqf: the code stream ends before the last plane column is complete\n");
}

// One picture through the pipes: the PNG written to standard output is the one written to a
// file, from standard input or from a file named.
TEST_F(PelltoolConvert, StandardInputAndOutput) {
  put(kFull, "a.tqf");
  ASSERT_EQ(run({"a.tqf", "-o", "files/"}).exitCode, 0);
  std::vector<uint8_t> expected = readBytes(path("files/a.png"));
  ASSERT_FALSE(expected.empty());
  const struct {
    std::vector<std::string> arguments;
    bool fromStdin;
  } cases[] = {{{"-", "-o", "-", "--to", "png"}, true}, {{"a.tqf", "-o", "-"}, false}};
  for (const auto& c : cases) {
    RunOptions options;
    options.workingDirectory = dir->path().string();
    options.standardInput = c.fromStdin ? path("a.tqf") : "";
    options.standardOutput = path("piped.png");
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "convert");
    RunResult r = runProgram(PELLTOOL_PATH, arguments, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "1 converted, 0 failed, 0 skipped\n");  // the summary keeps out of the picture
    EXPECT_EQ(readBytes(path("piped.png")), expected);
  }
  // From standard input into a folder, as stdin.EXT; a broken picture fails.
  RunOptions options;
  options.workingDirectory = dir->path().string();
  options.standardInput = path("a.tqf");
  RunResult r = runProgram(PELLTOOL_PATH, {"convert", "-", "-o", "dir/"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readBytes(path("dir/stdin.png")), expected);
  options.standardInput = dataPath(kBroken + ".tqf");
  r = runProgram(PELLTOOL_PATH, {"convert", "-", "-o", "-", "-q"}, options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "pelltool convert: -: the code stream ends before the last plane column is complete\n");

  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"-"}, {"-", "a.tqf", "-o", "-"}, {"a.tqf", "a.tqf", "-o", "-"}}) {
    RunResult refused = run(bad);
    EXPECT_EQ(refused.exitCode, 2) << ::testing::PrintToString(bad);
  }
}

// Levels times 17 with --full-range (15 gives 255), times 16 without.
TEST_F(PelltoolConvert, FullRangePalette) {
  put(kFull, "a.tqf");
  ASSERT_EQ(run({"a.tqf", "--full-range", "--to", "bmp"}).exitCode, 0);
  ASSERT_EQ(run({"a.tqf", "-o", "plain/", "--to", "bmp"}).exitCode, 0);
  ForeignImage full = readWithPillow(path("a.bmp"));
  ForeignImage plain = readWithPillow(path("plain/a.bmp"));
  ASSERT_TRUE(full.ok && plain.ok);
  std::vector<uint8_t> tqf = readBytes(path("a.tqf"));
  for (int e = 0; e < 16; ++e) {
    const uint8_t* entry = &tqf[10 + 3 * e];  // blue, red, green levels
    // Only the low nibble of a stored level counts.
    uint32_t levels = uint32_t{entry[1] & 0x0Fu} << 16 | uint32_t{entry[2] & 0x0Fu} << 8 | (entry[0] & 0x0Fu);
    EXPECT_EQ(full.palette[e], levels * 17) << e;
    EXPECT_EQ(plain.palette[e], levels * 16) << e;
  }
  EXPECT_EQ(full.pixels, plain.pixels);
}

// A failed write is a failure with its reason, never "skipped": a read-only and a full file
// system under --overwrite.
TEST_F(PelltoolConvert, FailedWritesAreFailuresWithTheirReason) {
  put(kFull, "a.tqf");
  const struct {
    const char* what;
    const char* options;
    bool readOnly;
    const char* reason;
  } cases[] = {{"read-only", "size=1m", true, "Read-only file system"},
               {"full", "size=16k", false, "No space left on device"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(path("disk"));
    if (::mount("tmpfs", path("disk").c_str(), "tmpfs", 0, c.options) != 0)
      GTEST_SKIP() << "cannot mount a small file system here";
    std::ofstream(path("disk/a.png")) << "an earlier picture";
    bool remounted = !c.readOnly || ::mount("tmpfs", path("disk").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                            c.options) == 0;
    RunResult r = remounted ? run({"a.tqf", "-o", "disk/", "--overwrite", "--to", "png"}) : RunResult{};
    RunResult skipped = remounted ? run({"a.tqf", "-o", "disk/"}) : RunResult{};
    std::vector<uint8_t> kept = readBytes(path("disk/a.png"));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(path("disk"))) left.push_back(e.path().filename().string());
    ::umount(path("disk").c_str());
    ASSERT_TRUE(remounted);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "0 converted, 1 failed, 0 skipped\n");
    EXPECT_EQ(r.err, "pelltool convert: a.tqf: cannot write disk/a.png: " + std::string(c.reason) + "\n");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier picture");
    EXPECT_EQ(left, std::vector<std::string>{"a.png"});
    // Without --overwrite the existing file is what stops it: skipped.
    EXPECT_EQ(skipped.exitCode, 0);
    EXPECT_EQ(skipped.out, "0 converted, 0 failed, 1 skipped\n");
  }
}

// Targets that cannot be written: links are kept, a folder is left as it is. (A pipe or a
// device is written into, by the one rule that output_safety_test shows for every front.)
TEST_F(PelltoolConvert, TargetsThatAreNoPlainFileAreRefused) {
  put(kFull, "a.tqf");
  const struct {
    const char* what;
    void (*make)(const std::string& target);
    const char* reason;
  } cases[] = {
      {"dangling link", [](const std::string& t) { fs::create_symlink("nowhere.png", t); },
       "a link that leads nowhere (kept, not replaced)"},
      {"looping link", [](const std::string& t) { fs::create_symlink("a.png", t); },
       "a link that loops (kept, not replaced)"},
      {"folder", [](const std::string& t) { fs::create_directory(t); }, "a folder, not a regular file (left as it is)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path("out"));
    fs::create_directories(path("out"));
    c.make(path("out/a.png"));
    auto before = fs::symlink_status(path("out/a.png")).type();
    RunResult r = run({"a.tqf", "-o", "out/", "--overwrite"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "pelltool convert: a.tqf: cannot write out/a.png: " + std::string(c.reason) + "\n");
    EXPECT_EQ(fs::symlink_status(path("out/a.png")).type(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), fs::directory_iterator()), 1) << "nothing else";
    RunResult skipped = run({"a.tqf", "-o", "out/"});
    EXPECT_EQ(skipped.out, "0 converted, 0 failed, 1 skipped\n");
  }
  // A link to a plain file is kept and the file it leads to replaced, as for pellcvt.
  fs::remove_all(path("out"));
  fs::create_directories(path("out/real"));
  std::ofstream(path("out/real/pic.png")) << "old";
  fs::create_symlink("real/pic.png", path("out/a.png"));
  EXPECT_EQ(run({"a.tqf", "-o", "out/", "--overwrite"}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(path("out/a.png")));
  expectPicture(path("out/real/pic.png"), kFull);
}

// Makes `levels` folders of 70-character names one in the other below `root`, through
// descriptors (the whole path is longer than the system takes), and puts the picture in the
// deepest and in the middle one.
void makeDeepTree(const std::string& root, int levels, const std::vector<uint8_t>& picture) {
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  for (int level = 0; level < levels; ++level) {
    std::string name = std::string(68, 'd') + std::to_string(level % 10) + "x";
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
    int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
    if (level == levels / 2 || level == levels - 1) {
      int file = ::openat(folder, level == levels - 1 ? "deep.tqf" : "middle.tqf", O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(::write(file, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
      ::close(file);
    }
  }
  ::close(folder);
}

// The picture named by a chain of folder names below `root`, read through descriptors.
std::vector<uint8_t> readDeepFile(const std::string& root, int levels, const std::string& name) {
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < levels && folder >= 0; ++level) {
    std::string part = std::string(68, 'd') + std::to_string(level % 10) + "x";
    int next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
  }
  std::vector<uint8_t> bytes;
  int file = folder >= 0 ? ::openat(folder, name.c_str(), O_RDONLY) : -1;
  uint8_t buffer[65536];
  for (ssize_t got; file >= 0 && (got = ::read(file, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  if (file >= 0) ::close(file);
  if (folder >= 0) ::close(folder);
  return bytes;
}

// A tree deeper than PATH_MAX converts, beside the sources and mirrored below -o.
TEST_F(PelltoolConvert, TreesDeeperThanThePathLimitConvert) {
  const int levels = 80;  // 80 names of 71 characters with their slashes: over 5600
  static_assert(80 * 71 > PATH_MAX);
  put(kSmall, "small.tqf");
  ASSERT_EQ(run({"small.tqf"}).exitCode, 0);
  std::vector<uint8_t> expected = readBytes(path("small.png"));
  fs::create_directories(path("tree"));
  makeDeepTree(path("tree"), levels, readBytes(path("small.tqf")));

  RunResult r = run({"tree", "-o", "out", "-j2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "2 converted, 0 failed, 0 skipped\n");
  EXPECT_EQ(readDeepFile(path("out"), levels, "deep.png"), expected);
  EXPECT_EQ(readDeepFile(path("out"), levels / 2 + 1, "middle.png"), expected);

  r = run({"tree", "--to", "png"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "2 converted, 0 failed, 0 skipped\n");
  EXPECT_EQ(readDeepFile(path("tree"), levels, "deep.png"), expected);

  // A broken picture down there is counted and named, its whole path included.
  std::vector<uint8_t> broken = readBytes(dataPath(kBroken + ".tqf"));
  int folder = ::open(path("tree").c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < levels; ++level) {
    int next = ::openat(folder, (std::string(68, 'd') + std::to_string(level % 10) + "x").c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
  }
  int file = ::openat(folder, "broken.tqf", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(file, broken.data(), broken.size()), static_cast<ssize_t>(broken.size()));
  ::close(file);
  ::close(folder);
  r = run({"tree", "-o", "out"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "0 converted, 1 failed, 2 skipped\n");
  EXPECT_NE(r.err.find("/broken.tqf: the code stream ends before the last plane column is complete\n"), std::string::npos);
  EXPECT_GT(r.err.size(), static_cast<std::size_t>(PATH_MAX));
}

// Ctrl-C or SIGTERM: the batch stops, the pictures being written go without a trace, the
// summary is printed and the exit code tells the signal.
TEST_F(PelltoolConvert, AnInterruptLeavesNoTemporaryFile) {
  for (int i = 0; i < 400; ++i) put(kFull, "in/p" + std::to_string(i) + ".tqf");
  ASSERT_EQ(run({"in/p0.tqf", "-o", "whole/", "--to", "bmp"}).exitCode, 0);
  const auto complete = fs::file_size(path("whole/p0.bmp"));
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove_all(path("out"));
    RunOptions options;
    options.workingDirectory = dir->path().string();
    options.signal = signal;
    // Once the first pictures are there, the batch is well under way.
    options.signalWhen = [](const std::string& folder) {
      std::error_code error;
      auto entries = fs::directory_iterator(folder + "/out", error);
      return !error && std::distance(entries, fs::directory_iterator()) >= 3;
    };
    RunResult r = runProgram(PELLTOOL_PATH, {"convert", "in", "-o", "out", "--to", "bmp", "-j2"}, options);
    EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
    EXPECT_NE(r.out.find(" not done (interrupted)\n"), std::string::npos) << r.out;
    std::vector<std::string> written = filesIn("out");
    EXPECT_LT(written.size(), 400u);
    for (const auto& name : written) {
      EXPECT_EQ(name.find(".pell"), std::string::npos) << "left behind: " << name;
      EXPECT_EQ(fs::file_size(path("out/" + name)), complete) << name;
    }
  }
}

// A picture written to a pipe whose reader reads nothing: the write blocks, and a stop signal
// must end it as it ends a batch.
TEST_F(PelltoolConvert, AStopSignalEndsAWriteThatAReaderHolds) {
  put(kFull, "full.tqf");
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      // A full-screen bitmap is larger than a pipe holds, so the write waits for the reader.
      std::string source = path("full.tqf");
      ::execl(PELLTOOL_PATH, PELLTOOL_PATH, "convert", source.c_str(), "-o", "-", "--to", "bmp",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    ::usleep(300 * 1000);
    ::kill(child, signal);
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 100 && ended == 0; ++waited) {
      ended = ::waitpid(child, &status, WNOHANG);
      if (ended == 0) ::usleep(50 * 1000);
    }
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    ::close(pipeEnds[0]);
    ASSERT_NE(ended, 0) << "the write went on after the signal";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
  }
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

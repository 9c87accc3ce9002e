// The converter's whole console behaviour, run as a program: transcripts byte for byte, exit
// codes, output names, and what is left on disk.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace pell::test {
namespace {

namespace fs = std::filesystem;

// Opens each transcript that is compared whole. The comparison is byte for byte, so spelling,
// spacing and the CR LF ends are part of the expectation.
const std::string kBanner =
    "TQF16(Tavrel) to Bitmap(MM-Image) Converter  Version 1.00\r\n"
    "for Multimedia Tavrel - MM Graphic cordec extender(DORPIX) system\r\n"
    "Copyright (C) 2026 the pellcvt developers. Free to use and share.\r\n"
    "\r\n";

const std::string kUsage =
    "Web:    http://pellcvt.example/\r\n"
    "E-mail: pellcvt@pellcvt.example\r\n"
    "\r\n"
    "Limited Tavrel Version 1.50\r\n"
    "Limited Multimedia Tavrel Version 1.25\r\n"
    "\r\n"
    "Usage: <SourceFile> [<PutoutFile or directory>]\r\n"
    "for Example. PELLCVT.EXE SAMPLE.TQF PUTOUT.JPG\r\n";

// The picture used below: rectangle (11, 120, 17, 180).
const std::string kProgress = "Top 220\r\nBtm 280\r\n";

// The banner is included, so the table below cuts it off again with substr, because its test puts
// the banner in front of each row's text.
std::string names(const std::string& from, const std::string& to) {
  return kBanner + "From: " + from + "\r\nTo:   " + to + "\r\n";
}

// One run of the converter. The exit codes in use are 0 done, 1 usage shown, 3 source not loaded,
// 4 source not converted, 5 no format for the output name, 6 output not saved.
struct CliCase {
  const char* what;
  std::vector<std::string> arguments;
  int exitCode;
  std::string transcriptAfterBanner;  // empty: banner only checked
  std::vector<std::string> filesAfter;  // in the working folder, sorted
};

// Runs the converter inside a temporary folder made for each test, so relative names in the
// arguments resolve there and the outputs can be found by listing it.
class PellcvtCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // One good picture goes in under several names, so that a different result can come from the
    // name alone: two dots, no extension, a folder in front. broken.tqf is cut short, and out is
    // an empty folder to write into.
    fs::copy_file(dataPath("conformance/plane_copies_and_mask.tqf"), dir.file("pic.tqf"));
    fs::copy_file(dataPath("conformance/plane_copies_and_mask.tqf"), dir.file("A.B.TQF"));
    fs::copy_file(dataPath("conformance/plane_copies_and_mask.tqf"), dir.file("SAMPLE"));
    fs::copy_file(dataPath("conformance/truncated.tqf"), dir.file("broken.tqf"));
    fs::create_directory(dir.file("out"));
    fs::create_directory(dir.file("sub"));
    fs::copy_file(dataPath("conformance/plane_copies_and_mask.tqf"), dir.file("sub/deep.tqf"));
  }
  RunResult run(const std::vector<std::string>& arguments) {
    return runProgram(PELLCVT_PATH, arguments, dir.path().string());
  }
  // Folders are listed as well as files, and subfolders are entered, so a temporary left anywhere
  // under the folder shows.
  std::vector<std::string> allFiles() {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      files.push_back(fs::relative(e.path(), dir.path()).string());
    std::sort(files.begin(), files.end());
    return files;
  }
  TempDir dir;
};

TEST_F(PellcvtCli, TranscriptsExitCodesAndOutputNames) {
  const std::string done = kProgress + "\r\nComplite.\r\n";
  // Must match what SetUp makes, in byte order, where capitals come before small letters. It is
  // also the list of names that the clean-up after each case keeps.
  const std::vector<std::string> before = {"A.B.TQF", "SAMPLE", "broken.tqf", "out", "pic.tqf", "sub", "sub/deep.tqf"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> files = before;
    files.insert(files.end(), extra.begin(), extra.end());
    std::sort(files.begin(), files.end());
    return files;
  };
  // The rows fix the order of the output. The names are printed even when the source is missing.
  // The progress lines are absent for a broken source, and an unsuitable output name is reported
  // after them: x.png ends with 5 below the progress lines. Without an output name the source's
  // base name gets .BMP in the working folder, so sub/deep.tqf gives deep.BMP. A trailing slash is
  // dropped when no such folder exists, so x.bmp/ gives x.bmp.
  const CliCase cases[] = {
      {"no arguments", {}, 1, kUsage, before},
      {"only the source", {"pic.tqf"}, 0, names("pic.tqf", "pic.BMP").substr(kBanner.size()) + done, with({"pic.BMP"})},
      {"a directory", {"pic.tqf", "out"}, 0, names("pic.tqf", "out/pic.BMP").substr(kBanner.size()) + done, with({"out/pic.BMP"})},
      {"a directory with a trailing slash", {"pic.tqf", "out/"}, 0, names("pic.tqf", "out/pic.BMP").substr(kBanner.size()) + done, with({"out/pic.BMP"})},
      {"a file name", {"pic.tqf", "new.bmp"}, 0, names("pic.tqf", "new.bmp").substr(kBanner.size()) + done, with({"new.bmp"})},
      {"a lower-case extension in a folder", {"pic.tqf", "out/x.Bmp"}, 0, names("pic.tqf", "out/x.Bmp").substr(kBanner.size()) + done, with({"out/x.Bmp"})},
      {"a trailing slash on a non-directory", {"pic.tqf", "x.bmp/"}, 0, names("pic.tqf", "x.bmp").substr(kBanner.size()) + done, with({"x.bmp"})},
      {"several dots", {"A.B.TQF"}, 0, names("A.B.TQF", "A.B.BMP").substr(kBanner.size()) + done, with({"A.B.BMP"})},
      {"no extension", {"SAMPLE"}, 0, names("SAMPLE", "SAMPLE.BMP").substr(kBanner.size()) + done, with({"SAMPLE.BMP"})},
      {"a source in a folder, written here", {"sub/deep.tqf"}, 0, names("sub/deep.tqf", "deep.BMP").substr(kBanner.size()) + done, with({"deep.BMP"})},
      {"extra arguments ignored", {"pic.tqf", "y.bmp", "z.bmp", "-v"}, 0, names("pic.tqf", "y.bmp").substr(kBanner.size()) + done, with({"y.bmp"})},
      {"an empty output", {"pic.tqf", ""}, 5, names("pic.tqf", "").substr(kBanner.size()) + kProgress + "Error: Could not convert. (Put out Image is not support image ?)\r\n", before},
      {"an unknown extension", {"pic.tqf", "x.png"}, 5, names("pic.tqf", "x.png").substr(kBanner.size()) + kProgress + "Error: Could not convert. (Put out Image is not support image ?)\r\n", before},
      {"no extension on the output", {"pic.tqf", "picture"}, 5, names("pic.tqf", "picture").substr(kBanner.size()) + kProgress + "Error: Could not convert. (Put out Image is not support image ?)\r\n", before},
      {"a backslash is a name character here", {"pic.tqf", "out\\"}, 5, names("pic.tqf", "out\\").substr(kBanner.size()) + kProgress + "Error: Could not convert. (Put out Image is not support image ?)\r\n", before},
      {"a missing source", {"absent.tqf", "x.bmp"}, 3, names("absent.tqf", "x.bmp").substr(kBanner.size()) + "Error: Cannot load source file.\r\n", before},
      {"a directory as the source", {"out", "x.bmp"}, 3, names("out", "x.bmp").substr(kBanner.size()) + "Error: Cannot load source file.\r\n", before},
      {"a broken source", {"broken.tqf", "x.bmp"}, 4, names("broken.tqf", "x.bmp").substr(kBanner.size()) + "Error: Cannot convert (Broken file ?).\r\n", before},
      {"a folder that does not exist", {"pic.tqf", "nowhere/x.bmp"}, 6, names("pic.tqf", "nowhere/x.bmp").substr(kBanner.size()) + kProgress + "Error: File cannot save.\r\n", before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = run(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, kBanner + c.transcriptAfterBanner);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(allFiles(), c.filesAfter);
    // Put the folder back as it was for the next case.
    for (const auto& f : allFiles())
      if (std::find(before.begin(), before.end(), f) == before.end()) fs::remove(dir.path() / f);
  }
}

// A source beyond 4 GiB is read up to the longest useful stream only: refused or converted
// by what those bytes hold.
TEST_F(PellcvtCli, ReadsASourceBeyondFourGibibytesOnlyAsFarAsItCanMatter) {
  std::error_code error;
  { std::ofstream(dir.file("huge.tqf")).put('x'); }
  // The size is 2^32 + 58 bytes, so a length kept in 32 bits would come out as 58. The bytes after
  // the x read as zeros: the file loads but is no picture, which gives 4 and not 3.
  fs::resize_file(dir.file("huge.tqf"), (uint64_t{1} << 32) + 58, error);  // sparse
  if (error) GTEST_SKIP() << "no sparse files here";
  RunResult r = run({"huge.tqf", "x.bmp"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, names("huge.tqf", "x.bmp") + "Error: Cannot convert (Broken file ?).\r\n");

  fs::copy_file(dir.file("pic.tqf"), dir.file("long.tqf"));
  // The same length, but now with a whole picture in front: the zeros after it must change
  // nothing, so the output is compared with that of the short file.
  fs::resize_file(dir.file("long.tqf"), (uint64_t{1} << 32) + 58);
  r = run({"long.tqf", "long.bmp"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, names("long.tqf", "long.bmp") + kProgress + "\r\nComplite.\r\n");
  ASSERT_EQ(run({"pic.tqf", "pic.bmp"}).exitCode, 0);
  EXPECT_EQ(readBytes(dir.file("long.bmp")), readBytes(dir.file("pic.bmp")));
}

TEST_F(PellcvtCli, AFailedSaveLeavesTheExistingOutputAsItWas) {
  // A tiny file system fills up half way through the bitmap.
  fs::create_directory(dir.file("small"));
  // With 4 KiB pages 8k is two pages, and the old file of 3000 bytes takes one, so little room is
  // left for the new bitmap.
  if (::mount("tmpfs", dir.file("small").c_str(), "tmpfs", 0, "size=8k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  std::vector<uint8_t> old(3000, 0x5A);
  writeBytes(dir.file("small/pic.bmp"), old);
  RunResult r = runProgram(PELLCVT_PATH, {dataPath("conformance/full_screen.tqf"), dir.file("small/pic.bmp")});
  // Read and listed before the unmount, which takes the contents of the tmpfs with it.
  std::vector<uint8_t> after = readBytes(dir.file("small/pic.bmp"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.file("small"))) left.push_back(e.path().filename().string());
  ::umount(dir.file("small").c_str());
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_NE(r.out.find("Error: File cannot save.\r\n"), std::string::npos);
  EXPECT_EQ(after, old);
  EXPECT_EQ(left, std::vector<std::string>{"pic.bmp"});
}

}  // namespace
}  // namespace pell::test

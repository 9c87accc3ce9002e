// The batch's rules in process: which files a folder gives, the names of the pictures, the
// output formats, and the move that never replaces a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pell/platform/files.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/png_proc.h"
#include "pelltool/batch_convert.h"
#include "test_support.h"

namespace pell::test {
namespace {

namespace fs = std::filesystem;

void touch(const std::string& path, const std::string& text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

TEST(BatchConvert, SourceNamesAndOutputFormats) {
  for (const char* name : {"a.tqf", "A.TQF", "a.b.Tqf", ".x.tqf"}) EXPECT_TRUE(isBatchSourceName(name)) << name;
  for (const char* name : {".tqf", "a.tqf.bak", "atqf", "a.tq", "a.png"}) EXPECT_FALSE(isBatchSourceName(name)) << name;

  const struct {
    const char* extension;
    IoProcCode code;
  } formats[] = {{"png", kPngProc}, {"PNG", kPngProc}, {"bmp", kBitmapProc}, {"Jpeg", kJpegProc},
                 {"gif", kGifProc}, {"ipq", kIpfProc},  {"blk", kRawPlanesProc}, {"tqf", 0},
                 {"", 0},           {"x.bmp", 0},        {"a/bmp", 0}};
  for (const auto& f : formats) EXPECT_EQ(ioProcCodeForExtension(f.extension), f.code) << f.extension;
}

TEST(BatchConvert, PlansFoldersInNameOrderAndNamesThePictures) {
  TempDir dir;
  auto at = [&](const std::string& name) { return dir.file(name); };
  touch(at("pics/b.tqf"));
  touch(at("pics/A.B.TQF"));
  touch(at("pics/sub/c.Tqf"));
  touch(at("pics/notes.txt"));
  touch(at("pics/sub/deeper/d.tqf"));
  touch(at("SAMPLE"));
  fs::create_directory_symlink("../pics", at("pics/sub/loop"));  // not followed

  BatchOptions beside;
  BatchOptions into;
  into.outputFolder = at("out");
  into.extension = "bmp";
  const struct {
    const BatchOptions& options;
    std::vector<std::string> sources;
    std::vector<std::pair<std::string, std::string>> plan;  // source, target
  } cases[] = {
      {beside,
       {at("pics"), at("SAMPLE")},
       {{"pics/A.B.TQF", "pics/A.B.png"},
        {"pics/b.tqf", "pics/b.png"},
        {"pics/sub/c.Tqf", "pics/sub/c.png"},
        {"pics/sub/deeper/d.tqf", "pics/sub/deeper/d.png"},
        {"SAMPLE", "SAMPLE.png"}}},
      {into, {at("pics/sub/")}, {{"pics/sub/c.Tqf", "out/c.bmp"}, {"pics/sub/deeper/d.tqf", "out/d.bmp"}}},
  };
  for (const auto& c : cases) {
    std::vector<BatchItem> items = planBatch(c.sources, c.options);
    ASSERT_EQ(items.size(), c.plan.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(fs::path(items[i].source).lexically_relative(dir.path()), fs::path(c.plan[i].first));
      EXPECT_EQ(fs::path(items[i].target).lexically_relative(dir.path()), fs::path(c.plan[i].second));
      EXPECT_EQ(items[i].outcome, BatchOutcome::kPending) << items[i].reason;
    }
  }
}

TEST(BatchConvert, MovesOnlyWhereNothingIs) {
  TempDir dir;
  std::string made;
  ASSERT_EQ(createUniqueFile(dir.path().string(), ".png", &made), 0u);
  EXPECT_EQ(fs::path(made).extension(), ".png");
  EXPECT_EQ(fs::file_size(made), 0u);
  touch(made, "new");

  touch(dir.file("taken.png"), "old");
  fs::create_symlink("nowhere", dir.file("dangling.png"));
  const struct {
    const char* target;
    uint32_t result;
  } cases[] = {{"taken.png", kRenameTargetExists}, {"dangling.png", kRenameTargetExists},
               {"missing/free.png", 2}, {"free.png", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(renameWithoutReplacing(made.c_str(), dir.file(c.target).c_str()), c.result) << c.target;
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(readBytes(dir.file("taken.png")), std::vector<uint8_t>({'o', 'l', 'd'}));
  EXPECT_EQ(readBytes(dir.file("free.png")), std::vector<uint8_t>({'n', 'e', 'w'}));
  EXPECT_TRUE(fs::is_symlink(dir.file("dangling.png")));
}

}  // namespace
}  // namespace pell::test

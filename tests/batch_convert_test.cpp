// The batch's rules in process: which files a folder gives, the names of the pictures, the
// output formats, and the move that never replaces a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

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

// Creates the missing parent folders first, so a nested name such as pics/sub/deeper/d.tqf needs
// no setup of its own. An existing file is cut to the new text.
void touch(const std::string& path, const std::string& text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

TEST(BatchConvert, SourceNamesAndOutputFormats) {
  // The ending is compared without regard to case, and at least one character has to stand before
  // it: ".x.tqf" passes, a bare ".tqf" does not.
  for (const char* name : {"a.tqf", "A.TQF", "a.b.Tqf", ".x.tqf"}) EXPECT_TRUE(isBatchSourceName(name)) << name;
  for (const char* name : {".tqf", "a.tqf.bak", "atqf", "a.tq", "a.png"}) EXPECT_FALSE(isBatchSourceName(name)) << name;

  // Extensions come without their dot and in any case. Code 0 means no output format, which holds
  // for the source format "tqf" too. "x.bmp" and "a/bmp" show that the whole text has to match,
  // not just its end.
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

  // Left at its defaults, which put a png beside each source.
  BatchOptions beside;
  BatchOptions into;
  into.outputFolder = at("out");
  into.extension = "bmp";
  // Copied from into, so the flat flag is the one difference: deeper/d.tqf goes to out/d.bmp
  // instead of out/deeper/d.bmp.
  BatchOptions flat = into;
  flat.flat = true;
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
      // Below the output folder at the path below the folder named; a file named directly
      // goes right into it.
      {into,
       {at("pics/sub/"), at("pics/b.tqf")},
       {{"pics/sub/c.Tqf", "out/c.bmp"}, {"pics/sub/deeper/d.tqf", "out/deeper/d.bmp"}, {"pics/b.tqf", "out/b.bmp"}}},
      {flat, {at("pics/sub/")}, {{"pics/sub/c.Tqf", "out/c.bmp"}, {"pics/sub/deeper/d.tqf", "out/d.bmp"}}},
  };
  for (const auto& c : cases) {
    std::vector<BatchItem> items = planBatch(c.sources, c.options).items;
    // Has to stop the test on a mismatch, since the loop below indexes c.plan by the position in
    // items.
    ASSERT_EQ(items.size(), c.plan.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The comparison is purely lexical, so it also works for targets that do not exist on disk.
      EXPECT_EQ(fs::path(items[i].source()).lexically_relative(dir.path()), fs::path(c.plan[i].first));
      EXPECT_EQ(fs::path(items[i].target()).lexically_relative(dir.path()), fs::path(c.plan[i].second));
      EXPECT_EQ(items[i].outcome, BatchOutcome::kPending) << items[i].reason;
    }
  }
}

// Writing relative to an open folder: whole or not at all, never over an entry unasked, and
// with --overwrite by the atomic writer's rules (a pipe written into is in output_safety_test).
TEST(BatchConvert, PlacesFilesOnlyWhereAsked) {
  TempDir dir;
  touch(dir.file("old.png"), "old");
  touch(dir.file("real.png"), "real");
  fs::create_symlink("real.png", dir.file("link.png"));
  fs::create_symlink("nowhere.png", dir.file("dangling.png"));
  // A link to itself, so resolving it can never end.
  fs::create_symlink("loop.png", dir.file("loop.png"));
  ASSERT_EQ(::mkfifo(dir.file("fifo.png").c_str(), 0644), 0);
  fs::create_directory(dir.file("folder.png"));
  FolderHandle folder = openFolderAt(AT_FDCWD, dir.path().string(), false, true, nullptr);
  ASSERT_TRUE(folder.isOpen());

  // The rows share one folder and run in order: old.png is first refused with its content kept,
  // then replaced. An empty reason is found in any text, so those rows check only the result.
  const struct {
    const char* name;
    bool replace;
    Placed placed;
    const char* reason;  // part of the failure's text
  } cases[] = {
      {"new.png", false, Placed::kWritten, ""},
      {"old.png", false, Placed::kExists, ""},
      {"dangling.png", false, Placed::kExists, ""},
      {"fifo.png", false, Placed::kExists, ""},
      {"old.png", true, Placed::kWritten, ""},
      {"link.png", true, Placed::kWritten, ""},
      {"dangling.png", true, Placed::kFailed, "leads nowhere"},
      {"loop.png", true, Placed::kFailed, "loops"},
      {"folder.png", true, Placed::kFailed, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.replace ? " replacing" : ""));
    // Fresh for each row, so that no text from an earlier failure can satisfy the search below.
    Failure failure;
    EXPECT_EQ(placeFileAt(folder.fd(), c.name, "new", 3, c.replace, nullptr, &failure), c.placed);
    // The text may be null, and building a std::string from null is undefined, hence the fallback
    // to "".
    EXPECT_NE(std::string(failure.text ? failure.text : "").find(c.reason), std::string::npos);
  }
  EXPECT_EQ(readBytes(dir.file("new.png")), std::vector<uint8_t>({'n', 'e', 'w'}));
  EXPECT_EQ(readBytes(dir.file("old.png")), std::vector<uint8_t>({'n', 'e', 'w'}));
  // Replacing through a link writes the file it points to: link.png stays a link and real.png gets
  // the new bytes.
  EXPECT_TRUE(fs::is_symlink(dir.file("link.png")));
  EXPECT_EQ(readBytes(dir.file("real.png")), std::vector<uint8_t>({'n', 'e', 'w'}));
  EXPECT_TRUE(fs::is_symlink(dir.file("dangling.png")));
  EXPECT_TRUE(fs::is_fifo(dir.file("fifo.png")));
  // Nothing else: no temporary file stayed.
  EXPECT_EQ(dir.entries(), std::vector<std::string>({"dangling.png", "fifo.png", "folder.png", "link.png",
                                                     "loop.png", "new.png", "old.png", "real.png"}));

  // Asked to stop: the file is dropped without a trace.
  std::atomic<bool> stop{true};
  Failure failure;
  // The flag is already set before the call. A stop returns kFailed but records no failure, which
  // is how a caller tells it from a real error.
  EXPECT_EQ(placeFileAt(folder.fd(), "stopped.png", "new", 3, false, &stop, &failure), Placed::kFailed);
  EXPECT_FALSE(failure.failed());
  EXPECT_FALSE(fs::exists(dir.file("stopped.png")));
  // The same eight entries as listed above, so no temporary file is left either.
  EXPECT_EQ(dir.entries().size(), 8u);
}

}  // namespace
}  // namespace pell::test

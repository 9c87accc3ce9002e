// A file committed with Placement::keepExisting lands only where no entry of its name is,
// and leaves an existing one, and nothing else, behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pell/platform/files.h"
#include "test_support.h"

namespace pell {
namespace {

TEST(AtomicFilePlacement, KeepExistingNeverReplaces) {
  test::TempDir dir;
  std::string target = dir.file("picture.bmp");
  const std::string bytes = "new picture";
  for (bool present : {false, true}) {
    if (present) test::writeBytes(target, {'o', 'l', 'd'});
    AtomicFile file;
    ASSERT_EQ(file.open(target.c_str()), 0u);
    ASSERT_EQ(file.write(bytes.data(), bytes.size()), 0u);
    uint32_t committed = file.commit(AtomicFile::Durability::replaceOnly, AtomicFile::Placement::keepExisting);
    EXPECT_EQ(committed, present ? kCommitTargetExists : 0u);
    std::vector<uint8_t> now = test::readBytes(target);
    EXPECT_EQ(std::string(now.begin(), now.end()), present ? "old" : bytes);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"picture.bmp"});
    if (!present) std::filesystem::remove(target);
  }
}

}  // namespace
}  // namespace pell

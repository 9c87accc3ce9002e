/*
 * Writes real files into a temporary folder and checks what loading them whole, loading only their
 * head and replacing their content give. Known byte patterns must come back as a block followed by
 * kLoadSlack zero bytes, which the tests release with freeBlock. A refusal is a null block, with
 * its reason in an optional Failure. The allocator's grant limit outlasts a call, so the test that
 * lowers it has to lift it again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "pell/services/whole_file.h"
#include "test_support.h"

namespace pell {
namespace {

using test::TempDir;

// Reads up to block[from + count - 1], so the block must really hold from + count bytes; a count
// of 0 passes.
bool zeroFrom(const uint8_t* block, std::size_t from, std::size_t count) {
  return std::all_of(block + from, block + from + count, [](uint8_t b) { return b == 0; });
}

TEST(LoadWholeFile, LeavesTwoThousandZeroBytesBehindTheContent) {
  TempDir dir;
  for (std::size_t size : {0u, 1u, 4099u}) {
    std::vector<uint8_t> content(size);
    // For 4099 bytes the pattern ends in 15 (4098 * 7 + 1 = 28687, low byte 15), so zeros that
    // began one byte early would show.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<uint8_t>(i * 7 + 1);
    test::writeBytes(dir.file("f"), content);
    uint32_t count = 99;
    uint8_t* block = loadWholeFile(dir.file("f").c_str(), &count);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(count, size);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), block));
    EXPECT_TRUE(zeroFrom(block, size, kLoadSlack));
    freeBlock(block);
  }
}

TEST(LoadWholeFile, RefusesWhatIsNotAReadableFileAndSaysWhy) {
  TempDir dir;
  test::writeBytes(dir.file("f"), {1, 2, 3});
  struct Case {
    std::string name;
    int grants;  // blocks the allocator hands out; -1: any
    FailureReason reason;
  } cases[] = {
      {dir.file("absent"), -1, FailureReason::kNoSuchFile},
      {dir.file("f/inside"), -1, FailureReason::kNoSuchFile},
      {dir.path().string(), -1, FailureReason::kNotAFile},
      {"/dev/null", -1, FailureReason::kNotAFile},
      {dir.file("f"), 0, FailureReason::kNoMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t count = 5;
    // The limit covers both calls and must be lifted before the next case. The checks in between
    // are EXPECT, because a failing ASSERT would leave the test with the limit still in force.
    setBlockGrantLimit(c.grants);
    EXPECT_EQ(loadWholeFile(c.name.c_str(), &count), nullptr);
    Failure failure;
    EXPECT_EQ(loadWholeFile(c.name.c_str(), &count, &failure), nullptr);
    setBlockGrantLimit(-1);
    EXPECT_EQ(failure.reason, c.reason);
    EXPECT_NE(failure.text, nullptr);
  }
  uint32_t count = 0;
  Failure failure;
  uint8_t* block = loadWholeFile(dir.file("f").c_str(), &count, &failure);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(count, 3u);
  EXPECT_FALSE(failure);
  freeBlock(block);
}

TEST(LoadWholeFile, RefusesAFileLargerThanItsCountCanDescribe) {
  TempDir dir;
  std::filesystem::path huge = dir.path() / "huge";
  { std::ofstream(huge).put('x'); }
  std::error_code error;
  // 2^32 + 1 cut to 32 bits is 1, so a loader that narrowed the size before checking it would
  // return one byte as a success.
  std::filesystem::resize_file(huge, (uint64_t{1} << 32) + 1, error);  // sparse: no disk used
  if (error) GTEST_SKIP() << "no sparse files here";
  uint32_t count = 7;
  EXPECT_EQ(loadWholeFile(huge.c_str(), &count), nullptr);
  Failure failure;
  EXPECT_EQ(loadWholeFile(huge.c_str(), &count, &failure), nullptr);
  EXPECT_EQ(failure.reason, FailureReason::kTooLarge);
  EXPECT_STREQ(failure.text, "larger than 4 GiB");
}

// The head of a file: all of a short one, the first bytes of any longer one, however large,
// each with the zero bytes behind it; what makes loadWholeFile fail makes it fail too.
TEST(LoadFileHead, ReadsAtMostTheBytesAskedForOfAFileOfAnySize) {
  TempDir dir;
  std::vector<uint8_t> content(300);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 5 + 3);
  test::writeBytes(dir.file("huge"), content);
  std::error_code error;
  std::filesystem::resize_file(dir.file("huge"), (uint64_t{5} << 30), error);  // sparse
  if (error) GTEST_SKIP() << "no sparse files here";
  test::writeBytes(dir.file("short"), {content.begin(), content.begin() + 10});
  // A head of 0 bytes is still a block, not a failure.
  struct Case {
    const char* name;
    uint32_t maxBytes;
    uint32_t expected;
  } cases[] = {{"huge", 200, 200}, {"huge", 0, 0}, {"short", 200, 10}, {"short", 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.maxBytes));
    uint32_t count = 99;
    Failure failure;
    uint8_t* block = loadFileHead(dir.file(c.name).c_str(), c.maxBytes, &count, &failure);
    ASSERT_NE(block, nullptr) << failure.text;
    EXPECT_EQ(count, c.expected);
    EXPECT_TRUE(std::equal(content.begin(), content.begin() + c.expected, block));
    // Byte 200 of the huge file is 235 (200 * 5 + 3 = 1003, low byte 235), so the zeros behind a
    // head of 200 cannot be file content.
    EXPECT_TRUE(zeroFrom(block, c.expected, kLoadSlack));
    freeBlock(block);
  }
  uint32_t count = 0;
  Failure failure;
  EXPECT_EQ(loadFileHead(dir.path().c_str(), 200, &count, &failure), nullptr);
  EXPECT_EQ(failure.reason, FailureReason::kNotAFile);
  EXPECT_EQ(loadFileHead(dir.file("absent").c_str(), 200, &count), nullptr);
}

TEST(WriteWholeFile, ReplacesTheWholeContent) {
  TempDir dir;
  // The old content is longer than the new, so a write that did not shorten the file would leave
  // 0xAA bytes behind.
  test::writeBytes(dir.file("f"), std::vector<uint8_t>(5000, 0xAA));
  const uint8_t fresh[] = {1, 2, 3};
  EXPECT_EQ(writeWholeFile(dir.file("f").c_str(), fresh, 3), 0u);
  EXPECT_EQ(test::readBytes(dir.file("f")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"f"});
}

TEST(WriteWholeFile, ReportsAFolderThatDoesNotExist) {
  TempDir dir;
  const uint8_t fresh[] = {1};
  // The failed write must not create the missing folder on its way.
  EXPECT_EQ(writeWholeFile(dir.file("missing/f").c_str(), fresh, 1), 1u);
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace pell

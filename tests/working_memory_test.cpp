// A one-picture program's working memory in large pages: blocks still come whole and
// zero-filled, and where the system gives large pages on request they are in them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "pell/platform/memory.h"
#include "test_support.h"

namespace pell {
namespace {

bool largePagesOnRequest() {
  std::ifstream settings("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  std::getline(settings, line);
  return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

// KiB of the mapping holding `address` that sit in large pages; -1 when not found.
long largePageKibAt(const void* address) {
  auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(maps, line)) {
    uintptr_t begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &begin, &end) == 2 &&
        line.find(':') > line.find(' ')) {
      inside = begin <= at && at < end;
      continue;
    }
    long kib = 0;
    if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kib) == 1) return kib;
  }
  return -1;
}

// In a child of its own: the call changes how the whole process allocates, for good.
TEST(WorkingMemory, BlocksAfterItAreWholeZeroFilledAndInLargePages) {
  if (test::kSanitized) GTEST_SKIP() << "the sanitizers bring their own allocator";
  if (test::kEmulated) GTEST_SKIP() << "under emulation /proc/self/smaps maps the emulator, not the program's addresses";
  bool large = largePagesOnRequest();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    takeWorkingMemoryInLargePages(4 << 20);
    constexpr std::size_t kSize = 3 << 20;
    auto* block = static_cast<uint8_t*>(allocateBlock(kSize));
    if (block == nullptr) ::_exit(2);
    if (!std::all_of(block, block + kSize, [](uint8_t b) { return b == 0; })) ::_exit(3);
    std::memset(block, 0x5A, kSize);
    bool inLargePages = largePageKibAt(block) >= 2048;
    freeBlock(block);
    ::_exit(large && !inLargePages ? 4 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no block, 3: not zero-filled, 4: not in large pages";
}

}  // namespace
}  // namespace pell

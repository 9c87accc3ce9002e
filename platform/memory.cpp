#include "pell/platform/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pell {

namespace {
std::atomic<long> grantLimit{-1};

bool grantAllowed() {
  long left = grantLimit.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return false;
    if (grantLimit.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return true;
}
}  // namespace

void* allocateBlock(std::size_t size) {
  if (!grantAllowed()) return nullptr;
  // calloc(0) may answer null; a zero-sized block still has to be a real block.
  return std::calloc(size == 0 ? 1 : size, 1);
}

uint32_t freeBlock(void* block) {
  if (block == nullptr) return 1;
  std::free(block);
  return 0;
}

void keepFreedBlocksForReuse() {
#if defined(__GLIBC__)
  // Above this a block is mapped on its own and unmapped when freed; below, it comes from
  // the heap. Fixing it also stops glibc from moving it at every free of a mapped block.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  // Free memory at the heap's top goes back to the system only beyond this.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void takeWorkingMemoryInLargePages(std::size_t room) {
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  constexpr std::uintptr_t kChunkHeader = 16;  // glibc's: a block's chunk starts this far before it
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  room = (room + kLargePage - 1) & ~(kLargePage - 1);
  // A large page is only given for a whole aligned 2 MB of one mapping that nothing has
  // touched yet, so the working memory starts on the first 2 MB line past the heap as it
  // is now (below, freed blocks may have been written). A fresh block reaching from the
  // heap's free space to past the working memory is marked, then cut down in place to end
  // on the line: the heap's free space then starts there, where the next blocks come from.
  // The part below the line is held for the life of the process (address space only:
  // nothing writes to it).
  auto heapEnd = reinterpret_cast<std::uintptr_t>(sbrk(0));
  std::size_t size = room + kLargePage + 4 * kChunkHeader;
  auto* fresh = static_cast<char*>(std::malloc(size));
  if (fresh == nullptr) return;
  auto at = reinterpret_cast<std::uintptr_t>(fresh);
  std::uintptr_t line = (std::max(at + 3 * kChunkHeader, heapEnd) + kLargePage - 1) & ~(kLargePage - 1);
  std::size_t reach = line + room - at;
  if (reach > size) {
    void* grown = std::realloc(fresh, reach);
    if (grown != fresh) {  // moved (or refused): not the heap we know, nothing is gained
      std::free(grown != nullptr ? grown : fresh);
      return;
    }
  }
  madvise(reinterpret_cast<void*>(line), room, MADV_HUGEPAGE);
  // Cut so that the block's chunk ends exactly on the line (a block's last word is the next
  // chunk's first): the free chunk's header then lies in the first large page, not in a small
  // page of its own below the line.
  void* spacer = std::realloc(fresh, line - at + sizeof(std::size_t));
  if (spacer != fresh) std::free(spacer);  // moved: as above
#else
  (void)room;
#endif
}

void setBlockGrantLimit(long grantsLeft) { grantLimit.store(grantsLeft, std::memory_order_relaxed); }

}  // namespace pell

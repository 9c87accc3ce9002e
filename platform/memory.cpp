#include "pell/platform/memory.h"

#include <atomic>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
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

void setBlockGrantLimit(long grantsLeft) { grantLimit.store(grantsLeft, std::memory_order_relaxed); }

}  // namespace pell

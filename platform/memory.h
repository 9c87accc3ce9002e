// Zero-filled memory blocks: the stand-in for the page allocator that every Part's
// blocks (loaded files, pixel buffers, plane blocks, records) come from.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pell {

// A block of `size` bytes, all zero, readable and writable; null when it cannot be had.
void* allocateBlock(std::size_t size);

// Returns a block from allocateBlock (or any operation that hands one out).
// 0 on success, 1 for a null block.
uint32_t freeBlock(void* block);

// Test support: refuse the allocation after `grantsLeft` more successful ones (a negative
// value grants every request again). Lets tests walk every out-of-memory path.
void setBlockGrantLimit(long grantsLeft);

}  // namespace pell

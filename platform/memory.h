// Zero-filled memory blocks: the stand-in for the page allocator that every block that
// passes between operations (loaded files, pixel buffers, plane blocks, records) comes from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// A block of `size` bytes, all zero, readable and writable; null when it cannot be had.
void* allocateBlock(std::size_t size);

// Returns a block from allocateBlock (or any operation that hands one out).
// 0 on success, 1 for a null block.
uint32_t freeBlock(void* block);

// For programs that convert picture after picture: freed blocks stay with the process for
// the next ones instead of going back to the system after each, so that a long batch stops
// paying for fresh pages (on some machines more than for the conversion itself); blocks of
// several megabytes still come from and go back to the system at once. Call once at start,
// before any thread is made.
void keepFreedBlocksForReuse();

// For a program that converts one picture and ends: the heap's next `room` bytes come in
// large pages (2 MB) where the system offers them, so that the picture, the loaded file and
// the codecs' buffers cost a few page faults instead of one for every 4 KB (where a fresh
// page costs microseconds, a JPEG's buffers alone cost more than encoding it). Blocks of up to
// 32 MB come from the heap from then on. Does nothing where the allocator or the system does
// not allow it. Call once at start, before any thread is made.
void takeWorkingMemoryInLargePages(std::size_t room);

// Returns a block when its owner goes. The tag makes owners of different kinds of block
// distinct types, so a block of one kind cannot be handed on as another.
template <typename Tag = void>
struct FreeBlockOf {
  void operator()(void* block) const { freeBlock(block); }
};

// The one owner of a block of bytes (a loaded file, a temporary row).
using BlockOwner = std::unique_ptr<uint8_t, FreeBlockOf<>>;

// Test support: refuse the allocation after `grantsLeft` more successful ones (a negative
// value grants every request again). Lets tests walk every out-of-memory path.
void setBlockGrantLimit(long grantsLeft);

}  // namespace pell

PELL_PUBLIC_API_END

// Whole files in memory: a file loaded into one fresh block with 2000 zero bytes behind
// its content, and one buffer written into a new or replaced file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pell/platform/failure.h"
#include "pell/platform/memory.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr std::size_t kLoadSlack = 2000;

// The loaded block (file size + 2000 bytes, zero behind the content), or null when the file
// is absent, a directory, unreadable, larger than a 32-bit count, or no memory was had.
// `byteCount` receives the number of bytes read. Release the block with freeBlock.
uint8_t* loadWholeFile(const char* name, uint32_t* byteCount);

// The same, saying why when it gives null: no such file, a folder or other non-file, no
// access, larger than 4 GiB, no memory. Unlike the form above, a read that the system
// refuses is a failure too (the reason is its error); a file that ends before its size
// (it shrank meanwhile) still gives the block and the count of what arrived.
uint8_t* loadWholeFile(const char* name, uint32_t* byteCount, Failure* failure);

// The same block for the first `maxBytes` bytes of the file at most, however large it is:
// what lies past them is never read, and no file is too large. Without `failure` it fails as
// the first form does, with it as the second, "larger than 4 GiB" aside.
uint8_t* loadFileHead(const char* name, uint32_t maxBytes, uint32_t* byteCount, Failure* failure = nullptr);

// Writes `count` bytes into a new or replaced file, atomically: 0 when every byte reached
// the disk, 1 otherwise (an existing file is then left as it was).
uint32_t writeWholeFile(const char* name, const void* buffer, uint32_t count);

}  // namespace pell

PELL_PUBLIC_API_END

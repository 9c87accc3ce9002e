/*
 * Reads a whole file into one allocated block, and passes writing on to the atomic writer.
 */
#include "pell/services/whole_file.h"

#include "pell/platform/files.h"
#include "pell/platform/le_bytes.h"

namespace pell {

// The caller owns the returned block; null with a count of 0 means that opening, the status query
// or the allocation failed.
uint8_t* loadWholeFile(const char* name, uint32_t* byteCount) {
  *byteCount = 0;
  FileHandle handle;
  if (openFileForReading(name, &handle) != 0) return nullptr;
  uint8_t record[kStatusRecordLength];
  if (queryFileStatus(handle, record) != 0) {
    closeFile(handle);
    return nullptr;
  }
  uint32_t size = readU32le(record + kStatusSizeOffset);
  // Widened before the addition, so a size near 4 GB does not wrap in 32 bits.
  auto* block = static_cast<uint8_t*>(allocateBlock(std::size_t{size} + kLoadSlack));
  if (block == nullptr) {
    closeFile(handle);
    return nullptr;
  }
  // A short read still hands back the block: the count tells how much arrived.
  std::size_t actual = 0;
  readFile(handle, block, size, &actual);
  *byteCount = static_cast<uint32_t>(actual);
  closeFile(handle);
  return block;
}

uint32_t writeWholeFile(const char* name, const void* buffer, uint32_t count) {
  return writeFileAtomically(name, buffer, count);
}

}  // namespace pell

#include "pell/services/whole_file.h"

#include <algorithm>

#include "pell/platform/file_descriptor.h"
#include "pell/platform/files.h"
#include "pell/platform/le_bytes.h"

namespace pell {

namespace {

// `failRead` decides whether a read that the system refuses gives null; `head`, when given,
// is the most that is read (and then no file is too large).
uint8_t* loadFile(const char* name, uint32_t* byteCount, Failure* failure, bool failRead,
                  const uint32_t* head = nullptr) {
  *byteCount = 0;
  FileHandle handle;
  if (openFileForReading(name, &handle, failure) != 0) return nullptr;
  FileDescriptor file(handle);
  uint32_t size = 0;
  if (head != nullptr) {
    uint64_t length = 0;
    if (queryFileLength(file.fd(), &length, failure) != 0) return nullptr;
    size = static_cast<uint32_t>(std::min<uint64_t>(length, *head));
  } else {
    uint8_t record[kStatusRecordLength];
    if (queryFileStatus(file.fd(), record, failure) != 0) return nullptr;
    size = readU32le(record + kStatusSizeOffset);
  }
  BlockOwner block(static_cast<uint8_t*>(allocateBlock(std::size_t{size} + kLoadSlack)));
  if (!block) {
    if (failure != nullptr) *failure = failureOf(FailureReason::kNoMemory);
    return nullptr;
  }
  // A short read still hands back the block: the count tells how much arrived.
  std::size_t actual = 0;
  Failure readFailure;
  readFile(file.fd(), block.get(), size, &actual, &readFailure);
  if (failRead && readFailure && readFailure.reason != FailureReason::kEndsEarly) {
    if (failure != nullptr) *failure = readFailure;
    return nullptr;
  }
  *byteCount = static_cast<uint32_t>(actual);
  return block.release();
}

}  // namespace

uint8_t* loadWholeFile(const char* name, uint32_t* byteCount) {
  return loadFile(name, byteCount, nullptr, false);
}

uint8_t* loadWholeFile(const char* name, uint32_t* byteCount, Failure* failure) {
  if (failure != nullptr) *failure = {};
  return loadFile(name, byteCount, failure, true);
}

uint8_t* loadFileHead(const char* name, uint32_t maxBytes, uint32_t* byteCount, Failure* failure) {
  if (failure != nullptr) *failure = {};
  return loadFile(name, byteCount, failure, failure != nullptr, &maxBytes);
}

uint32_t writeWholeFile(const char* name, const void* buffer, uint32_t count) {
  return writeFileAtomically(name, buffer, count);
}

}  // namespace pell

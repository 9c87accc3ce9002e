// Files and path status: the stand-in for the control program's file services.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "pell/platform/failure.h"

namespace pell {

// The standard status record of a file or path: 24 bytes, of which the system reads the
// size (bytes 12-15) and the attribute word (bytes 20-23, bit 0x10 marks a directory).
constexpr std::size_t kStatusRecordLength = 24;
constexpr std::size_t kStatusSizeOffset = 12;
constexpr std::size_t kStatusAttributeOffset = 20;
constexpr uint32_t kAttributeDirectory = 0x10;

// 0 when the path exists, with the record filled; any other value otherwise.
uint32_t queryPathStatus(const char* path, uint8_t record[kStatusRecordLength]);

using FileHandle = int;
constexpr FileHandle kNoFile = -1;

// Each call below that takes a `failure` fills it, when given, with why it failed: the
// system's error number as failureFromErrno gives it, or a reason of its own.

// Opens an existing plain file for reading; a directory, device, pipe or socket is refused.
// 0 on success.
uint32_t openFileForReading(const char* name, FileHandle* handle, Failure* failure = nullptr);
// Fills the status record of an open file. 0 on success; a size beyond 32 bits fails.
uint32_t queryFileStatus(FileHandle handle, uint8_t record[kStatusRecordLength],
                         Failure* failure = nullptr);
// Reads up to `count` bytes, retrying short reads; `actual` receives how many arrived. 0 only
// when all of them did; the end of the file before that is kEndsEarly.
uint32_t readFile(FileHandle handle, void* buffer, std::size_t count, std::size_t* actual,
                  Failure* failure = nullptr);
// Writes `count` bytes at the file position, retrying short writes; `actual` receives how
// many were written. 0 only when all of them were.
uint32_t writeFile(FileHandle handle, const void* data, std::size_t count, std::size_t* actual,
                   Failure* failure = nullptr);
uint32_t closeFile(FileHandle handle);

// A file written in the target's folder as an unnamed file and given the target's name only
// when every byte was written, flushed and closed: a failure at any step, or the process
// being killed at any moment, leaves an existing target untouched and nothing behind. A new
// target is linked into place in one step; an existing one can only be replaced by a rename,
// so the file is linked under a temporary name (.pell-tmp-…) first and renamed over it: a
// kill between those two calls is the one moment that leaves a (complete) named file. Where
// the file system has no unnamed files, the file is written under the temporary name from
// the start, as a kill then leaves it. A target that is a link replaces the file it names;
// one that is a character device or a pipe is written straight into; any other kind of
// existing non-file is refused.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // abandons the file unless committed

  // 0 when the temporary file was created in the target's folder.
  uint32_t open(const char* target);
  // 0 when every byte was written; a failure sticks until commit.
  uint32_t write(const void* data, std::size_t count);
  // Two pieces one after the other, gathered into as few system calls as the system allows
  // (one, normally), so that neither has to be copied next to the other first.
  uint32_t write(const void* first, std::size_t firstCount, const void* second, std::size_t secondCount);
  // Closes and renames over the target. 0 on success; otherwise the temporary file is
  // removed and the target stays as it was. `durable` also flushes the file to the disk
  // before the rename and the folder after it; `replaceOnly` keeps only the rename's
  // all-or-nothing replacement (a crash may then lose the new file, never mix old and new).
  enum class Durability { durable, replaceOnly };
  uint32_t commit(Durability durability = Durability::durable);
  void abandon();
  bool isOpen() const { return fd_ >= 0; }
  // Why the last open, write or commit failed (kNone while nothing has).
  Failure failure() const { return failure_; }

 private:
  uint32_t openStream(const char* target);
  uint32_t createUnnamed();
  uint32_t createTemporary();
  int linkIntoPlace(int fd);

  uint32_t fail(Failure failure);

  int fd_ = -1;
  int folder_ = -1;  // the target's folder, which the names below are relative to
  bool failed_ = false;
  Failure failure_;
  bool stream_ = false;   // a device or pipe, written in place
  bool unnamed_ = false;  // no name until commit
  std::string baseName_;
  std::string temporary_;
};

// Writes a whole buffer into a new or replaced file, atomically. 0 on success, 1 otherwise.
uint32_t writeFileAtomically(const char* name, const void* data, std::size_t count,
                             Failure* failure = nullptr);

}  // namespace pell

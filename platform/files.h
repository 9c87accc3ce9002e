// Files and path status: the stand-in for the control program's file services.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "pell/platform/failure.h"
#include "pell/platform/file_descriptor.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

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
// The length of an open file, in 64 bits. 0 on success.
uint32_t queryFileLength(FileHandle handle, uint64_t* length, Failure* failure = nullptr);
// Reads up to `count` bytes, retrying short reads; `actual` receives how many arrived. 0 only
// when all of them did; the end of the file before that is kEndsEarly.
uint32_t readFile(FileHandle handle, void* buffer, std::size_t count, std::size_t* actual,
                  Failure* failure = nullptr);
// Writes `count` bytes at the file position, retrying short writes; `actual` receives how
// many were written. 0 only when all of them were.
uint32_t writeFile(FileHandle handle, const void* data, std::size_t count, std::size_t* actual,
                   Failure* failure = nullptr);
uint32_t closeFile(FileHandle handle);

// The one way a file is written. A plain target, new or existing, is written in its folder
// under no name (or a temporary ".pell-tmp-..." one where the file system has no unnamed
// files) and takes the target's name only once every byte was written and closed: a failure
// at any step leaves an existing target as it was and nothing behind. An existing target
// keeps its permissions. A device, pipe or socket is written straight into, never replaced
// (`/dev/null`, `/dev/stdout`, a FIFO). A link is kept and what it leads to written by these
// same rules, the new file beside the one it replaces (the file named through a link is the
// one meant); a link that leads nowhere or in a loop is refused, since what it names is not
// there to replace, as are a folder and a block device. Nothing but a plain file is ever
// replaced by a rename. A process killed meanwhile leaves nothing behind, but for a kill
// between the last two calls of a replacement (the complete file then stays as
// ".pell-tmp-..."). Image outputs commit with `replaceOnly` (speed); profiles and whole files
// with `durable`.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // abandons the file unless committed

  // What becomes of an entry that already has the target's name: written as above, or kept
  // (of any kind, a link that leads nowhere too, even one that appears while the file is
  // written) and the write refused, `existed()` then telling so.
  enum class Existing { replace, keep };

  // 0 when the file to write was made. `open` takes a path from the current folder;
  // `openAt` a name relative to the open folder `folder`.
  uint32_t open(const char* target);
  uint32_t openAt(int folder, const char* name, Existing existing = Existing::replace);
  // 0 when every byte was written; a failure sticks until commit.
  uint32_t write(const void* data, std::size_t count);
  // Two pieces one after the other, gathered into as few system calls as the system allows
  // (one, normally), so that neither has to be copied next to the other first.
  uint32_t write(const void* first, std::size_t firstCount, const void* second, std::size_t secondCount);
  // Closes and gives the file the target's name. 0 on success; otherwise the file is
  // removed and the target stays as it was. `durable` also flushes the file to the disk
  // before the rename and the folder after it; `replaceOnly` keeps only the rename's
  // all-or-nothing replacement (a crash may then lose the new file, never mix old and new).
  enum class Durability { durable, replaceOnly };
  uint32_t commit(Durability durability = Durability::durable);
  void abandon();
  bool isOpen() const { return file_.isOpen(); }
  // Why the last open, write or commit failed (kNone while nothing has).
  Failure failure() const { return failure_; }
  // With Existing::keep: the last open or commit failed because the name was taken.
  bool existed() const { return existed_; }

 private:
  uint32_t resolveTarget(std::string name, bool* exists, unsigned* mode, bool* throughLink);
  uint32_t createFile(unsigned mode);
  int giveName(int fd);

  uint32_t fail(Failure failure);

  FileDescriptor file_;
  FileDescriptor folder_;  // the target's folder, which the names below are relative to
  Existing existing_ = Existing::replace;
  bool failed_ = false;
  bool existed_ = false;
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

PELL_PUBLIC_API_END

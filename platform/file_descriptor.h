// The one owner of an open descriptor, and the one pair of loops that read and write through
// one: short transfers are continued and interrupted calls retried.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// An open descriptor (a file, a folder, a device); closed when its owner goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held, if any, ignoring what the close says, and holds `fd`.
  void reset(int fd = -1);
  // Closes the descriptor: 0, or the error the close reported (a write that failed late).
  int close();

 private:
  int fd_ = -1;
};

// One piece of bytes of a gathered write.
struct BytePiece {
  const void* data;
  std::size_t count;
};

// The loops below answer 0 or the system's error number. A call interrupted by a signal is
// retried, unless `stop` is given and set by then: the loop ends with EINTR, so that a
// program asked to stop is not held by a pipe or a terminal.

// Writes every byte of the pieces in order, with as few calls as the system allows. A call
// that writes nothing ends the loop with ENOSPC. `written` receives how many bytes went out.
int writeAll(int fd, const BytePiece* pieces, std::size_t pieceCount, std::size_t* written = nullptr,
             const std::atomic<bool>* stop = nullptr);
inline int writeAll(int fd, const void* data, std::size_t count, std::size_t* written = nullptr,
                    const std::atomic<bool>* stop = nullptr) {
  BytePiece piece{data, count};
  return writeAll(fd, &piece, 1, written, stop);
}

// Reads `count` bytes, or fewer when the end comes first: `actual` says how many arrived.
int readAll(int fd, void* buffer, std::size_t count, std::size_t* actual,
            const std::atomic<bool>* stop = nullptr);

// Reads from the position to the end, appending to `bytes`; EFBIG when more than `maxBytes`
// would be held, ENOMEM when the room cannot be had.
int readToEnd(int fd, std::vector<uint8_t>* bytes, std::size_t maxBytes,
              const std::atomic<bool>* stop = nullptr);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the
// program opens afterwards takes a standard stream's number and receives its text. Called
// first thing by each program; 0, or the error that left one of them closed.
int openStandardDescriptors();

}  // namespace pell

PELL_PUBLIC_API_END

#include "pell/platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace pell {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int FileDescriptor::close() {
  if (fd_ < 0) return EBADF;
  // Linux frees the descriptor even when close reports an error: never retried.
  int result = ::close(release());
  return result == 0 ? 0 : errno;
}

namespace {

bool retry(const std::atomic<bool>* stop) { return stop == nullptr || !stop->load(); }

}  // namespace

int writeAll(int fd, const BytePiece* pieces, std::size_t pieceCount, std::size_t* written,
             const std::atomic<bool>* stop) {
  constexpr std::size_t kMostPieces = 16;
  std::size_t total = 0;
  int error = 0;
  for (std::size_t first = 0; first < pieceCount && error == 0; first += kMostPieces) {
    iovec vector[kMostPieces];
    int left = static_cast<int>(std::min(kMostPieces, pieceCount - first));
    for (int i = 0; i < left; ++i)
      vector[i] = {const_cast<void*>(pieces[first + i].data), pieces[first + i].count};
    iovec* next = vector;
    for (;;) {
      while (left > 0 && next->iov_len == 0) ++next, --left;
      if (left == 0) break;
      ssize_t put = left == 1 ? ::write(fd, next->iov_base, next->iov_len) : ::writev(fd, next, left);
      if (put < 0 && errno == EINTR && retry(stop)) continue;
      if (put <= 0) {
        error = put < 0 ? errno : ENOSPC;
        break;
      }
      // A short write: step past what went out and write the rest.
      auto done = static_cast<std::size_t>(put);
      total += done;
      while (left > 0 && done >= next->iov_len) done -= next->iov_len, ++next, --left;
      if (left > 0) {
        next->iov_base = static_cast<uint8_t*>(next->iov_base) + done;
        next->iov_len -= done;
      }
      // A signal that comes once some bytes went out cuts the write short instead of failing it.
      if (left > 0 && !retry(stop)) {
        error = EINTR;
        break;
      }
    }
  }
  if (written != nullptr) *written = total;
  return error;
}

int readAll(int fd, void* buffer, std::size_t count, std::size_t* actual,
            const std::atomic<bool>* stop) {
  auto* out = static_cast<uint8_t*>(buffer);
  std::size_t done = 0;
  int error = 0;
  while (done < count) {
    ssize_t got = ::read(fd, out + done, count - done);
    if (got < 0 && errno == EINTR && retry(stop)) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  *actual = done;
  return error;
}

int readToEnd(int fd, std::vector<uint8_t>* bytes, std::size_t maxBytes,
              const std::atomic<bool>* stop) {
  constexpr std::size_t kChunk = 65536;
  for (;;) {
    std::size_t held = bytes->size();
    // One byte past the limit is asked for, so that a source of exactly `maxBytes` passes.
    std::size_t left = maxBytes - std::min(maxBytes, held);
    std::size_t room = left < kChunk ? left + 1 : kChunk;
    try {
      bytes->resize(held + room);
    } catch (const std::bad_alloc&) {
      bytes->resize(held);
      return ENOMEM;
    }
    std::size_t got = 0;
    int error = readAll(fd, bytes->data() + held, room, &got, stop);
    bytes->resize(held + got);
    if (error != 0) return error;
    if (bytes->size() > maxBytes) return EFBIG;
    if (got < room) return 0;
  }
}

int openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and those below `fd` are open by now: it is `fd`.
    int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) return errno;
    if (opened != fd) {
      ::close(opened);
      return EBADF;
    }
  }
  return 0;
}

}  // namespace pell

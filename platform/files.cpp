#include "pell/platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "pell/platform/le_bytes.h"
#include "pell/platform/temporary_files.h"

namespace pell {

namespace {

void fillStatusRecord(const struct stat& st, uint8_t record[kStatusRecordLength]) {
  for (std::size_t i = 0; i < kStatusRecordLength; ++i) record[i] = 0;
  putU32le(record + kStatusSizeOffset, static_cast<uint32_t>(st.st_size));
  putU32le(record + kStatusAttributeOffset, S_ISDIR(st.st_mode) ? kAttributeDirectory : 0);
}

mode_t creationMask() {
  static const mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

uint32_t report(Failure* failure, Failure what) {
  if (failure != nullptr) *failure = what;
  return 1;
}

Failure notAPlainFile(const struct stat& st) {
  return failureOf(FailureReason::kNotAFile,
                   S_ISDIR(st.st_mode) ? "it is a folder" : "not a plain file (a device, pipe or socket)");
}

// Why the target's folder cannot be opened, in the words of the folder rather than of the
// file that was to be written.
Failure folderFailure(int error) {
  if (error == ENOENT) return failureOf(FailureReason::kNoSuchFile, "the folder does not exist");
  if (error == ENOTDIR)
    return failureOf(FailureReason::kNoSuchFile, "a part of the folder's path is not a folder");
  return failureFromErrno(error);
}

// The path of the file a link names, relative links resolved; empty when it cannot be had.
std::string resolvedPath(const char* path) {
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) return {};
  std::string result = resolved;
  std::free(resolved);
  return result;
}


}  // namespace

uint32_t queryPathStatus(const char* path, uint8_t record[kStatusRecordLength]) {
  struct stat st;
  if (path == nullptr || ::stat(path, &st) != 0) return 1;
  fillStatusRecord(st, record);
  return 0;
}

uint32_t openFileForReading(const char* name, FileHandle* handle, Failure* failure) {
  *handle = kNoFile;
  if (name == nullptr) return report(failure, failureOf(FailureReason::kBadArgument, "no file name"));
  // Not blocking, so that a pipe without a writer cannot hold the open; only a plain file
  // has the size that a whole-file read goes by.
  int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return report(failure, failureFromErrno(errno));
  struct stat st;
  bool examined = ::fstat(fd, &st) == 0;
  if (!examined || !S_ISREG(st.st_mode)) {
    Failure why = examined ? notAPlainFile(st) : failureFromErrno(errno);
    ::close(fd);
    return report(failure, why);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *handle = fd;
  return 0;
}

uint32_t queryFileStatus(FileHandle handle, uint8_t record[kStatusRecordLength],
                         Failure* failure) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return report(failure, failureFromErrno(errno));
  // The size field is 32 bits wide: a larger file cannot be described and is refused.
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > 0xFFFFFFFFull)
    return report(failure, kLargerThan4GiB);
  fillStatusRecord(st, record);
  return 0;
}

uint32_t readFile(FileHandle handle, void* buffer, std::size_t count, std::size_t* actual,
                  Failure* failure) {
  std::size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int error = 0;
  while (done < count) {
    ssize_t got = ::read(handle, out + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  *actual = done;
  if (done == count) return 0;
  return report(failure, error != 0 ? failureFromErrno(error) : failureOf(FailureReason::kEndsEarly));
}

uint32_t writeFile(FileHandle handle, const void* data, std::size_t count, std::size_t* actual,
                   Failure* failure) {
  std::size_t done = 0;
  const auto* in = static_cast<const uint8_t*>(data);
  int error = 0;
  while (done < count) {
    ssize_t put = ::write(handle, in + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) error = errno;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  *actual = done;
  if (done == count) return 0;
  return report(failure, failureFromErrno(error != 0 ? error : EIO));
}

uint32_t closeFile(FileHandle handle) { return ::close(handle) == 0 ? 0 : 1; }

AtomicFile::~AtomicFile() { abandon(); }

uint32_t AtomicFile::fail(Failure failure) {
  failure_ = failure;
  return 1;
}

uint32_t AtomicFile::open(const char* target) {
  abandon();
  failure_ = {};
  if (target == nullptr || *target == '\0')
    return fail(failureOf(FailureReason::kBadArgument, "no file name"));
  struct stat st, own;
  bool exists = ::stat(target, &st) == 0;
  // A device or pipe cannot be replaced by renaming (that would swap the node itself for a
  // plain file): what is written goes straight into it.
  if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return openStream(target);
  if (exists && !S_ISREG(st.st_mode)) return fail(notAPlainFile(st));
  // Through a link, the file it names is replaced and the link kept.
  bool linked = exists && ::lstat(target, &own) == 0 && S_ISLNK(own.st_mode);
  std::string path = linked ? resolvedPath(target) : std::string(target);
  std::size_t slash = path.find_last_of('/');
  baseName_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (baseName_.empty())
    return fail(failureOf(FailureReason::kNotAFile, "the name ends in a folder, not a file"));
  // Everything happens relative to the folder, so a target path near the length limit
  // leaves room for the temporary's name.
  folder_ = ::open(folderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    Failure why = folderFailure(errno);
    abandon();
    return fail(why);
  }
  if (createUnnamed() != 0 && createTemporary() != 0) {
    Failure why = failureFromErrno(errno);
    abandon();
    return fail(why);
  }
  ::fchmod(fd_, exists ? (st.st_mode & 07777) : (0666 & ~creationMask()));
  return 0;
}

// An unnamed file is named later through its entry in /proc, the one way that needs no
// privilege; without /proc the named temporary is used instead.
uint32_t AtomicFile::createUnnamed() {
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  if (!procFds) return 1;
  int fd = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  fd_ = fd;
  failed_ = false;
  unnamed_ = true;
  return 0;
}

// A new file under a name no entry had, made exclusively so no link is ever followed.
// On failure errno tells why.
uint32_t AtomicFile::createTemporary() {
  std::string name;
  int fd = createNamedTemporary(folder_, 0600, &name);
  if (fd < 0) return 1;
  fd_ = fd;
  failed_ = false;
  temporary_ = name;
  return 0;
}

// Gives the unnamed file behind `fd` the target's name: 0, or the error.
int AtomicFile::linkIntoPlace(int fd) {
  if (linkUnnamed(fd, folder_, baseName_.c_str()) == 0) return 0;
  if (errno != EEXIST) return errno;
  if (temporary_.empty() && nameUnnamed(fd, folder_, &temporary_) != 0) return errno;
  if (::renameat(folder_, temporary_.c_str(), folder_, baseName_.c_str()) != 0) return errno;
  temporary_.clear();
  return 0;
}

uint32_t AtomicFile::openStream(const char* target) {
  int fd = ::open(target, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(failureFromErrno(errno));
  fd_ = fd;
  failed_ = false;
  stream_ = true;
  return 0;
}

uint32_t AtomicFile::write(const void* data, std::size_t count) {
  if (fd_ < 0 && !failed_)
    return fail(failureOf(FailureReason::kBadArgument, "the file is not open"));
  if (fd_ < 0 || failed_) return 1;
  const auto* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    ssize_t put = ::write(fd_, p, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failed_ = true;
      return fail(failureFromErrno(put < 0 ? errno : EIO));
    }
    p += put;
    count -= static_cast<std::size_t>(put);
  }
  return 0;
}

uint32_t AtomicFile::write(const void* first, std::size_t firstCount, const void* second,
                           std::size_t secondCount) {
  if (fd_ < 0 && !failed_)
    return fail(failureOf(FailureReason::kBadArgument, "the file is not open"));
  if (fd_ < 0 || failed_) return 1;
  iovec pieces[2] = {{const_cast<void*>(first), firstCount}, {const_cast<void*>(second), secondCount}};
  iovec* next = pieces;
  int left = 2;
  for (;;) {
    while (left > 0 && next->iov_len == 0) ++next, --left;
    if (left == 0) return 0;
    ssize_t put = ::writev(fd_, next, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failed_ = true;
      return fail(failureFromErrno(put < 0 ? errno : EIO));
    }
    // A short write: step past what went out and write the rest.
    auto done = static_cast<std::size_t>(put);
    while (left > 0 && done >= next->iov_len) done -= next->iov_len, ++next, --left;
    if (left > 0) {
      next->iov_base = static_cast<uint8_t*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
}

uint32_t AtomicFile::commit(Durability durability) {
  if (fd_ < 0) {
    if (!failure_) failure_ = failureOf(FailureReason::kBadArgument, "the file is not open");
    return 1;
  }
  bool durable = durability == Durability::durable && !stream_;
  int error = 0;  // the first step that failed
  if (!failed_ && durable && ::fsync(fd_) != 0) error = errno;
  // The unnamed file is linked through a second descriptor, so that the close, which may
  // report a late write error, still comes before the file has a name.
  int linkFd = -1;
  if (unnamed_ && !failed_ && error == 0 && (linkFd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0)) < 0)
    error = errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  bool ok = !failed_ && error == 0;
  if (ok && !stream_) {
    if (unnamed_) {
      error = linkIntoPlace(linkFd);
    } else if (::renameat(folder_, temporary_.c_str(), folder_, baseName_.c_str()) != 0) {
      error = errno;
    } else {
      temporary_.clear();
    }
    ok = error == 0;
  }
  if (linkFd >= 0) ::close(linkFd);
  if (error != 0) fail(failureFromErrno(error));
  if (stream_) {
    stream_ = false;
    return ok ? 0 : 1;
  }
  if (ok) {
    // The new name is durable once the folder is.
    int folder = durable ? ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }
  abandon();
  return ok ? 0 : 1;
}

void AtomicFile::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);  // an unnamed file goes with its last descriptor
    fd_ = -1;
  }
  stream_ = false;
  unnamed_ = false;
  if (!temporary_.empty()) {
    ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
  }
  if (folder_ >= 0) {
    ::close(folder_);
    folder_ = -1;
  }
}

uint32_t writeFileAtomically(const char* name, const void* data, std::size_t count,
                             Failure* failure) {
  AtomicFile file;
  uint32_t result = file.open(name);
  if (result == 0) result = file.write(data, count);
  if (result == 0) result = file.commit();
  if (result != 0 && failure != nullptr) *failure = file.failure();
  return result;
}

}  // namespace pell

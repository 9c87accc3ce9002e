#include "pell/platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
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

constexpr int kMaxLinkHops = 40;

Failure folderTarget() {
  return failureOf(FailureReason::kNotAFile, "a folder, not a regular file (left as it is)");
}

// The folder `path` names from `base`.
Failure openTargetFolder(int base, const std::string& path, FileDescriptor* folder) {
  folder->reset(::openat(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return folder->isOpen() ? Failure{} : folderFailure(errno);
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
  FileDescriptor file(::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.isOpen()) return report(failure, failureFromErrno(errno));
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return report(failure, failureFromErrno(errno));
  if (!S_ISREG(st.st_mode)) return report(failure, notAPlainFile(st));
  ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);
  *handle = file.release();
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

uint32_t queryFileLength(FileHandle handle, uint64_t* length, Failure* failure) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return report(failure, failureFromErrno(errno));
  *length = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  return 0;
}

uint32_t readFile(FileHandle handle, void* buffer, std::size_t count, std::size_t* actual,
                  Failure* failure) {
  int error = readAll(handle, buffer, count, actual);
  if (*actual == count) return 0;
  return report(failure, error != 0 ? failureFromErrno(error) : failureOf(FailureReason::kEndsEarly));
}

uint32_t writeFile(FileHandle handle, const void* data, std::size_t count, std::size_t* actual,
                   Failure* failure) {
  int error = writeAll(handle, data, count, actual);
  return error == 0 ? 0 : report(failure, failureFromErrno(error));
}

uint32_t closeFile(FileHandle handle) { return ::close(handle) == 0 ? 0 : 1; }

AtomicFile::~AtomicFile() { abandon(); }

uint32_t AtomicFile::fail(Failure failure) {
  failure_ = failure;
  return 1;
}

uint32_t AtomicFile::open(const char* target) { return openAt(AT_FDCWD, target, Existing::replace); }

uint32_t AtomicFile::openAt(int base, const char* name, Existing existing) {
  abandon();
  failure_ = {};
  failed_ = false;
  existed_ = false;
  existing_ = existing;
  if (name == nullptr || *name == '\0')
    return fail(failureOf(FailureReason::kBadArgument, "no file name"));
  std::string path = name;
  std::size_t slash = path.find_last_of('/');
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty()) {
    struct stat st;
    if (::fstatat(base, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) return fail(folderTarget());
    return fail(failureOf(FailureReason::kNotAFile, "the name ends in a folder, not a file"));
  }
  // Everything happens relative to the folder, so a target path near the length limit
  // leaves room for the temporary's name.
  Failure why = openTargetFolder(base, slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash),
                                 &folder_);
  bool exists = false;
  unsigned mode = 0;
  bool throughLink = false;
  if (!why && resolveTarget(leaf, &exists, &mode, &throughLink) != 0) why = failure_;
  if (!why && stream_) {
    int fd = ::openat(folder_.fd(), baseName_.c_str(),
                      O_WRONLY | O_CLOEXEC | O_NOCTTY | (throughLink ? 0 : O_NOFOLLOW));
    if (fd < 0) why = failureFromErrno(errno);
    file_.reset(fd);
  }
  // A new file is made with the permissions the folder and the creation mask give; one that
  // replaces a file takes that file's, set before a byte is written.
  if (!why && !stream_ && createFile(exists ? 0600 : 0666) != 0) why = failureFromErrno(errno);
  if (why) {
    abandon();
    return fail(why);
  }
  if (exists) ::fchmod(file_.fd(), mode);
  return 0;
}

// Finds what `name` in the folder is or leads to, following links (the folder moves with
// them), and sets baseName_ and stream_ for it; refuses what may not be written.
uint32_t AtomicFile::resolveTarget(std::string name, bool* exists, unsigned* mode, bool* throughLink) {
  for (int hops = 0;; ++hops) {
    struct stat own;
    if (::fstatat(folder_.fd(), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return fail(failureFromErrno(errno));
      baseName_ = name;
      return 0;
    }
    if (existing_ == Existing::keep) {
      existed_ = true;
      return fail(failureFromErrno(EEXIST));
    }
    baseName_ = name;
    if (S_ISREG(own.st_mode)) {
      *exists = true;
      *mode = own.st_mode & 07777;
      return 0;
    }
    // A device, pipe or socket cannot be replaced by renaming (that would swap the node
    // itself for a plain file): what is written goes straight into it.
    if (S_ISCHR(own.st_mode) || S_ISFIFO(own.st_mode) || S_ISSOCK(own.st_mode)) {
      stream_ = true;
      return 0;
    }
    if (S_ISDIR(own.st_mode)) return fail(folderTarget());
    if (!S_ISLNK(own.st_mode))
      return fail(failureOf(FailureReason::kNotAFile, "not a regular file (left as it is)"));
    struct stat led;
    if (hops == kMaxLinkHops || ::fstatat(folder_.fd(), name.c_str(), &led, 0) != 0) {
      if (hops == kMaxLinkHops || errno == ELOOP)
        return fail(failureOf(FailureReason::kNotAFile, "a link that loops (kept, not replaced)"));
      if (errno == ENOENT)
        return fail(failureOf(FailureReason::kNotAFile, "a link that leads nowhere (kept, not replaced)"));
      return fail(failureFromErrno(errno));
    }
    // What the link leads to decides: a device or pipe is opened through the link itself, as
    // a link in /proc (/dev/stdout) names no path that could be walked.
    if (S_ISCHR(led.st_mode) || S_ISFIFO(led.st_mode) || S_ISSOCK(led.st_mode)) {
      stream_ = true;
      *throughLink = true;
      return 0;
    }
    if (S_ISDIR(led.st_mode)) return fail(folderTarget());
    char text[PATH_MAX + 1];
    ssize_t length = ::readlinkat(folder_.fd(), name.c_str(), text, PATH_MAX);
    if (length <= 0) return fail(failureFromErrno(length < 0 ? errno : ENOENT));
    std::string target(text, static_cast<std::size_t>(length));
    std::size_t slash = target.find_last_of('/');
    name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) return fail(folderTarget());  // "dir/": refused above, unless it changed
    if (slash != std::string::npos) {
      FileDescriptor next;
      if (Failure why = openTargetFolder(folder_.fd(), slash == 0 ? "/" : target.substr(0, slash), &next))
        return fail(why);
      folder_ = std::move(next);
    }
  }
}

// The file to write, unnamed where the system allows it (named later through its entry in
// /proc, the one way that needs no privilege), else under a temporary name no entry had,
// made exclusively so no link is ever followed. On failure errno tells why.
uint32_t AtomicFile::createFile(unsigned mode) {
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  int fd = procFds ? ::openat(folder_.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode) : -1;
  unnamed_ = fd >= 0;
  if (fd < 0) fd = createNamedTemporary(folder_.fd(), mode, &temporary_);
  if (fd < 0) return 1;
  file_.reset(fd);
  return 0;
}

namespace {

// Starts writing the file's data to the disk without waiting for it; a hint only.
void startWriteOut(int fd) {
#if defined(SYNC_FILE_RANGE_WRITE)
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

// renameat2's RENAME_NOREPLACE where the system has it; elsewhere (the page's WebAssembly
// build) ENOSYS, and the caller's hard link takes its place.
int renameWithoutReplacing(int folder, const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
  return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
#else
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

// Gives the written file (`fd`, when unnamed) the target's name: 0, or the error.
int AtomicFile::giveName(int fd) {
  int folder = folder_.fd();
  if (existing_ == Existing::keep) {
    // Taking the name is the exclusive step itself.
    int error = 0;
    if (unnamed_) {
      error = linkUnnamed(fd, folder, baseName_.c_str()) == 0 ? 0 : errno;
    } else if (renameWithoutReplacing(folder, temporary_.c_str(), baseName_.c_str()) == 0) {
      temporary_.clear();
    } else {
      error = errno;
      // A file system without the flag: a hard link is just as exclusive (the temporary
      // name goes with abandon).
      if (error == EINVAL || error == ENOSYS || error == ENOTSUP)
        error = ::linkat(folder, temporary_.c_str(), folder, baseName_.c_str(), 0) == 0 ? 0 : errno;
    }
    existed_ = error == EEXIST;
    return error;
  }
  if (unnamed_) {
    if (linkUnnamed(fd, folder, baseName_.c_str()) == 0) return 0;
    if (errno != EEXIST) return errno;
    // An existing target can only be replaced by a rename: the file is linked under a
    // temporary name first, and a kill between the two calls leaves it (complete) there.
    // Some file systems write the new data out inside a rename that replaces (ext4 does, to
    // spare an empty file after a crash), which holds the temporary name for as long as that
    // takes; starting the write-out here, while the file has no name, keeps the window short.
    startWriteOut(fd);
    if (nameUnnamed(fd, folder, &temporary_) != 0) return errno;
  }
  if (::renameat(folder, temporary_.c_str(), folder, baseName_.c_str()) != 0) return errno;
  temporary_.clear();
  return 0;
}

uint32_t AtomicFile::write(const void* data, std::size_t count) {
  return write(data, count, nullptr, 0);
}

uint32_t AtomicFile::write(const void* first, std::size_t firstCount, const void* second,
                           std::size_t secondCount) {
  if (!file_.isOpen() && !failed_)
    return fail(failureOf(FailureReason::kBadArgument, "the file is not open"));
  if (!file_.isOpen() || failed_) return 1;
  const BytePiece pieces[2] = {{first, firstCount}, {second, secondCount}};
  if (int error = writeAll(file_.fd(), pieces, 2)) {
    failed_ = true;
    return fail(failureFromErrno(error));
  }
  return 0;
}

uint32_t AtomicFile::commit(Durability durability) {
  if (!file_.isOpen()) {
    if (!failure_) failure_ = failureOf(FailureReason::kBadArgument, "the file is not open");
    return 1;
  }
  bool durable = durability == Durability::durable && !stream_;
  int error = 0;  // the first step that failed
  if (!failed_ && durable && ::fsync(file_.fd()) != 0) error = errno;
  // The unnamed file is named through a second descriptor, so that the close, which may
  // report a late write error, still comes before the file has a name.
  FileDescriptor named;
  if (unnamed_ && !failed_ && error == 0) {
    named.reset(::fcntl(file_.fd(), F_DUPFD_CLOEXEC, 0));
    if (!named.isOpen()) error = errno;
  }
  int closed = file_.close();
  if (error == 0) error = closed;
  bool ok = !failed_ && error == 0;
  if (ok && !stream_) {
    error = giveName(named.fd());
    ok = error == 0;
  }
  named.reset();
  if (error != 0) fail(failureFromErrno(error));
  if (ok && durable) {
    // The new name is durable once the folder is.
    FileDescriptor folder(::openat(folder_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isOpen()) ::fsync(folder.fd());
  }
  abandon();
  return ok ? 0 : 1;
}

void AtomicFile::abandon() {
  file_.reset();  // an unnamed file goes with its last descriptor
  stream_ = false;
  unnamed_ = false;
  if (!temporary_.empty()) {
    ::unlinkat(folder_.fd(), temporary_.c_str(), 0);
    temporary_.clear();
  }
  folder_.reset();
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

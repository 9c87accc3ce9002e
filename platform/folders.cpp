/*
 * Looks up, lists, opens, loads and places entries of the file system, largely relative to an open
 * folder descriptor rather than by full path. Both listings end in readEntries. The loaders that
 * take a name go through loadFileUpTo, which opens and checks the entry, then hands its descriptor
 * to loadDescriptor; there a plain file is read by its length and a stream until it ends.
 * plainFileOf uses the same reader to turn a stream into a file in memory, and placeFileAt writes
 * through AtomicFile.
 */
#include "pell/platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>

#include "pell/platform/files.h"

namespace pell {

namespace {

// kLink can come out only if the status was taken without following links, since a followed link
// reports its target's mode. Pipes, sockets and devices all become kOther.
EntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

}  // namespace

EntryKind queryEntryKind(const char* path, bool followLinks, Failure* failure) {
  struct stat st;
  // A null path sets errno itself, so the branch below reports it like a path that does not exist.
  int result = path == nullptr ? (errno = ENOENT, -1)
                               : (followLinks ? ::stat(path, &st) : ::lstat(path, &st));
  if (result != 0) {
    if (failure != nullptr) *failure = failureFromErrno(errno);
    // kMissing stands for every failed lookup, a folder that may not be searched included; only
    // `failure` tells the cases apart.
    return EntryKind::kMissing;
  }
  return kindOfMode(st.st_mode);
}

namespace {

// Reads and closes the folder; the entries sorted, or the reason of the failure.
Failure readEntries(DIR* folder, std::vector<FolderEntry>* entries) {
  // Borrowed from the DIR and closed along with it, so it must not be closed separately.
  int folderFd = ::dirfd(folder);
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // has to be zero before each call.
  errno = 0;
  while (dirent* entry = ::readdir(folder)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::kOther;
    switch (entry->d_type) {
      case DT_REG: kind = EntryKind::kFile; break;
      case DT_DIR: kind = EntryKind::kFolder; break;
      case DT_LNK: kind = EntryKind::kLink; break;
      case DT_UNKNOWN: {
        // Some file systems do not say; ask the entry itself.
        struct stat st;
        // An entry whose status cannot be had, for instance because it was just removed, stays in
        // the list as kOther.
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          kind = kindOfMode(st.st_mode);
        break;
      }
      default: break;
    }
    entries->push_back({std::move(name), kind});
    // Without this, an errno left by the fstatat above would make a complete listing look failed.
    errno = 0;
  }
  // Saved first, as closedir may change errno.
  int error = errno;
  ::closedir(folder);
  if (error != 0) {
    entries->clear();
    return failureFromErrno(error);
  }
  // readdir promises no order. Names compare byte by byte, so "B" comes before "a".
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return {};
}

}  // namespace

Failure listFolder(const char* path, std::vector<FolderEntry>* entries) {
  entries->clear();
  DIR* folder = ::opendir(path);
  if (folder == nullptr) return failureFromErrno(errno);
  return readEntries(folder, entries);
}

// The path need not exist: links are resolved in the leading part that does, and the rest is only
// normalized.
std::string canonicalPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  // The fallback works on the text alone, so "link/../b" becomes "b" beside the link, wherever the
  // link leads.
  if (error) canonical = std::filesystem::absolute(path, error).lexically_normal();
  return canonical.string();
}

uint32_t removeFile(const char* name) { return ::unlink(name) == 0 ? 0 : 1; }

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// EEXIST from mkdirat is no failure yet: another process may have made the folder since the first
// open. The second open decides, and still fails if the name is a plain file or a link that leads
// nowhere.
int openFolderPart(int base, const char* part, bool create, bool followLink) {
  int flags = kFolderFlags | (followLink ? 0 : O_NOFOLLOW);
  int fd = ::openat(base, part, flags);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(base, part, 0777) != 0 && errno != EEXIST) return -1;
    fd = ::openat(base, part, flags);
  }
  return fd;
}

}  // namespace

FolderHandle openFolderAt(int base, const std::string& path, bool create, bool followLastLink,
                          Failure* failure) {
  Failure ignored;
  if (failure == nullptr) failure = &ignored;
  std::string whole = path.empty() ? std::string(".") : path;
  // With nothing to create, one call does for a path that fits in PATH_MAX, terminator included.
  // Only ENAMETOOLONG moves on to the walk; any other error is final.
  if (!create && whole.size() < PATH_MAX) {
    int fd = ::openat(base, whole.c_str(), kFolderFlags | (followLastLink ? 0 : O_NOFOLLOW));
    if (fd >= 0) return FolderHandle(fd);
    if (errno != ENAMETOOLONG) {
      *failure = failureFromErrno(errno);
      return {};
    }
  }
  // Part by part: each step resolves one name against the folder reached so far.
  FolderHandle current(::openat(whole[0] == '/' ? AT_FDCWD : base, whole[0] == '/' ? "/" : ".", kFolderFlags));
  std::size_t at = 0;
  // For "/a//b" the parts are "", "a", "" and "b"; the empty ones are skipped, and `at` ends at 6,
  // past the length of 5. Folders created before a part that fails are left in place.
  while (current.isOpen() && at < whole.size()) {
    std::size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    // Trailing slashes do not count as a further part: in "a/b//" the last one is "b", and
    // `followLastLink` applies to it.
    bool last = whole.find_first_not_of('/', end) == std::string::npos;
    current = FolderHandle(openFolderPart(current.fd(), part.c_str(), create, !last || followLastLink));
  }
  if (!current.isOpen()) *failure = failureFromErrno(errno);
  return current;
}

EntryKind queryEntryKindAt(int folder, const char* name, bool followLinks, EntryIdentity* identity,
                           Failure* failure) {
  struct stat st;
  if (::fstatat(folder, name, &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    if (failure != nullptr) *failure = failureFromErrno(errno);
    return EntryKind::kMissing;
  }
  // An inode number is unique only within its device, hence the pair. With `followLinks` it
  // identifies what the link leads to.
  if (identity != nullptr) *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return kindOfMode(st.st_mode);
}

// A failed fstat yields a value-initialized identity and no error.
EntryIdentity identityOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Failure listFolderAt(int folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  // A description of its own, so that the reading position is not shared with `folder`.
  FolderHandle own(::openat(folder, ".", kFolderFlags));
  if (!own.isOpen()) return failureFromErrno(errno);
  // fdopendir takes the descriptor over only when it succeeds; until then `own` still has to close
  // it.
  DIR* listing = ::fdopendir(own.fd());
  if (listing == nullptr) return failureFromErrno(errno);
  own.release();  // the listing closes it
  return readEntries(listing, entries);
}

namespace {

// The file or stream `name` in the folder, as loadDescriptor reads it; a stream is refused
// without waiting unless `streams`.
Failure loadFileUpTo(int folder, const char* name, uint64_t maxBytes, bool head, bool streams,
                     std::vector<uint8_t>* bytes, uint64_t* fileLength, const std::atomic<bool>* stop = nullptr) {
  // Not blocking, so that a pipe without a writer cannot hold the open.
  int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failureFromErrno(errno);
  FileDescriptor owner(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return failureFromErrno(errno);
  // The type is asked of the open descriptor, so renaming another entry into place cannot change
  // the answer.
  if (!S_ISREG(st.st_mode) && !streams) return failureOf(FailureReason::kNotAFile, "not a regular file");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return loadDescriptor(fd, maxBytes, head, bytes, fileLength, stop);
}

}  // namespace

// Reads from the current position and leaves `fd` open for its owner. For a plain file
// `fileLength` is what remains from there, not the whole size.
Failure loadDescriptor(int fd, uint64_t maxBytes, bool head, std::vector<uint8_t>* bytes, uint64_t* fileLength,
                       const std::atomic<bool>* stop) {
  bytes->clear();
  struct stat st;
  if (::fstat(fd, &st) != 0) return failureFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return failureOf(FailureReason::kNotAFile, "it is a folder");
  if (!S_ISREG(st.st_mode)) {
    // A stream tells no length: its bytes are held as they arrive, and the limit is checked
    // on the way, so that an endless one costs no more than a file at the limit.
    int error = readToEnd(fd, bytes, static_cast<std::size_t>(std::min<uint64_t>(maxBytes, SIZE_MAX - 1)), stop);
    if (fileLength != nullptr) *fileLength = bytes->size();
    // For a head, reaching the limit is success: the first `maxBytes` bytes are all that was asked
    // for.
    if (error == EFBIG && head) {
      bytes->resize(static_cast<std::size_t>(maxBytes));
      error = 0;
    }
    if (error == EFBIG) return failureOf(FailureReason::kTooLarge);
    if (error == ENOMEM) return failureOf(FailureReason::kNoMemory);
    return error != 0 ? failureFromErrno(error) : Failure{};
  }
  // A descriptor handed over (standard input) may stand anywhere in its file.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  const uint64_t whole = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  // In a file of 100 bytes, position 30 leaves 70, and position 100 or 120 leaves 0. If lseek
  // fails, `at` is -1 and the whole 100 is taken.
  const uint64_t length = at > 0 && static_cast<uint64_t>(at) < whole ? whole - static_cast<uint64_t>(at)
                          : at > 0                                      ? 0
                                                                        : whole;
  if (fileLength != nullptr) *fileLength = length;
  if (length > maxBytes && !head) return failureOf(FailureReason::kTooLarge);
  try {
    bytes->resize(static_cast<std::size_t>(std::min(length, maxBytes)));
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  std::size_t got = 0;
  if (int error = readAll(fd, bytes->data(), bytes->size(), &got, stop)) return failureFromErrno(error);
  // Bytes appended after the fstat are not read; only a shortfall is noticed.
  if (got < bytes->size())
    return failureOf(FailureReason::kEndsEarly, "the file shrank while it was read");
  return {};
}

// Unlike the two loaders below, this one admits streams, whose reads may wait on a writer; `stop`
// can end that wait once a signal interrupts it.
Failure loadInputAt(int folder, const char* name, uint64_t maxBytes, bool head, std::vector<uint8_t>* bytes,
                    uint64_t* fileLength, const std::atomic<bool>* stop) {
  return loadFileUpTo(folder, name, maxBytes, head, true, bytes, fileLength, stop);
}

Failure loadFileAt(int folder, const char* name, uint64_t maxBytes, std::vector<uint8_t>* bytes) {
  return loadFileUpTo(folder, name, maxBytes, false, false, bytes, nullptr);
}

// A longer file is cut, not refused; `fileLength` above the size of `bytes` shows that it was.
Failure loadFileHeadAt(int folder, const char* name, uint64_t maxBytes, std::vector<uint8_t>* bytes,
                       uint64_t* fileLength) {
  return loadFileUpTo(folder, name, maxBytes, true, false, bytes, fileLength);
}

// The result is either `fd` itself, with `owner` and `failure` untouched and `maxBytes` not
// applied, or a descriptor held by `owner`, valid only as long as that holds it.
int plainFileOf(int fd, uint64_t maxBytes, FileDescriptor* owner, Failure* failure) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return *failure = failureFromErrno(errno), -1;
  if (S_ISREG(st.st_mode)) return fd;
  std::vector<uint8_t> bytes;
  if ((*failure = loadDescriptor(fd, maxBytes, false, &bytes))) return -1;
  return memoryFileOf(bytes, owner, failure);
}

// The position is left after the last byte written. `owner` changes only once everything is
// written, so a failure leaves what it held.
int memoryFileOf(const std::vector<uint8_t>& bytes, FileDescriptor* owner, Failure* failure) {
  FileDescriptor memory(::memfd_create("pell-stream", MFD_CLOEXEC));
  if (!memory.isOpen()) return *failure = failureFromErrno(errno), -1;
  if (int error = writeAll(memory.fd(), bytes.data(), bytes.size())) return *failure = failureFromErrno(error), -1;
  *owner = std::move(memory);
  return owner->fd();
}

Placed placeFileAt(int folder, const std::string& name, const void* data, std::size_t count,
                   bool replace, const std::atomic<bool>* abandon, Failure* failure) {
  *failure = {};
  AtomicFile file;
  if (file.openAt(folder, name.c_str(), replace ? AtomicFile::Existing::replace : AtomicFile::Existing::keep) == 0 &&
      file.write(data, count) == 0) {
    // The last point at which the target is still untouched. kFailed with an empty `failure` means
    // abandoned, not an error.
    if (abandon != nullptr && abandon->load()) return Placed::kFailed;  // the file goes with `file`
    if (file.commit(AtomicFile::Durability::replaceOnly) == 0) return Placed::kWritten;
  }
  // Asked before the failure is copied, since AtomicFile records a taken name as a failure too;
  // kExists leaves `failure` empty.
  if (file.existed()) return Placed::kExists;
  *failure = file.failure();
  return Placed::kFailed;
}

}  // namespace pell

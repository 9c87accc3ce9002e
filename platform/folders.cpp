#include "pell/platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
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

#include "pell/platform/temporary_files.h"

namespace pell {

namespace {

EntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

}  // namespace

EntryKind queryEntryKind(const char* path, bool followLinks, Failure* failure) {
  struct stat st;
  int result = path == nullptr ? (errno = ENOENT, -1)
                               : (followLinks ? ::stat(path, &st) : ::lstat(path, &st));
  if (result != 0) {
    if (failure != nullptr) *failure = failureFromErrno(errno);
    return EntryKind::kMissing;
  }
  return kindOfMode(st.st_mode);
}

namespace {

// Reads and closes the folder; the entries sorted, or the reason of the failure.
Failure readEntries(DIR* folder, std::vector<FolderEntry>* entries) {
  int folderFd = ::dirfd(folder);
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
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          kind = kindOfMode(st.st_mode);
        break;
      }
      default: break;
    }
    entries->push_back({std::move(name), kind});
    errno = 0;
  }
  int error = errno;
  ::closedir(folder);
  if (error != 0) {
    entries->clear();
    return failureFromErrno(error);
  }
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

std::string canonicalPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  if (error) canonical = std::filesystem::absolute(path, error).lexically_normal();
  return canonical.string();
}

uint32_t removeFile(const char* name) { return ::unlink(name) == 0 ? 0 : 1; }

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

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
  while (current.isOpen() && at < whole.size()) {
    std::size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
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
  if (identity != nullptr) *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return kindOfMode(st.st_mode);
}

EntryIdentity identityOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Failure listFolderAt(int folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  // A description of its own, so that the reading position is not shared with `folder`.
  int fd = ::openat(folder, ".", kFolderFlags);
  if (fd < 0) return failureFromErrno(errno);
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    int error = errno;
    ::close(fd);
    return failureFromErrno(error);
  }
  return readEntries(listing, entries);
}

Failure loadFileAt(int folder, const char* name, uint64_t maxBytes, std::vector<uint8_t>* bytes) {
  // Not blocking, so that a pipe without a writer cannot hold the open.
  int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failureFromErrno(errno);
  FolderHandle owner(fd);  // any descriptor closes the same way
  struct stat st;
  if (::fstat(fd, &st) != 0) return failureFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return failureOf(FailureReason::kNotAFile, "not a regular file");
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return failureOf(FailureReason::kTooLarge);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  try {
    bytes->resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  std::size_t done = 0;
  while (done < bytes->size()) {
    ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failureFromErrno(errno);
    if (got == 0) return failureOf(FailureReason::kEndsEarly, "the file shrank while it was read");
    done += static_cast<std::size_t>(got);
  }
  return {};
}

namespace {

constexpr int kMaxLinkHops = 40;

bool writeAll(int fd, const void* data, std::size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    ssize_t put = ::write(fd, p, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    p += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

// Where a replacing write goes: the plain file that `name` is or leads to, as a folder and a
// name in it. Refuses a link that leads nowhere or in a loop and every kind of non-file.
Failure resolveReplaceable(int folder, std::string name, FolderHandle* hop, int* where,
                           std::string* leaf, mode_t* mode, bool* exists) {
  *where = folder;
  for (int hops = 0;; ++hops) {
    struct stat own;
    if (::fstatat(*where, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return failureFromErrno(errno);
      *exists = false;
      *leaf = name;
      return {};
    }
    if (S_ISREG(own.st_mode)) {
      *exists = true;
      *mode = own.st_mode & 07777;
      *leaf = name;
      return {};
    }
    if (!S_ISLNK(own.st_mode))
      return failureOf(FailureReason::kNotAFile, "not a regular file (left as it is)");
    struct stat led;
    if (hops == kMaxLinkHops || ::fstatat(*where, name.c_str(), &led, 0) != 0) {
      if (hops == kMaxLinkHops || errno == ELOOP)
        return failureOf(FailureReason::kNotAFile, "a link that loops (kept, not replaced)");
      if (errno == ENOENT)
        return failureOf(FailureReason::kNotAFile, "a link that leads nowhere (kept, not replaced)");
      return failureFromErrno(errno);
    }
    if (!S_ISREG(led.st_mode))
      return failureOf(FailureReason::kNotAFile, "a link to something other than a regular file");
    char text[PATH_MAX + 1];
    ssize_t length = ::readlinkat(*where, name.c_str(), text, PATH_MAX);
    if (length <= 0) return failureFromErrno(length < 0 ? errno : ENOENT);
    std::string target(text, static_cast<std::size_t>(length));
    std::size_t slash = target.find_last_of('/');
    name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (slash != std::string::npos) {
      Failure failure;
      FolderHandle next = openFolderAt(*where, slash == 0 ? "/" : target.substr(0, slash), false, true, &failure);
      if (!next.isOpen()) return failure;
      *hop = std::move(next);
      *where = hop->fd();
    }
  }
}

}  // namespace

Placed placeFileAt(int folder, const std::string& name, const void* data, std::size_t count,
                   bool replace, const std::atomic<bool>* abandon, Failure* failure) {
  *failure = {};
  FolderHandle hop;
  int where = folder;
  std::string leaf = name;
  mode_t mode = 0;
  bool exists = false;
  if (replace) {
    *failure = resolveReplaceable(folder, name, &hop, &where, &leaf, &mode, &exists);
    if (failure->failed()) return Placed::kFailed;
  }
  // Unnamed while it is written where the file system allows it: a process killed meanwhile
  // leaves nothing behind.
  std::string temporary;
  int fd = ::openat(where, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  bool unnamed = fd >= 0;
  if (!unnamed) fd = createNamedTemporary(where, 0666, &temporary);
  if (fd < 0) {
    *failure = failureFromErrno(errno);
    return Placed::kFailed;
  }
  FolderHandle file(fd);  // any descriptor closes the same way
  auto fail = [&](int error) {
    if (error != 0) *failure = failureFromErrno(error);
    file = FolderHandle();
    if (!temporary.empty()) ::unlinkat(where, temporary.c_str(), 0);
    return Placed::kFailed;
  };
  if (exists) ::fchmod(fd, mode);
  if (!writeAll(fd, data, count)) return fail(errno);
  if (abandon != nullptr && abandon->load()) return fail(0);

  if (unnamed && !replace) {
    // Taking the name is the exclusive step itself.
    if (linkUnnamed(fd, where, leaf.c_str()) != 0) {
      if (errno == EEXIST) {
        fail(0);
        return Placed::kExists;
      }
      return fail(errno);
    }
    if (::close(file.release()) != 0) {
      // The bytes may not all have reached the file: an error at close is a failed write.
      int error = errno;
      ::unlinkat(where, leaf.c_str(), 0);
      return fail(error);
    }
    return Placed::kWritten;
  }
  if (unnamed && nameUnnamed(fd, where, &temporary) != 0) return fail(errno);
  if (::close(file.release()) != 0) return fail(errno);
  if (replace) {
    if (::renameat(where, temporary.c_str(), where, leaf.c_str()) != 0) return fail(errno);
    return Placed::kWritten;
  }
  if (::renameat2(where, temporary.c_str(), where, leaf.c_str(), RENAME_NOREPLACE) == 0)
    return Placed::kWritten;
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    // A file system without the flag: a hard link is just as exclusive.
    error = ::linkat(where, temporary.c_str(), where, leaf.c_str(), 0) == 0 ? 0 : errno;
    ::unlinkat(where, temporary.c_str(), 0);
    temporary.clear();
    if (error == 0) return Placed::kWritten;
  }
  if (error == EEXIST) {
    fail(0);
    return Placed::kExists;
  }
  return fail(error);
}

}  // namespace pell

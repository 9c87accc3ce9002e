#include "pell/platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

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

Failure listFolder(const char* path, std::vector<FolderEntry>* entries) {
  entries->clear();
  DIR* folder = ::opendir(path);
  if (folder == nullptr) return failureFromErrno(errno);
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

std::string canonicalPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  if (error) canonical = std::filesystem::absolute(path, error).lexically_normal();
  return canonical.string();
}

uint32_t removeFile(const char* name) { return ::unlink(name) == 0 ? 0 : 1; }

}  // namespace pell

/*
 * Turns a chain of parent links into paths and descriptors. path() and open() both climb
 * recursively until they reach a folder without a parent, whose name_ is the path typed. open()
 * answers with the kept descriptor when there is one and otherwise opens the folder relative to
 * its parent. All folders share one count of kept descriptors, while each folder's own mutex_
 * guards its handle_ and children_.
 */
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>

#include "pelltool/batch_convert.h"

namespace pell {

namespace {

// Folders kept open at once, so that a huge tree does not use up the process's descriptors;
// the others are reached again from their parents.
std::atomic<long> foldersKept{0};
// Half the soft descriptor limit, but at least 16: a limit of 256 gives 128, and one of 20 gives
// 16.
long folderBudget() {
  static const long budget = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512L;
    return std::max(16L, static_cast<long>(limit.rlim_cur) / 2);
  }();
  return budget;
}

}  // namespace

BatchFolder::BatchFolder(std::string path, bool makeIfMissing)
    : name_(std::move(path)), makeIfMissing_(makeIfMissing) {}

BatchFolder::BatchFolder(std::shared_ptr<BatchFolder> parent, std::string name, bool makeIfMissing)
    : parent_(std::move(parent)), name_(std::move(name)), makeIfMissing_(makeIfMissing) {}

std::string BatchFolder::path() const {
  if (!parent_) return name_;
  std::string above = parent_->path();
  if (above.empty() || above.back() == '/') return above + name_;
  return above + "/" + name_;
}

std::string BatchFolder::pathOf(const std::string& name) const {
  std::string folder = path();
  if (name.empty()) return folder;
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void BatchFolder::keep(FolderHandle handle) {
  std::lock_guard lock(mutex_);
  if (handle_.isOpen() || !handle.isOpen()) return;
  // Adding before comparing keeps two threads from both taking the last place: with a budget of
  // 128, the one that reads 127 keeps its handle and the one that reads 128 takes its count back.
  if (foldersKept.fetch_add(1) >= folderBudget()) {
    foldersKept.fetch_sub(1);
    return;
  }
  handle_ = std::move(handle);
}

// The descriptor returned is borrowed from this folder or from `scratch`, so both must outlive its
// use.
int BatchFolder::open(FolderHandle* scratch, Failure* failure) {
  {
    std::lock_guard lock(mutex_);
    if (handle_.isOpen()) return handle_.fd();
  }
  if (makeIfMissing_) {
    // An output folder: made once, by whichever picture comes first.
    std::lock_guard lock(mutex_);
    // Another thread may have made the folder between the two locks.
    if (handle_.isOpen()) return handle_.fd();
    int fd = openUncached(scratch, failure);
    if (fd < 0) return -1;
    if (foldersKept.fetch_add(1) < folderBudget()) {
      handle_ = std::move(*scratch);
      return handle_.fd();
    }
    foldersKept.fetch_sub(1);
    return fd;
  }
  return openUncached(scratch, failure);
}

int BatchFolder::openUncached(FolderHandle* scratch, Failure* failure) {
  if (!parent_) {
    *scratch = openFolderAt(AT_FDCWD, name_, makeIfMissing_, true, failure);
    return scratch->fd();
  }
  // Needed only until the call below returns, so a parent that is not kept can close again.
  FolderHandle above;
  int parentFd = parent_->open(&above, failure);
  if (parentFd < 0) return -1;
  // Links to folders are not followed: the folder is the one the walk found.
  *scratch = openFolderAt(parentFd, name_, makeIfMissing_, makeIfMissing_, failure);
  return scratch->fd();
}

std::shared_ptr<BatchFolder> BatchFolder::child(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::weak_ptr<BatchFolder>& known = children_[name];
  std::shared_ptr<BatchFolder> found = known.lock();
  if (!found) {
    // shared_from_this() requires that this folder is itself held by a shared_ptr.
    found = std::make_shared<BatchFolder>(shared_from_this(), name, makeIfMissing_);
    known = found;
  }
  return found;
}

}  // namespace pell

#include <fcntl.h>

#include "pelltool/batch_targets.h"

namespace pell {

namespace {

// The walk of a batch's sources, in the order given and, within a folder, by name.
class BatchWalk {
 public:
  explicit BatchWalk(const BatchOptions& options) : targets_(options) {}

  void addSource(const std::string& name) {
    std::size_t slash = name.find_last_of('/');
    EntryIdentity identity;
    Failure failure;
    EntryKind kind = queryEntryKind(name, slash, &identity, &failure);
    if (kind == EntryKind::kFolder) return addTree(name);
    auto folder = std::make_shared<BatchFolder>(
        slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : name.substr(0, slash), false);
    std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (kind == EntryKind::kMissing) return targets_.fail(folder, leaf, readFailureText(failure));
    // A pipe named as a source (a process substitution) is read as it arrives; in a folder
    // only plain files are taken.
    if (kind != EntryKind::kFile && kind != EntryKind::kOther)
      return targets_.fail(folder, leaf, "cannot read: not a regular file");
    targets_.addFile(folder, leaf, identity, targets_.output());
  }

  BatchPlan finish() { return targets_.finish(); }

 private:
  struct Level {
    std::shared_ptr<BatchFolder> folder;
    std::shared_ptr<BatchFolder> output;  // where its pictures go when mirrored
    EntryIdentity identity;
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
  };

  static EntryKind queryEntryKind(const std::string& name, std::size_t slash, EntryIdentity* identity,
                                  Failure* failure) {
    EntryKind kind = queryEntryKindAt(AT_FDCWD, name.c_str(), true, identity, failure);
    if (kind == EntryKind::kMissing && failure->reason == FailureReason::kIoError) {
      // Too long a name for the system, say: ask its folder, reached part by part.
      auto folder = std::make_shared<BatchFolder>(slash == std::string::npos ? "" : name.substr(0, slash), false);
      FolderHandle scratch;
      int fd = folder->open(&scratch, failure);
      if (fd >= 0) kind = queryEntryKindAt(fd, name.substr(slash + 1).c_str(), true, identity, failure);
    }
    return kind;
  }

  void failFolder(const std::shared_ptr<BatchFolder>& folder, const std::string& why) {
    targets_.fail(folder, "", "cannot read the folder: " + why);
  }

  // Takes the folder's listing and its sources while the folder is open; subfolders wait.
  bool enter(Level& level, int fd) {
    level.identity = identityOf(fd);
    if (Failure failure = listFolderAt(fd, &level.entries)) {
      failFolder(level.folder, failure.text);
      return false;
    }
    bool kept = false;
    for (const FolderEntry& entry : level.entries) {
      if (entry.kind == EntryKind::kFolder || !targets_.options().takesSourceName(entry.name)) continue;
      // A link to a file is taken like the file; links to folders are not followed.
      EntryIdentity identity;
      if (queryEntryKindAt(fd, entry.name.c_str(), true, &identity) != EntryKind::kFile) continue;
      if (!kept) {
        level.folder->keep(FolderHandle(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
        kept = true;
      }
      targets_.addFile(level.folder, entry.name, identity, level.output, level.identity);
    }
    return true;
  }

  // Opens the level's next subfolder from `current` and pushes it; false when none is left.
  bool descend(std::vector<Level>& stack, FolderHandle& current) {
    Level& level = stack.back();
    while (level.next < level.entries.size() && level.entries[level.next].kind != EntryKind::kFolder) ++level.next;
    if (level.next == level.entries.size()) return false;
    const std::string& name = level.entries[level.next++].name;
    Failure failure;
    FolderHandle child = openFolderAt(current.fd(), name, false, false, &failure);
    auto folder = std::make_shared<BatchFolder>(level.folder, name, false);
    if (!child.isOpen()) {
      failFolder(folder, failure.text);
      return true;
    }
    bool mirror = targets_.output() && !targets_.options().flat;
    Level next{folder, mirror ? level.output->child(name) : nullptr, {}, {}, 0};
    if (!enter(next, child.fd())) return true;
    stack.push_back(std::move(next));
    current = std::move(child);
    return true;
  }

  // Depth first, with one folder open at a time: a subfolder is opened from its parent, and
  // the parent again from the subfolder's "..", so the walk holds no descriptor per level.
  void addTree(const std::string& path) {
    auto root = std::make_shared<BatchFolder>(path, false);
    Failure failure;
    FolderHandle current = openFolderAt(AT_FDCWD, path, false, true, &failure);
    if (!current.isOpen()) return failFolder(root, failure.text);
    std::vector<Level> stack;
    stack.push_back({root, targets_.output(), {}, {}, 0});
    if (!enter(stack.back(), current.fd())) return;
    while (!stack.empty() && current.isOpen()) {
      if (descend(stack, current)) continue;
      stack.pop_back();
      if (stack.empty()) break;
      current = FolderHandle(::openat(current.fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (current.isOpen() && identityOf(current.fd()) == stack.back().identity) continue;
      failFolder(stack.back().folder, "it moved while the batch was planned");
      return;
    }
  }

  BatchTargets targets_;
};

}  // namespace

BatchPlan planBatch(const std::vector<std::string>& sources, const BatchOptions& options) {
  BatchWalk walk(options);
  for (const auto& source : sources) walk.addSource(source);
  return walk.finish();
}

}  // namespace pell

/*
 * Builds the plan one source at a time: addFile drops a source already taken, works out its target
 * and records who holds that target. Two lookups do this, one keyed by the source's folder and
 * name, the other by the target's folder and name. Conflicts become failed items instead of
 * vanishing, so the user is told of them.
 */
#include "pelltool/batch_targets.h"

#include <cstdio>

#include "pell/services/path_split.h"

namespace pell {

namespace {

std::string stemOf(const std::string& name) {
  // "a.b.tqf" gives "a.b"; a name whose only dot comes first is kept whole.
  std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

bool isBatchSourceName(const std::string& fileName) {
  if (fileName.size() < 5) return false;  // a name besides the extension
  std::string extension = fileName.substr(fileName.size() - 4);
  toUpperAscii(extension.data());
  return extension == ".TQF";
}

BatchTargets::BatchTargets(const BatchOptions& options) : options_(options) {
  if (!options.outputFolder.empty()) output_ = std::make_shared<BatchFolder>(options.outputFolder, true);
}

void BatchTargets::fail(const std::shared_ptr<BatchFolder>& folder, const std::string& name, std::string reason) {
  // The item has no target folder, so it must be kFailed from the start: runBatch hands only
  // pending items to produceBatchItem, which uses that folder unchecked.
  BatchItem item{folder, name, nullptr, "", BatchOutcome::kFailed, std::move(reason)};
  plan_.items.push_back(std::move(item));
}

// The folder that a picture goes into, and the key that tells two equal targets.
std::shared_ptr<BatchFolder> BatchTargets::targetFolderFor(const std::shared_ptr<BatchFolder>& folder,
                                                           const std::shared_ptr<BatchFolder>& mirrored,
                                                           const EntryIdentity& folderIdentity,
                                                           std::string* key) {
  // Device and inode give one key to a folder reached by two different paths.
  if (!output_) {
    *key = std::to_string(folderIdentity.device) + ":" + std::to_string(folderIdentity.inode);
    return folder;
  }
  const auto& target = options_.flat ? output_ : mirrored;
  char pointer[32];
  // The address can serve as a key because every planned item keeps its target folder alive, so no
  // other folder can take the same address meanwhile.
  std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void*>(target.get()));
  *key = pointer;
  return target;
}

void BatchTargets::addFile(const std::shared_ptr<BatchFolder>& folder, const std::string& name,
                           const EntryIdentity& identity, const std::shared_ptr<BatchFolder>& mirrored,
                           EntryIdentity folderIdentity) {
  // An all-zero identity means the caller didn't know it, so the folder is opened to find out.
  if (folderIdentity == EntryIdentity{}) {
    FolderHandle scratch;
    Failure failure;
    int fd = folder->open(&scratch, &failure);
    if (fd < 0) return fail(folder, name, readFailureText(failure));
    folderIdentity = identityOf(fd);
  }
  // A source is its name in its folder: the same path named twice (or a file named beside
  // the folder that holds it) is one picture, but two names of one file (hard links, a link
  // to a file) are two.
  const std::string path =
      std::to_string(folderIdentity.device) + ":" + std::to_string(folderIdentity.inode) + "/" + name;
  if (!sourcePaths_.insert(path).second) return;
  // Recorded before the target is checked, so a source that loses its target is still protected
  // from being overwritten.
  plan_.sources.insert(identity);
  std::string key;
  auto targetFolder = targetFolderFor(folder, mirrored, folderIdentity, &key);
  BatchItem item{folder, name, targetFolder, stemOf(name) + "." + options_.extension,
                 BatchOutcome::kPending, ""};
  key += "/" + item.targetName;
  // The stored number is the index this item gets when pushed below. In a flat batch a/x.tqf and
  // b/x.tqf both want x.png: the first keeps it and the second fails, naming the first.
  auto [taken, fresh] = targetsTaken_.emplace(key, plan_.items.size());
  if (!fresh && options_.writesTargets) {
    item.outcome = BatchOutcome::kFailed;
    item.reason = "not converted: " + item.target() + " is already the output of " +
                  plan_.items[taken->second].source();
  }
  plan_.items.push_back(std::move(item));
}

void aimItemAt(BatchItem& item, const std::string& path) {
  // "out/a.png" splits into "out" and "a.png", "/a.png" into "/" and "a.png"; a bare "a.png" goes
  // to the current folder.
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  item.targetFolder = std::make_shared<BatchFolder>(folder, true);
  item.targetName = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace pell

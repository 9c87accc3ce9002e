/*
 * Converts many TQF16 files in two phases. planBatch walks the named files and folders and lists
 * one item per source with its target, settling at once those that cannot be read or whose target
 * is taken; it makes nothing on disk. runBatch then shares the pending items among threads, and
 * each goes through produceBatchItem, which checks the target, makes the bytes and puts the file
 * in place. A failure settles its own item and the rest go on. The items share BatchFolder
 * objects, which reach folders through their parents and keep a limited number of descriptors open
 * under a mutex.
 */
#include "pelltool/batch_convert.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include "pell/decode/convert_source.h"
#include "pell/services/image_formats.h"
#include "pell/services/path_split.h"
#include "pell/toolkit/screen_proportions.h"

namespace pell {

namespace {

// TQF16 sources are read whole, and their length is counted in 32 bits.
constexpr uint64_t kMaxSourceBytes = UINT32_MAX;

// Folders kept open at once, so that a huge tree does not use up the process's descriptors;
// the others are reached again from their parents.
std::atomic<long> foldersKept{0};
// Worked out once, on first use: half the soft limit but at least 16, so a limit of 1024 allows
// 512. The other half is left for the files and the folders opened in passing. 512 also serves
// when the limit is unknown or infinite.
long folderBudget() {
  static const long budget = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512L;
    return std::max(16L, static_cast<long>(limit.rlim_cur) / 2);
  }();
  return budget;
}

// Cuts at the last dot: "a.b.tqf" gives "a.b". A name whose only dot comes first is kept whole, so
// the stem is not empty.
std::string stemOf(const std::string& name) {
  std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void settle(BatchItem& item, BatchOutcome outcome, std::string reason = "") {
  item.outcome = outcome;
  item.reason = std::move(reason);
}

// The size case has its own words because the limit is this file's kMaxSourceBytes; other failures
// may come without a text.
std::string readFailureText(const Failure& failure) {
  if (failure.reason == FailureReason::kTooLarge) return "cannot read: larger than 4 GiB";
  return std::string("cannot read: ") + (failure.text != nullptr ? failure.text : "failed");
}

// The walk of a batch's sources, in the order given and, within a folder, by name.
class Planner {
 public:
  // The options are held by reference and must outlive the planner. The output folder is only
  // named here and gets made when the first picture needs it; a null output_ means that pictures
  // go beside their sources.
  Planner(const BatchOptions& options) : options_(options) {
    if (!options.outputFolder.empty()) output_ = std::make_shared<BatchFolder>(options.outputFolder, true);
  }

  // Problems with a source become failed items, so one bad name does not stop the planning of the
  // others.
  void addSource(const std::string& name) {
    std::size_t slash = name.find_last_of('/');
    Failure failure;
    EntryIdentity identity;
    EntryKind kind = queryEntryKindAt(AT_FDCWD, name.c_str(), true, &identity, &failure);
    if (kind == EntryKind::kMissing && failure.reason == FailureReason::kIoError) {
      // Too long a name for the system, say: ask its folder, reached part by part.
      auto folder = std::make_shared<BatchFolder>(slash == std::string::npos ? "" : name.substr(0, slash), false);
      FolderHandle scratch;
      int fd = folder->open(&scratch, &failure);
      // Without a slash, npos + 1 wraps to 0 and the whole name is passed.
      if (fd >= 0) kind = queryEntryKindAt(fd, name.substr(slash + 1).c_str(), true, &identity, &failure);
    }
    if (kind == EntryKind::kFolder) return addTree(name);
    // The root keeps its slash: "/a.tqf" lies in "/", whereas an empty string stands for a name
    // without a folder.
    auto folder = std::make_shared<BatchFolder>(
        slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : name.substr(0, slash), false);
    std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (kind == EntryKind::kMissing) return fail(folder, leaf, readFailureText(failure));
    if (kind != EntryKind::kFile) return fail(folder, leaf, "cannot read: not a regular file");
    // A file named directly goes straight into the output folder, even when trees are mirrored.
    addFile(folder, leaf, identity, output_);
  }

  // Moves the plan out, so the planner is spent afterwards.
  BatchPlan finish() { return std::move(plan_); }

 private:
  struct Level {
    std::shared_ptr<BatchFolder> folder;
    std::shared_ptr<BatchFolder> output;  // where its pictures go when mirrored
    // Compared after going back up through "..", to prove that the walk is in the same folder
    // again.
    EntryIdentity identity;
    std::vector<FolderEntry> entries;
    // The entry to go on with once a subfolder has been walked.
    std::size_t next = 0;
  };

  // These items have no target folder. That is sound because they are settled from the start, and
  // runBatch hands only pending items to the workers.
  void fail(const std::shared_ptr<BatchFolder>& folder, const std::string& name, std::string reason) {
    BatchItem item{folder, name, nullptr, "", BatchOutcome::kFailed, std::move(reason)};
    plan_.items.push_back(std::move(item));
  }

  // The folder that `name`'s picture goes into, and the key that tells two equal targets.
  std::shared_ptr<BatchFolder> targetFolderFor(const std::shared_ptr<BatchFolder>& folder,
                                               const std::shared_ptr<BatchFolder>& mirrored,
                                               const EntryIdentity& folderIdentity, std::string* key) {
    // Device and inode identify the folder itself, so two spellings of one path still give the
    // same key.
    if (!output_) {
      *key = std::to_string(folderIdentity.device) + ":" + std::to_string(folderIdentity.inode);
      return folder;
    }
    const auto& target = options_.flat ? output_ : mirrored;
    // With an output folder the object's address is enough: child() gives one object per name, and
    // the planned items hold it, so the address cannot be reused while its key counts.
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void*>(target.get()));
    *key = pointer;
    return target;
  }

  // `folderIdentity` is the folder's when the caller knows it, zero otherwise.
  void addFile(const std::shared_ptr<BatchFolder>& folder, const std::string& name,
               const EntryIdentity& identity, const std::shared_ptr<BatchFolder>& mirrored,
               EntryIdentity folderIdentity = {}) {
    // A file reached twice, by a repeated name, a link or an overlapping folder, is planned once
    // and the repeat is dropped silently. The set is used again when running, to keep pictures
    // from replacing sources.
    if (!plan_.sources.insert(identity).second) return;
    // The identity is needed only for the key of a picture written beside its source, so the
    // folder is not opened when there is an output folder.
    if (!output_ && folderIdentity == EntryIdentity{}) {
      FolderHandle scratch;
      Failure failure;
      int fd = folder->open(&scratch, &failure);
      if (fd < 0) return fail(folder, name, readFailureText(failure));
      folderIdentity = identityOf(fd);
    }
    std::string key;
    auto targetFolder = targetFolderFor(folder, mirrored, folderIdentity, &key);
    BatchItem item{folder, name, targetFolder, stemOf(name) + "." + options_.extension,
                   BatchOutcome::kPending, ""};
    key += "/" + item.targetName;
    // The stored value is the index this item is about to get. "x.tqf" and "x.TQF" in one folder
    // both lead to the same target: the first keeps it, the second is added as failed and names
    // the first.
    auto [taken, fresh] = targetsTaken_.emplace(key, plan_.items.size());
    if (!fresh) {
      item.outcome = BatchOutcome::kFailed;
      item.reason = "not converted: " + item.target() + " is already the output of " +
                    plan_.items[taken->second].source();
    }
    plan_.items.push_back(std::move(item));
  }

  // Takes the folder's listing and its sources while the folder is open; subfolders wait.
  bool enter(Level& level, int fd) {
    level.identity = identityOf(fd);
    if (Failure failure = listFolderAt(fd, &level.entries)) {
      fail(level.folder, "", std::string("cannot read the folder: ") + failure.text);
      return false;
    }
    // The folder's descriptor is kept only if it holds at least one source, so folders without
    // pictures use none of the budget.
    bool kept = false;
    for (const FolderEntry& entry : level.entries) {
      if (entry.kind == EntryKind::kFolder || !options_.takesSourceName(entry.name)) continue;
      // A link to a file is taken like the file; links to folders are not followed.
      EntryIdentity identity;
      // A link to a folder passes the test above, since the listing does not call it a folder; it
      // is resolved here and left out.
      if (queryEntryKindAt(fd, entry.name.c_str(), true, &identity) != EntryKind::kFile) continue;
      if (!kept) {
        // Opens "." for a second descriptor because `fd` belongs to the walk, which closes it when
        // it moves on.
        level.folder->keep(FolderHandle(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
        kept = true;
      }
      addFile(level.folder, entry.name, identity, level.output, level.identity);
    }
    return true;
  }

  // Depth first, with one folder open at a time: a subfolder is opened from its parent, and
  // the parent again from the subfolder's "..", so the walk holds no descriptor per level.
  void addTree(const std::string& path) {
    auto root = std::make_shared<BatchFolder>(path, false);
    Failure failure;
    // The folder the user named may itself be a link; those found below it may not.
    FolderHandle current = openFolderAt(AT_FDCWD, path, false, true, &failure);
    if (!current.isOpen()) return fail(root, "", std::string("cannot read the folder: ") + failure.text);
    std::vector<Level> stack;
    stack.push_back({root, output_, {}, {}, 0});
    if (!enter(stack.back(), current.fd())) return;
    while (!stack.empty() && current.isOpen()) {
      // Taken anew on each turn, because pushing or popping a level makes the reference invalid.
      Level& level = stack.back();
      while (level.next < level.entries.size() && level.entries[level.next].kind != EntryKind::kFolder) ++level.next;
      if (level.next == level.entries.size()) {
        stack.pop_back();
        // The root is finished: stop before opening its "..", which lies outside the tree.
        if (stack.empty()) break;
        current = FolderHandle(::openat(current.fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // If a folder was moved during the walk, ".." leads somewhere else. The rest of this tree
        // is then given up, while the items already planned stay.
        if (current.isOpen() && identityOf(current.fd()) == stack.back().identity) continue;
        fail(stack.back().folder, "", "cannot read the folder: it moved while the batch was planned");
        return;
      }
      // Advanced before the descent, so the walk continues with the next sibling whether the
      // subfolder works out or not.
      const std::string& name = level.entries[level.next++].name;
      FolderHandle child = openFolderAt(current.fd(), name, false, false, &failure);
      auto folder = std::make_shared<BatchFolder>(level.folder, name, false);
      if (!child.isOpen()) {
        fail(folder, "", std::string("cannot read the folder: ") + failure.text);
        continue;
      }
      // Names the matching output folder without making it. It stays null when pictures go beside
      // their sources or all into one folder.
      auto mirrored = output_ && !options_.flat ? level.output->child(name) : nullptr;
      Level next{folder, mirrored, {}, {}, 0};
      // On failure `current` is still the parent, so the loop can carry on with the siblings.
      if (!enter(next, child.fd())) continue;
      stack.push_back(std::move(next));
      current = std::move(child);
    }
  }

  const BatchOptions& options_;
  std::shared_ptr<BatchFolder> output_;
  BatchPlan plan_;
  std::map<std::string, std::size_t> targetsTaken_;  // target key -> the item that has it
};

}  // namespace

BatchFolder::BatchFolder(std::string path, bool makeIfMissing)
    : name_(std::move(path)), makeIfMissing_(makeIfMissing) {}

BatchFolder::BatchFolder(std::shared_ptr<BatchFolder> parent, std::string name, bool makeIfMissing)
    : parent_(std::move(parent)), name_(std::move(name)), makeIfMissing_(makeIfMissing) {}

// Put together from the parents on each call. open() does not use it: it goes from parent to child
// by name, so long paths are no obstacle.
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

// The first handle kept stays; a later one, or one that is not open, is ignored.
void BatchFolder::keep(FolderHandle handle) {
  std::lock_guard lock(mutex_);
  if (handle_.isOpen() || !handle.isOpen()) return;
  // Counting first and giving back on refusal keeps several threads from passing the budget
  // together, which a test followed by an increment would allow.
  if (foldersKept.fetch_add(1) >= folderBudget()) {
    foldersKept.fetch_sub(1);
    return;
  }
  handle_ = std::move(handle);
}

// The descriptor returned belongs either to this object or to `scratch`, so the caller must keep
// `scratch` alive while using it and must not close it. -1 means failure, described in `failure`.
int BatchFolder::open(FolderHandle* scratch, Failure* failure) {
  {
    std::lock_guard lock(mutex_);
    if (handle_.isOpen()) return handle_.fd();
  }
  if (makeIfMissing_) {
    // An output folder: made once, by whichever picture comes first.
    std::lock_guard lock(mutex_);
    // Checked again because another thread may have made the folder between the two locks.
    if (handle_.isOpen()) return handle_.fd();
    // Runs under this folder's lock and may take the parent's. Locks are taken from child to
    // parent and not the other way, so threads cannot block each other in a circle.
    int fd = openUncached(scratch, failure);
    if (fd < 0) return -1;
    if (foldersKept.fetch_add(1) < folderBudget()) {
      handle_ = std::move(*scratch);
      return handle_.fd();
    }
    foldersKept.fetch_sub(1);
    // Over the budget the folder stays in `scratch`, and the next call opens it again.
    return fd;
  }
  return openUncached(scratch, failure);
}

int BatchFolder::openUncached(FolderHandle* scratch, Failure* failure) {
  if (!parent_) {
    *scratch = openFolderAt(AT_FDCWD, name_, makeIfMissing_, true, failure);
    return scratch->fd();
  }
  // Needed only until the child is open; a folder's descriptor stays valid after its parent's is
  // closed.
  FolderHandle above;
  // Climbs until it meets an ancestor that is kept open, or the topmost folder.
  int parentFd = parent_->open(&above, failure);
  if (parentFd < 0) return -1;
  // Links to folders are not followed: the folder is the one the walk found.
  *scratch = openFolderAt(parentFd, name_, makeIfMissing_, makeIfMissing_, failure);
  return scratch->fd();
}

// Gives the same object for a name as long as someone holds it, which the planner's target keys
// rely on. The map holds weak pointers because children own their parent; strong ones would form a
// cycle that is never freed.
std::shared_ptr<BatchFolder> BatchFolder::child(const std::string& name) {
  std::lock_guard lock(mutex_);
  std::weak_ptr<BatchFolder>& known = children_[name];
  std::shared_ptr<BatchFolder> found = known.lock();
  if (!found) {
    found = std::make_shared<BatchFolder>(shared_from_this(), name, makeIfMissing_);
    known = found;
  }
  return found;
}

// Takes a bare extension such as "bmp"; one with a dot or a slash gives 0, as does an unknown one.
IoProcCode ioProcCodeForExtension(const std::string& extension) {
  if (extension.empty() || extension.find_first_of("./\\") != std::string::npos) return 0;
  const ImageFormat* format = imageFormatForExtension(extension, kOfferedByPelltool);
  return format != nullptr ? procCodeOf(*format) : 0;
}

// Case does not matter. "a.tqf" is accepted, while ".tqf" alone is too short.
bool isBatchSourceName(const std::string& fileName) {
  if (fileName.size() < 5) return false;  // a name besides the extension
  std::string extension = fileName.substr(fileName.size() - 4);
  toUpperAscii(extension.data());
  return extension == ".TQF";
}

BatchPlan planBatch(const std::vector<std::string>& sources, const BatchOptions& options) {
  Planner planner(options);
  for (const auto& source : sources) planner.addSource(source);
  return planner.finish();
}

// The caller owns the returned pixels. Null means failure, with the cause in `reason`.
PixelBuffer* convertTqf16Bytes(const uint8_t* bytes, std::size_t count, const BatchOptions& options,
                               ImageHeader* header, std::string* reason) {
  // Tested before the cast to 32 bits below, which would otherwise cut the length short.
  if (count > kMaxSourceBytes) {
    *reason = "cannot read: larger than 4 GiB";
    return nullptr;
  }
  PixelBufferOwner pixels(convertSourceQuietly(bytes, static_cast<uint32_t>(count), header, nullptr,
                                               options.palette));
  if (!pixels) {
    *reason = kBrokenSourceReason;
    return nullptr;
  }
  if (options.aspect) {
    // The stretched copy is made before reset() frees the old pixels, and the header may be both
    // source and target of the call.
    pixels.reset(stretchRowsForAspect(pixels.get(), header, header));
    if (!pixels) *reason = "no memory to stretch the picture";
  }
  return pixels.release();
}

Failure encodePicture(const PixelBuffer* pixels, const ImageHeader* header, IoProcCode code,
                      const std::string& name, std::vector<uint8_t>* bytes) {
  const ImageProcedure* procedure = findImageProcedure(code);
  if (procedure == nullptr || procedure->write == nullptr)
    return failureOf(FailureReason::kBadArgument, "no image procedure writes that format");
  // Widened before multiplying, so the product is not limited to 32 bits.
  std::size_t length = std::size_t{header->height()} * rowStride(*header);
  // The caller may pass the vector that held the source file, so its old contents must go first.
  bytes->clear();
  return procedure->write(header->bytes, pixels, length, name.c_str(), *bytes);
}

void convertBatchItem(BatchItem& item, const BatchOptions& options,
                      const std::set<EntryIdentity>& sources) {
  // Reading and decoding are handed over as a callback, so they are skipped when the target turns
  // out to be a source or to exist already.
  produceBatchItem(item, options, sources, [&options](const BatchItem& source, std::vector<uint8_t>* bytes,
                                                      std::string* reason) {
    Failure failure;
    FolderHandle sourceScratch;
    int sourceFd = source.sourceFolder->open(&sourceScratch, &failure);
    if (sourceFd >= 0) failure = loadFileAt(sourceFd, source.sourceName.c_str(), kMaxSourceBytes, bytes);
    if (failure) {
      *reason = readFailureText(failure);
      return false;
    }
    ImageHeader header{};
    PixelBufferOwner pixels(convertTqf16Bytes(bytes->data(), bytes->size(), options, &header, reason));
    if (!pixels) return false;
    // `bytes` is reused for the result; the source in it is no longer needed once the pixels are
    // decoded.
    if (Failure refused = encodePicture(pixels.get(), &header, options.code, source.targetName, bytes)) {
      *reason = "cannot write " + source.target() + ": " + refused.text;
      return false;
    }
    return true;
  });
}

// The order counts: make the target folder, refuse to replace a source, skip an existing picture,
// and only then do the costly work. The item must have a target folder, which pending ones do.
void produceBatchItem(BatchItem& item, const BatchOptions& options, const std::set<EntryIdentity>& sources,
                      const BatchProduce& produce) {
  Failure failure;
  FolderHandle targetScratch;
  int targetFd = item.targetFolder->open(&targetScratch, &failure);
  if (targetFd < 0)
    return settle(item, BatchOutcome::kFailed,
                  "cannot write " + item.target() + ": cannot make its folder: " + failure.text);
  // A picture written over a source (its own or another's) would destroy a file that the
  // batch was only asked to read.
  EntryIdentity existing;
  // Looks through links, so a link at the target that leads to a source is refused too, even with
  // overwriting allowed.
  if (queryEntryKindAt(targetFd, item.targetName.c_str(), true, &existing) != EntryKind::kMissing &&
      sources.count(existing) != 0)
    return settle(item, BatchOutcome::kFailed, "not converted: " + item.target() + " is a source");
  // Does not look through links: a link that leads nowhere still counts as existing.
  if (!options.overwrite && queryEntryKindAt(targetFd, item.targetName.c_str(), false) != EntryKind::kMissing)
    return settle(item, BatchOutcome::kSkipped, item.target() + " already exists");

  std::vector<uint8_t> bytes;
  std::string reason;
  if (!produce(item, &bytes, &reason)) return settle(item, BatchOutcome::kFailed, reason);

  // Existence is decided once more here, since a file may have appeared while the picture was
  // being made.
  Placed placed = placeFileAt(targetFd, item.targetName, bytes.data(), bytes.size(), options.overwrite,
                              options.stop, &failure);
  if (placed == Placed::kWritten) return settle(item, BatchOutcome::kConverted);
  if (placed == Placed::kExists) return settle(item, BatchOutcome::kSkipped, item.target() + " already exists");
  // Dropped because the batch was stopped: not done, and no trace of it.
  if (!failure.failed()) return;
  settle(item, BatchOutcome::kFailed, "cannot write " + item.target() + ": " + failure.text);
}

// A null `produce` selects convertBatchItem, the ordinary conversion from TQF16.
BatchCounts runBatch(BatchPlan& plan, const BatchOptions& options, const BatchReport& report) {
  return runBatch(plan, options, report, nullptr);
}

BatchCounts runBatch(BatchPlan& plan, const BatchOptions& options, const BatchReport& report,
                     const BatchProduce& produce) {
  std::vector<BatchItem>& items = plan.items;
  std::mutex mutex;
  BatchCounts counts;
  std::size_t done = 0;
  // The lock also covers the report, so reports come one at a time with `done` rising by 1. An
  // item dropped by a stop is still pending and is not reported.
  auto settled = [&](const BatchItem& item) {
    std::lock_guard lock(mutex);
    if (item.outcome == BatchOutcome::kPending) return;
    ++done;
    if (item.outcome == BatchOutcome::kConverted) ++counts.converted;
    if (item.outcome == BatchOutcome::kFailed) ++counts.failed;
    if (item.outcome == BatchOutcome::kSkipped) ++counts.skipped;
    if (report) report(item, done, items.size());
  };
  auto stopped = [&] { return options.stop != nullptr && options.stop->load(); };

  std::vector<std::size_t> pending;
  // Items settled while planning are reported first, before any thread starts.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].outcome == BatchOutcome::kPending)
      pending.push_back(i);
    else
      settled(items[i]);
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The counter gives each index to one worker, so items need no lock of their own. The stop
    // flag is tested before an index is taken, so no item is claimed and then left.
    for (std::size_t k; !stopped() && (k = next.fetch_add(1)) < pending.size();) {
      if (produce)
        produceBatchItem(items[pending[k]], options, plan.sources, produce);
      else
        convertBatchItem(items[pending[k]], options, plan.sources);
      settled(items[pending[k]]);
    }
  };

  // The core count may be reported as 0 when it is unknown.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // No more threads than files: 3 pending files on 8 cores start 3.
  std::size_t workers = std::min<std::size_t>(options.workers ? options.workers : cores, pending.size());
  std::vector<std::thread> pool;
  try {
    while (pool.size() < workers) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: those that started take the rest of the files.
  }
  // If not even one thread could start, the calling thread does all the work.
  if (pool.empty() && !pending.empty()) work();
  for (auto& thread : pool) thread.join();
  // After the joins no lock is needed. What is still pending was left by a stop.
  for (const BatchItem& item : items) counts.notDone += item.outcome == BatchOutcome::kPending;
  return counts;
}

}  // namespace pell

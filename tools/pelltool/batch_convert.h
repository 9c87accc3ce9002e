// Converting many TQF16 files at once: which files a batch takes, where each picture goes,
// and a pool of workers that puts every file through the converter's own road (load,
// convert, write), silently. The parts live in files of their own: the folders a batch
// reaches (batch_folders.cpp), the walk of the sources (batch_walk.cpp), the plan of their
// targets (batch_plan.cpp), the road of one picture (batch_picture.cpp) and the run of the
// workers (batch_run.cpp).
//
// Files are reached relative to open folders, never by their whole path, so a tree of any
// depth converts, and planning it costs a few steps per folder and file.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pell/decode/plane_merge.h"
#include "pell/decode/tqf16/format.h"
#include "pell/platform/folders.h"
#include "pell/platform/image_io.h"
#include "pell/toolkit/image_header.h"

namespace pell {

enum class BatchOutcome : uint8_t { kPending, kConverted, kFailed, kSkipped };

// A folder that a batch reads from or writes into. A source folder is opened by the walk; an
// output folder is made when its first picture is written. Either stays open while few
// folders are, and is reached again from its parent otherwise.
class BatchFolder : public std::enable_shared_from_this<BatchFolder> {
 public:
  // A folder named by the user, as typed (empty: the current folder).
  BatchFolder(std::string path, bool makeIfMissing);
  // A folder inside `parent`.
  BatchFolder(std::shared_ptr<BatchFolder> parent, std::string name, bool makeIfMissing);

  // The folder's path as the user knows it: the path typed, then the names below it.
  std::string path() const;
  // The path of an entry in the folder.
  std::string pathOf(const std::string& name) const;

  // The folder's descriptor: the one kept, or a new one in `scratch`; -1 with the reason.
  int open(FolderHandle* scratch, Failure* failure);
  // Keeps `handle` as the folder's own when the budget of open folders allows.
  void keep(FolderHandle handle);

  // The output folder of the same relative path below this one (made on first use).
  std::shared_ptr<BatchFolder> child(const std::string& name);

 private:
  int openUncached(FolderHandle* scratch, Failure* failure);

  std::shared_ptr<BatchFolder> parent_;
  std::string name_;  // the whole path for a folder named by the user
  bool makeIfMissing_;
  std::mutex mutex_;
  FolderHandle handle_;
  // Weak: a folder holds its parent, and the folders of the batch's items hold them all.
  std::map<std::string, std::weak_ptr<BatchFolder>> children_;
};

struct BatchItem {
  std::shared_ptr<BatchFolder> sourceFolder;
  std::string sourceName;
  std::shared_ptr<BatchFolder> targetFolder;  // null when the source could not be named
  std::string targetName;
  BatchOutcome outcome = BatchOutcome::kPending;
  std::string reason;  // why it failed or was skipped, for the user

  std::string source() const { return sourceFolder->pathOf(sourceName); }
  std::string target() const { return targetFolder ? targetFolder->pathOf(targetName) : std::string(); }
};

// True for the files that a folder contributes to a conversion: names ending in ".tqf", any
// case.
bool isBatchSourceName(const std::string& fileName);

struct BatchOptions {
  std::string outputFolder;       // empty: each picture beside its source
  bool flat = false;              // with an output folder: every picture right in it
  std::string extension = "png";  // of the pictures' names, without the dot, as typed
  IoProcCode code = 0;            // the image procedure that writes them
  bool overwrite = false;         // replace existing files (atomically) instead of skipping
  bool aspect = false;            // stretch the lines to the old screen's proportions
  PaletteScale palette = PaletteScale::kTimes16;
  unsigned workers = 0;           // 0: one per core
  // Set (from a signal handler, say) to stop: no further picture is begun, and the pictures
  // being written are dropped without a trace; they stay kPending.
  const std::atomic<bool>* stop = nullptr;
  // The files that a folder contributes, by name.
  bool (*takesSourceName)(const std::string& fileName) = isBatchSourceName;
  // False for a walk that writes nothing (info, say): two sources may then share a target.
  bool writesTargets = true;
};

struct BatchCounts {
  std::size_t converted = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::size_t notDone = 0;  // left when the batch was stopped
};

// The plan of a batch: the items, and who the sources are (a picture may not land on one).
struct BatchPlan {
  std::vector<BatchItem> items;
  std::set<EntryIdentity> sources;
};

// The image procedure for an output extension (without the dot, any case) that pelltool
// offers, from the format table; 0 for none.
IoProcCode ioProcCodeForExtension(const std::string& extension);

// One item per source file, in the order given; a folder contributes its TQF16 files and
// those of its subfolders (symbolic links to folders are not followed), in name order. Each
// name of a file is a source of its own (hard links too); the same name in the same folder,
// however it is reached, is taken once. Each target is the source's base name plus "." and the
// extension: beside the source; or in the output folder, below it at the source's path
// relative to the folder named (a file named directly goes right into it); or, `flat`, right
// in it. Decided here, as kFailed: a source that does not exist or is no regular file, a
// folder that cannot be read, and a source whose target an earlier source already has (the
// earlier one keeps it).
BatchPlan planBatch(const std::vector<std::string>& sources, const BatchOptions& options);

// Sends the item's picture to the file `path` (its folder made when missing) instead of the
// target the plan chose: -o FILE for one picture.
void aimItemAt(BatchItem& item, const std::string& path);

// Converts one pending item and settles its outcome. Without `overwrite`, an existing target
// is never replaced, even one that appears while the picture is written: the item is then
// kSkipped. With it, only a regular file (or a link to one) is replaced; any other kind of
// entry fails the item. A target that is one of the batch's sources fails it.
void convertBatchItem(BatchItem& item, const BatchOptions& options,
                      const std::set<EntryIdentity>& sources);

// Makes the bytes of an item's target from its source (the source's path is item.source());
// false with `reason` set, for the user, when it cannot.
using BatchProduce = std::function<bool(const BatchItem& item, std::vector<uint8_t>* bytes, std::string* reason)>;

// Settles one pending item as convertBatchItem does, with `produce` making the target's bytes.
void produceBatchItem(BatchItem& item, const BatchOptions& options, const std::set<EntryIdentity>& sources,
                      const BatchProduce& produce);

// Called once per item as soon as its outcome is settled (those decided by planBatch first),
// by one thread at a time, with the number of items settled so far and the total.
using BatchReport = std::function<void(const BatchItem& item, std::size_t done, std::size_t total)>;

// Converts the pending items on a pool of worker threads (options.workers, or one per core).
BatchCounts runBatch(BatchPlan& plan, const BatchOptions& options, const BatchReport& report);

// The same with another job for each pending item: `produce` makes the target's bytes.
BatchCounts runBatch(BatchPlan& plan, const BatchOptions& options, const BatchReport& report,
                     const BatchProduce& produce);

// "cannot read: " and the failure's text: what the user is told of a source not read.
std::string readFailureText(const Failure& failure);

// A TQF16 source is read up to the longest stream a full screen can need; what lies past it
// cannot change the picture and is left unread, so a file of any size costs no more.
constexpr uint64_t kMaxSourceBytes = kTqf16LongestUsefulFile;

// Loads a TQF16 source from the folder `folder` (a descriptor, or AT_FDCWD), up to
// kMaxSourceBytes; `fileLength`, when given, receives the file's whole length. A source named
// as a pipe (a process substitution, say) is read as its bytes arrive, until `stop`.
Failure loadTqf16Source(int folder, const char* name, std::vector<uint8_t>* bytes, uint64_t* fileLength = nullptr,
                        const std::atomic<bool>* stop = nullptr);

// The road of one picture in memory: a TQF16 file's bytes to a picture (with the palette
// scale and the stretch the options ask for); bytes past kMaxSourceBytes are not looked at. Null with `reason` set when it fails: the
// decoder's refusal, "not enough memory", or the general words where no reason is known.
PixelBuffer* convertTqf16Bytes(const uint8_t* bytes, std::size_t count, const BatchOptions& options,
                               ImageHeader* header, std::string* reason);

// The bytes of an image file of the picture, as the procedure `code` writes it for a file
// named `name` (a procedure may choose its layout by the name); the procedure's reason when
// it refuses the picture.
Failure encodePicture(const PixelBuffer* pixels, const ImageHeader* header, IoProcCode code,
                      const std::string& name, std::vector<uint8_t>* bytes);

}  // namespace pell

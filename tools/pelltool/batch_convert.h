// Converting many TQF16 files at once: which files a batch takes, where each picture goes,
// and a pool of workers that puts every file through the converter's own road (load,
// convert, write), silently.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pell/platform/image_io.h"

namespace pell {

enum class BatchOutcome : uint8_t { kPending, kConverted, kFailed, kSkipped };

struct BatchItem {
  std::string source;
  std::string target;  // the picture's file; empty when the source could not be named
  BatchOutcome outcome = BatchOutcome::kPending;
  std::string reason;  // why it failed or was skipped, for the user
};

struct BatchOptions {
  std::string outputFolder;       // empty: each picture beside its source
  std::string extension = "png";  // of the pictures' names, without the dot, as typed
  IoProcCode code = 0;            // the image procedure that writes them
  bool overwrite = false;         // replace existing files (atomically) instead of skipping
  bool aspect = false;            // stretch the lines to the old screen's proportions
  unsigned workers = 0;           // 0: one per core
};

struct BatchCounts {
  std::size_t converted = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
};

// The image procedure for an output extension (without the dot, any case) that pelltool
// offers, from the format table; 0 for none.
IoProcCode ioProcCodeForExtension(const std::string& extension);

// True for the files that a folder contributes: names ending in ".tqf", any case.
bool isBatchSourceName(const std::string& fileName);

// One item per source file, in the order given; a folder contributes its TQF16 files and
// those of its subfolders (symbolic links to folders are not followed), in name order. A
// file named twice is taken once. Each target is the source's base name plus "." and the
// extension, in the output folder or beside the source. Decided here, as kFailed: a source
// that does not exist or is no regular file, a folder that cannot be read, and a source
// whose target an earlier source already has (the earlier one keeps it).
std::vector<BatchItem> planBatch(const std::vector<std::string>& sources,
                                 const BatchOptions& options);

// Converts one pending item and settles its outcome. Without `overwrite`, an existing target
// is never replaced, even one that appears while the picture is written: the item is then
// kSkipped.
void convertBatchItem(BatchItem& item, const BatchOptions& options);

// Called once per item as soon as its outcome is settled (those decided by planBatch first),
// by one thread at a time, with the number of items settled so far and the total.
using BatchReport = std::function<void(const BatchItem& item, std::size_t done, std::size_t total)>;

// Converts the pending items on a pool of worker threads (options.workers, or one per core).
BatchCounts runBatch(std::vector<BatchItem>& items, const BatchOptions& options,
                     const BatchReport& report);

}  // namespace pell

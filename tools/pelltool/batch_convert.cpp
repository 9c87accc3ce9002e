#include "pelltool/batch_convert.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "pell/decode/convert_source.h"
#include "pell/platform/files.h"
#include "pell/platform/folders.h"
#include "pell/services/image_formats.h"
#include "pell/services/path_split.h"
#include "pell/services/whole_file.h"
#include "pell/toolkit/image_write.h"
#include "pell/toolkit/screen_proportions.h"

namespace pell {

namespace fs = std::filesystem;

namespace {

// Names one file: the same file reached by two spellings gets the same key.
std::string pathKey(const fs::path& path) { return canonicalPath(path.string()); }

struct Planner {
  const BatchOptions& options;
  std::vector<BatchItem> items;
  std::set<std::string> sourcesTaken;
  std::map<std::string, std::string> targetsTaken;  // key of the target -> its source

  void fail(const std::string& source, const std::string& reason) {
    items.push_back({source, "", BatchOutcome::kFailed, reason});
  }

  void addFile(const fs::path& source) {
    if (!sourcesTaken.insert(pathKey(source)).second) return;
    fs::path folder = options.outputFolder.empty() ? source.parent_path()
                                                   : fs::path(options.outputFolder);
    fs::path target = folder / (source.stem().string() + "." + options.extension);
    BatchItem item{source.string(), target.string(), BatchOutcome::kPending, ""};
    auto [taken, fresh] = targetsTaken.emplace(pathKey(target), item.source);
    if (!fresh) {
      item.outcome = BatchOutcome::kFailed;
      item.reason = "not converted: " + item.target + " is already the output of " + taken->second;
    }
    items.push_back(std::move(item));
  }

  void addFolder(const fs::path& folder) {
    std::vector<FolderEntry> entries;
    if (Failure failure = listFolder(folder.c_str(), &entries))
      return fail(folder.string(), std::string("cannot read the folder: ") + failure.text);
    for (const auto& entry : entries) {
      fs::path path = folder / entry.name;
      // Links to folders are not followed; a link to a file is taken like the file.
      if (entry.kind == EntryKind::kFolder) {
        addFolder(path);
      } else if (isBatchSourceName(entry.name) &&
                 queryEntryKind(path.c_str(), true) == EntryKind::kFile) {
        addFile(path);
      }
    }
  }

  void addSource(const std::string& name) {
    Failure failure;
    EntryKind kind = queryEntryKind(name.c_str(), true, &failure);
    if (kind == EntryKind::kMissing) return fail(name, std::string("cannot read: ") + failure.text);
    if (kind == EntryKind::kFolder) return addFolder(name);
    if (kind != EntryKind::kFile) return fail(name, "cannot read: not a regular file");
    addFile(name);
  }
};

bool entryExists(const std::string& name) {
  // A dangling link is an existing entry too.
  return queryEntryKind(name.c_str(), false) != EntryKind::kMissing;
}

// Writes under a fresh name beside the target, then moves it there only if the target is
// still absent. 0 written, kRenameTargetExists when the target exists, kWriteFailed
// otherwise (a code of its own: a failed write is no reason to skip).
constexpr uint32_t kWriteFailed = 2;
static_assert(kWriteFailed != kRenameTargetExists);
uint32_t writeWithoutReplacing(const PixelBuffer* pixels, const ImageHeader* header,
                               const std::string& target, IoProcCode code, Failure* failure) {
  fs::path folder = fs::path(target).parent_path();
  if (folder.empty()) folder = fs::path(".");
  // The extension stays, since a procedure may choose its layout by the name.
  std::string temporary;
  if (createUniqueFile(folder.string(), fs::path(target).extension().string(), &temporary,
                       failure) != 0)
    return kWriteFailed;
  uint32_t result =
      writeImageFile(pixels, header, temporary.c_str(), code, failure) == 0 ? 0 : kWriteFailed;
  if (result == 0) {
    uint32_t moved = renameWithoutReplacing(temporary.c_str(), target.c_str(), failure);
    result = moved == 0 ? 0 : (moved == kRenameTargetExists ? kRenameTargetExists : kWriteFailed);
  }
  if (result != 0) removeFile(temporary.c_str());
  return result;
}

void settle(BatchItem& item, BatchOutcome outcome, std::string reason = "") {
  item.outcome = outcome;
  item.reason = std::move(reason);
}

}  // namespace

IoProcCode ioProcCodeForExtension(const std::string& extension) {
  if (extension.empty() || extension.find_first_of("./\\") != std::string::npos) return 0;
  const ImageFormat* format = imageFormatForExtension(extension, kOfferedByPelltool);
  return format != nullptr ? procCodeOf(*format) : 0;
}

bool isBatchSourceName(const std::string& fileName) {
  if (fileName.size() < 5) return false;  // a name besides the extension
  std::string extension = fileName.substr(fileName.size() - 4);
  toUpperAscii(extension.data());
  return extension == ".TQF";
}

std::vector<BatchItem> planBatch(const std::vector<std::string>& sources,
                                 const BatchOptions& options) {
  Planner planner{options, {}, {}, {}};
  for (const auto& source : sources) planner.addSource(source);
  // A picture written over a source (its own or another's) would destroy a file that the
  // batch was only asked to read.
  for (auto& item : planner.items) {
    if (item.outcome == BatchOutcome::kPending && planner.sourcesTaken.count(pathKey(item.target)))
      settle(item, BatchOutcome::kFailed, "not converted: " + item.target + " is a source");
  }
  return std::move(planner.items);
}

void convertBatchItem(BatchItem& item, const BatchOptions& options) {
  if (!options.overwrite && entryExists(item.target))
    return settle(item, BatchOutcome::kSkipped, item.target + " already exists");
  uint32_t byteCount = 0;
  Failure failure;
  BlockOwner source(loadWholeFile(item.source.c_str(), &byteCount, &failure));
  if (!source)
    return settle(item, BatchOutcome::kFailed, std::string("cannot read: ") + failure.text);
  ImageHeader header{};
  PixelBufferOwner pixels(convertSourceQuietly(source.get(), byteCount, &header));
  source.reset();
  if (!pixels)
    return settle(item, BatchOutcome::kFailed, "not a TQF16 picture, or a broken one");
  if (options.aspect) {
    pixels.reset(stretchRowsForAspect(pixels.get(), &header, &header));
    if (!pixels) return settle(item, BatchOutcome::kFailed, "no memory to stretch the picture");
  }
  uint32_t written =
      options.overwrite
          ? writeImageFile(pixels.get(), &header, item.target.c_str(), options.code, &failure)
          : writeWithoutReplacing(pixels.get(), &header, item.target, options.code, &failure);
  pixels.reset();
  if (written == 0) return settle(item, BatchOutcome::kConverted);
  if (written == kRenameTargetExists)
    return settle(item, BatchOutcome::kSkipped, item.target + " already exists");
  settle(item, BatchOutcome::kFailed, "cannot write " + item.target + ": " + failure.text);
}

BatchCounts runBatch(std::vector<BatchItem>& items, const BatchOptions& options,
                     const BatchReport& report) {
  std::mutex mutex;
  BatchCounts counts;
  std::size_t done = 0;
  auto settled = [&](const BatchItem& item) {
    std::lock_guard lock(mutex);
    ++done;
    if (item.outcome == BatchOutcome::kConverted) ++counts.converted;
    if (item.outcome == BatchOutcome::kFailed) ++counts.failed;
    if (item.outcome == BatchOutcome::kSkipped) ++counts.skipped;
    if (report) report(item, done, items.size());
  };

  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].outcome == BatchOutcome::kPending)
      pending.push_back(i);
    else
      settled(items[i]);
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < pending.size();) {
      convertBatchItem(items[pending[k]], options);
      settled(items[pending[k]]);
    }
  };

  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::size_t workers = std::min<std::size_t>(options.workers ? options.workers : cores, pending.size());
  std::vector<std::thread> pool;
  try {
    while (pool.size() < workers) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: those that started take the rest of the files.
  }
  if (pool.empty() && !pending.empty()) work();
  for (auto& thread : pool) thread.join();
  return counts;
}

}  // namespace pell

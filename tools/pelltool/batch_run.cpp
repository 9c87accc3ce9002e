/*
 * Runs the plan's pending items on a pool of threads and counts how they end. Workers draw
 * positions from a shared counter, so each item is written by one thread only, while counts and
 * reports go through one mutex. produceBatchItem checks the target, has the bytes made and places
 * them; convertBatchItem is that same path with the converter supplying the bytes. An item dropped
 * by a stop stays kPending and is counted after the threads have been joined.
 */
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "pell/platform/processors.h"
#include "pelltool/batch_convert.h"

namespace pell {

namespace {

void settle(BatchItem& item, BatchOutcome outcome, std::string reason = "") {
  item.outcome = outcome;
  item.reason = std::move(reason);
}

}  // namespace

void convertBatchItem(BatchItem& item, const BatchOptions& options,
                      const std::set<EntryIdentity>& sources) {
  produceBatchItem(item, options, sources, [&options](const BatchItem& source, std::vector<uint8_t>* bytes,
                                                      std::string* reason) {
    Failure failure;
    // Must outlive the read: it holds the descriptor when the folder doesn't keep one of its own.
    FolderHandle sourceScratch;
    int sourceFd = source.sourceFolder->open(&sourceScratch, &failure);
    if (sourceFd >= 0) failure = loadTqf16Source(sourceFd, source.sourceName.c_str(), bytes, nullptr, options.stop);
    if (failure) {
      *reason = readFailureText(failure);
      return false;
    }
    ImageHeader header{};
    PixelBufferOwner pixels(convertTqf16Bytes(bytes->data(), bytes->size(), options, &header, reason));
    if (!pixels) return false;
    // The vector that brought the source in now carries the encoded picture out.
    if (Failure refused = encodePicture(pixels.get(), &header, options.code, source.targetName, bytes)) {
      *reason = "cannot write " + source.target() + ": " + refused.text;
      return false;
    }
    return true;
  });
}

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
  // Comes before the check for an existing file, so a target that is a source is a failure, not a
  // skip, even without overwrite.
  if (queryEntryKindAt(targetFd, item.targetName.c_str(), true, &existing) != EntryKind::kMissing &&
      sources.count(existing) != 0)
    return settle(item, BatchOutcome::kFailed, "not converted: " + item.target() + " is a source");
  // Spares the work of a conversion whose result could not be placed. A file that appears after
  // this check is caught by placeFileAt, which gives kExists.
  if (!options.overwrite && queryEntryKindAt(targetFd, item.targetName.c_str(), false) != EntryKind::kMissing)
    return settle(item, BatchOutcome::kSkipped, item.target() + " already exists");

  std::vector<uint8_t> bytes;
  std::string reason;
  if (!produce(item, &bytes, &reason)) return settle(item, BatchOutcome::kFailed, reason);

  Placed placed = placeFileAt(targetFd, item.targetName, bytes.data(), bytes.size(), options.overwrite,
                              options.stop, &failure);
  if (placed == Placed::kWritten) return settle(item, BatchOutcome::kConverted);
  if (placed == Placed::kExists) return settle(item, BatchOutcome::kSkipped, item.target() + " already exists");
  // Dropped because the batch was stopped: not done, and no trace of it.
  if (!failure.failed()) return;
  settle(item, BatchOutcome::kFailed, "cannot write " + item.target() + ": " + failure.text);
}

BatchCounts runBatch(BatchPlan& plan, const BatchOptions& options, const BatchReport& report) {
  // The null becomes an empty function, which makes the workers call convertBatchItem.
  return runBatch(plan, options, report, nullptr);
}

BatchCounts runBatch(BatchPlan& plan, const BatchOptions& options, const BatchReport& report,
                     const BatchProduce& produce) {
  std::vector<BatchItem>& items = plan.items;
  std::mutex mutex;
  BatchCounts counts;
  std::size_t done = 0;
  auto settled = [&](const BatchItem& item) {
    // The lock is held through the report, so done rises by one from call to call. A slow report
    // holds up every worker that has just finished an item.
    std::lock_guard lock(mutex);
    if (item.outcome == BatchOutcome::kPending) return;
    ++done;
    if (item.outcome == BatchOutcome::kConverted) ++counts.converted;
    if (item.outcome == BatchOutcome::kFailed) ++counts.failed;
    if (item.outcome == BatchOutcome::kSkipped) ++counts.skipped;
    if (report) report(item, done, items.size());
  };
  auto stopped = [&] { return options.stop != nullptr && options.stop->load(); };

  // Items the plan already failed are reported here, before any thread starts. With 5 items of
  // which 2 failed, done stands at 2 and three indexes are left for the workers.
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].outcome == BatchOutcome::kPending)
      pending.push_back(i);
    else
      settled(items[i]);
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The stop is checked before an index is claimed, and fetch_add gives each index to one
    // worker. Near the end each worker may push the counter past the size, which merely ends its
    // loop. The items vector must not grow or shrink meanwhile.
    for (std::size_t k; !stopped() && (k = next.fetch_add(1)) < pending.size();) {
      if (produce)
        produceBatchItem(items[pending[k]], options, plan.sources, produce);
      else
        convertBatchItem(items[pending[k]], options, plan.sources);
      settled(items[pending[k]]);
    }
  };

  // Never more threads than files: 3 pending pictures on 8 processors get 3 workers, and none
  // pending starts none.
  std::size_t workers =
      std::min<std::size_t>(options.workers ? options.workers : usableProcessorCount(), pending.size());
  std::vector<std::thread> pool;
  try {
    while (pool.size() < workers) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: those that started take the rest of the files.
  }
  // If not even one thread could be started, the calling thread converts everything itself.
  if (pool.empty() && !pending.empty()) work();
  // The workers use this function's locals by reference, so all must end before it returns; after
  // that the outcomes can be read without the lock.
  for (auto& thread : pool) thread.join();
  for (const BatchItem& item : items) counts.notDone += item.outcome == BatchOutcome::kPending;
  return counts;
}

}  // namespace pell

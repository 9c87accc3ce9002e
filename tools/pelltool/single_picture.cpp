/*
 * Converts one picture held in memory from end to end: loadSource fills a byte vector, makePicture
 * turns its contents into the encoded picture, and the result goes to the output descriptor or
 * through placeInFolder to a file. Each step runs only if the one before it succeeded. The result
 * travels in `item`, whose outcome and reason are set at the step that settles it.
 */
#include "pelltool/single_picture.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "pell/platform/file_descriptor.h"

namespace pell {

namespace {

// A null `stop` means the run cannot be stopped.
bool stopped(const BatchOptions& options) { return options.stop != nullptr && options.stop->load(); }

void fail(BatchItem& item, std::string reason) {
  item.outcome = BatchOutcome::kFailed;
  item.reason = std::move(reason);
}

// The source's bytes, from the input or from the one file named; false when the item is
// settled (or stopped) on the way.
bool loadSource(const SinglePictureRun& run, BatchItem& item, std::vector<uint8_t>* bytes) {
  if (run.fromInput) {
    Failure failure = loadDescriptor(run.input, kMaxSourceBytes, true, bytes, nullptr, run.options.stop);
    if (!failure) return true;
    // A raised stop also ends the read with a failure, so it is tested first and the item is not
    // marked failed.
    if (stopped(run.options)) return false;
    return fail(item, readFailureText(failure)), false;
  }
  BatchPlan plan = planBatch(run.sources, run.options);
  // An empty plan is refused here too, so items[0] exists below.
  if (plan.items.size() != 1) return fail(item, "-o - takes one TQF16 file, not a folder of them"), false;
  item = plan.items[0];
  // Planning may already have settled the item; its outcome and reason were copied with it and
  // stand.
  if (item.outcome != BatchOutcome::kPending) return false;
  FolderHandle scratch;
  Failure failure;
  int fd = item.sourceFolder->open(&scratch, &failure);
  if (fd >= 0) failure = loadTqf16Source(fd, item.sourceName.c_str(), bytes, nullptr, run.options.stop);
  // Covers both steps: when the folder does not open, nothing is loaded and the failure from
  // open() is reported.
  if (failure) return fail(item, readFailureText(failure)), false;
  return true;
}

// The picture's file, made from the source's bytes in place; false with `reason` set.
bool makePicture(const BatchOptions& options, const std::string& name, std::vector<uint8_t>* bytes,
                 std::string* reason) {
  ImageHeader header{};
  PixelBufferOwner pixels(convertTqf16Bytes(bytes->data(), bytes->size(), options, &header, reason));
  if (!pixels) return false;
  if (Failure refused = encodePicture(pixels.get(), &header, options.code, name, bytes)) {
    *reason = "cannot write ." + options.extension + ": " + refused.text;
    return false;
  }
  // Text in `reason` counts as failure even after a successful encoding, so the caller must pass
  // it in empty.
  return reason->empty();
}

void placeInFolder(const SinglePictureRun& run, BatchItem& item, const std::string& name,
                   const std::vector<uint8_t>& bytes) {
  const BatchOptions& options = run.options;
  item.targetFolder = std::make_shared<BatchFolder>(options.outputFolder, true);
  item.targetName = name;
  // Applied over the default folder and name, and before the folder is opened.
  if (!run.outputFile.empty()) aimItemAt(item, run.outputFile);
  FolderHandle scratch;
  Failure failure;
  int fd = item.targetFolder->open(&scratch, &failure);
  Placed placed = fd < 0 ? Placed::kFailed
                         : placeFileAt(fd, item.targetName, bytes.data(), bytes.size(), options.overwrite,
                                       options.stop, &failure);
  if (placed == Placed::kWritten) item.outcome = BatchOutcome::kConverted;
  if (placed == Placed::kExists) {
    item.outcome = BatchOutcome::kSkipped;
    item.reason = item.target() + " already exists";
  }
  // kFailed without a failure set leaves the outcome as it was.
  if (placed == Placed::kFailed && failure.failed()) fail(item, "cannot write " + item.target() + ": " + failure.text);
}

}  // namespace

void convertSinglePicture(const SinglePictureRun& run, BatchItem& item) {
  std::vector<uint8_t> bytes;
  if (!loadSource(run, item, &bytes)) return;
  // With extension "png", input gives "stdin.png", also the file's name in the output folder
  // unless outputFile is set.
  std::string name = (run.fromInput ? "stdin." : "stdout.") + run.options.extension;
  std::string reason;
  if (!makePicture(run.options, name, &bytes, &reason)) return fail(item, reason);
  // Last look at the flag before a target is opened or written.
  if (stopped(run.options)) return;
  if (!run.toOutput) return placeInFolder(run, item, name, bytes);
  item.targetFolder = std::make_shared<BatchFolder>("", false);
  item.targetName.assign(1, '-');  // standard output, as the user names it
  // A reader that reads nothing holds the write; a stop signal must still end it.
  if (int error = writeAll(run.output, bytes.data(), bytes.size(), nullptr, run.options.stop)) {
    if (stopped(run.options)) return;
    return fail(item, std::string("cannot write standard output: ") + std::strerror(error));
  }
  item.outcome = BatchOutcome::kConverted;
}

}  // namespace pell

#include "pelltool/single_picture.h"

#include <cerrno>
#include <cstring>

namespace pell {

namespace {

bool stopped(const BatchOptions& options) { return options.stop != nullptr && options.stop->load(); }

void fail(BatchItem& item, std::string reason) {
  item.outcome = BatchOutcome::kFailed;
  item.reason = std::move(reason);
}

bool writeAllTo(int fd, const std::vector<uint8_t>& bytes, std::string* reason) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *reason = std::strerror(put == 0 ? ENOSPC : errno);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// False with `reason` set when the source cannot be read, or with it empty when stopped.
bool readWhole(int fd, const BatchOptions& options, std::vector<uint8_t>* bytes, std::string* reason) {
  uint8_t chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      if (stopped(options)) return false;
      continue;
    }
    if (got < 0) {
      *reason = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    if (bytes->size() + static_cast<std::size_t>(got) > UINT32_MAX) {
      *reason = readFailureText(kTqf16SourceTooLarge);
      return false;
    }
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
}

// The source's bytes, from the input or from the one file named; false when the item is
// settled (or stopped) on the way.
bool loadSource(const SinglePictureRun& run, BatchItem& item, std::vector<uint8_t>* bytes) {
  std::string reason;
  if (run.fromInput) {
    if (readWhole(run.input, run.options, bytes, &reason)) return true;
    if (!reason.empty()) item.outcome = BatchOutcome::kFailed;
    item.reason = reason;
    return false;
  }
  BatchPlan plan = planBatch(run.sources, run.options);
  if (plan.items.size() != 1) return fail(item, "-o - takes one TQF16 file, not a folder of them"), false;
  item = plan.items[0];
  if (item.outcome != BatchOutcome::kPending) return false;
  FolderHandle scratch;
  Failure failure;
  int fd = item.sourceFolder->open(&scratch, &failure);
  if (fd >= 0) failure = loadTqf16Source(fd, item.sourceName.c_str(), bytes);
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
  return reason->empty();
}

void placeInFolder(const SinglePictureRun& run, BatchItem& item, const std::string& name,
                   const std::vector<uint8_t>& bytes) {
  const BatchOptions& options = run.options;
  item.targetFolder = std::make_shared<BatchFolder>(options.outputFolder, true);
  item.targetName = name;
  FolderHandle scratch;
  Failure failure;
  int fd = item.targetFolder->open(&scratch, &failure);
  Placed placed = fd < 0 ? Placed::kFailed
                         : placeFileAt(fd, name, bytes.data(), bytes.size(), options.overwrite,
                                       options.stop, &failure);
  if (placed == Placed::kWritten) item.outcome = BatchOutcome::kConverted;
  if (placed == Placed::kExists) {
    item.outcome = BatchOutcome::kSkipped;
    item.reason = item.target() + " already exists";
  }
  if (placed == Placed::kFailed && failure.failed()) fail(item, "cannot write " + item.target() + ": " + failure.text);
}

}  // namespace

void convertSinglePicture(const SinglePictureRun& run, BatchItem& item) {
  std::vector<uint8_t> bytes;
  if (!loadSource(run, item, &bytes)) return;
  std::string name = (run.fromInput ? "stdin." : "stdout.") + run.options.extension;
  std::string reason;
  if (!makePicture(run.options, name, &bytes, &reason)) return fail(item, reason);
  if (stopped(run.options)) return;
  if (!run.toOutput) return placeInFolder(run, item, name, bytes);
  item.targetFolder = std::make_shared<BatchFolder>("", false);
  item.targetName.assign(1, '-');  // standard output, as the user names it
  if (!writeAllTo(run.output, bytes, &reason)) return fail(item, "cannot write standard output: " + reason);
  item.outcome = BatchOutcome::kConverted;
}

}  // namespace pell

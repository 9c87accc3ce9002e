// pelltool encode: pictures of any format the readers take, files and folders of them, into
// TQF16 files holding the shortest stream that decodes to each (its colours reduced to the
// format's 16 when they must be).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pell/decode/tqf16/picture_to_tqf16.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/file_descriptor.h"
#include "pell/platform/folders.h"
#include "pell/services/image_formats.h"
#include "pell/toolkit/colours/palette_mapping.h"
#include "pell/toolkit/image_read.h"
#include "pelltool/batch_console.h"
#include "pelltool/batch_convert.h"
#include "pelltool/command.h"
#include "pelltool/palette_file.h"
#include "pelltool/picture_args.h"
#include "pelltool/stop_signals.h"

namespace pell::tool {

namespace {

// Reads pictures, brings each to its place on the screen and encodes it, for a whole batch or for
// a single stream. Both routes meet in encodePicture, which takes a descriptor and returns the
// finished file as bytes: encodeSource opens a planned item for it, and encodeStandardInput passes
// standard input. The settings are filled by readArguments and the palette step of runEncode, and
// from then on are only read, with per-picture changes made on a copy. Failures travel back as
// text in the reason argument and end up in a BatchItem.
constexpr const char* kName = "encode";

constexpr OptionSpec kOptions[] = {
    {"output", 'o', "DIR|FILE",
     "write the files into DIR (made if missing), each at its path below the folder named; for one "
     "picture a FILE that is not a folder (nor ends in '/') names it, '-' writes it to standard output",
     "beside each source"},
    {"flat", 0, nullptr, "with -o DIR, put every file right in DIR, without subfolders", nullptr},
    {"at", 0, "X,Y", "the picture's top-left pixel on the 640x400 screen, X a multiple of 8",
     "where the picture says it sits (PNG oFFs, a GIF image's place, a TQF16 rectangle), else 0,0"},
    {"background", 0, "COLOUR",
     "a colour (RRGGBB, #RGB, #RRGGBB or a name such as white): what transparent parts are flattened onto, and (its nearest palette entry) what "
     "pads the width to a multiple of 8; or a palette index 0 to 15 for the padding alone",
     "white under transparency, each line's edge pixel as padding"},
    {"fit", 0, nullptr, "scale a picture too large for its place down to fit (area average)", nullptr},
    {"square", 0, nullptr, "squeeze the height to 5/6, for a picture drawn with square pixels", nullptr},
    {"full-range", 0, nullptr, "palette levels times 17 (15 is 255) instead of times 16 (15 is 240)", nullptr},
    {"dither", 0, "METHOD", "none, floyd-steinberg or bayer, when the colours must be reduced", "floyd-steinberg"},
    {"palette", 0, "FILE", "the colours of a TQF16 file (.tqf) or a GIMP palette (.gpl)", "chosen per picture"},
    {"overwrite", 0, nullptr, "replace existing files (atomically) instead of skipping them", nullptr},
    {"jobs", 'j', "N", "encode with N worker threads, 1 to 256", "one per core"},
    {"quiet", 'q', nullptr, "print nothing but errors: no summary, no progress bar", nullptr},
    {"verbose", 'v', nullptr, "print one line 'SOURCE -> FILE' per file written, in the plan's order", nullptr},
};

constexpr const char* kDetails =
    "SOURCE is a picture (BMP, PNG, GIF, JPEG, IPF, raw planes), a folder (every picture in it\n"
    "and its subfolders, by extension, in name order; links to folders are not followed), or '-'\n"
    "alone for one picture on standard input (named stdin.tqf in a folder). Each\n"
    "file holds the smallest stream that decodes to its picture. A picture of at most 16 colours\n"
    "on levels is written exactly; any other is brought to 16 level colours. A picture larger\n"
    "than its place is refused unless --fit. Transparent parts are flattened onto white (or\n"
    "--background) before the colours are reduced. An existing file is skipped unless --overwrite.\n"
    "One summary line goes to standard output (to standard error with -o -; none with -q):\n"
    "  3 encoded, 1 failed, 2 skipped\n"
    "Exit codes: 0 nothing failed, 1 a picture failed, 2 bad arguments, 130/143 interrupted.\n";

// settings.palette may point at the palette member of the same object, so a copied EncodeRun would
// still refer to the palette of the first one and must not outlive it.
struct EncodeRun : BatchCommandLine {
  std::string paletteFile;
  LevelPalette palette;
  BatchOptions batch;
  PictureToTqf16Settings settings;
  bool placeGiven = false;  // --at
};

// Takes "16,40" as left 16 and top 40. "12,0" is refused because 12 % 8 is 4, and "16" because it
// has no comma. The remainder is tested last, once both numbers have been parsed. On false, left
// may already have been written, so the caller has to drop both values.
bool parsePlace(const char* text, uint32_t* left, uint32_t* top) {
  const char* comma = std::strchr(text, ',');
  if (comma == nullptr) return false;
  const std::string x(text, comma);
  return parseNumber(x.c_str(), kScreenWidth - 1, left) && parseNumber(comma + 1, kScreenLines - 1, top) &&
         *left % 8 == 0;
}


// The folder walk asks this through takesSourceName for the entries it finds. A file named
// directly on the command line is not filtered by name.
bool isPictureName(const std::string& fileName) {
  return imageFormatForName(fileName.c_str(), kOfferedByPelltool) != nullptr;
}

// Every option in one place. 0 when the arguments make sense; otherwise the usage error's
// exit code.
int readArguments(const Arguments& arguments, EncodeRun* run) {
  if (arguments.operands().empty()) return usageError(kName, "name at least one picture or folder");
  if (int bad = readBatchCommandLine(kName, arguments, run)) return bad;
  run->batch.outputFolder = run->outputFolder;
  run->batch.workers = run->workers;
  run->batch.flat = arguments.given("flat");
  run->batch.overwrite = arguments.given("overwrite");
  run->settings.fit = arguments.given("fit");
  run->settings.square = arguments.given("square");
  run->settings.fullRange = arguments.given("full-range");
  uint32_t number = 0;
  run->placeGiven = arguments.given("at");
  if (const char* at = arguments.value("at"); at != nullptr && !parsePlace(at, &run->settings.left, &run->settings.top))
    return usageError(kName, "--at takes X,Y on the screen, X a multiple of 8 below 640 and Y below 400");
  if (const char* background = arguments.value("background")) {
    // A colour is tried first, then an index. A colour sets both the flattening colour and,
    // through kPadWithColour, the padding; an index such as 12 sets the padding alone, since
    // transparency is flattened before there is a palette to index.
    if (parseColour(background, &run->settings.backgroundColour)) {
      run->settings.background = kPadWithColour;
    } else if (parseNumber(background, 15, &number)) {
      run->settings.background = static_cast<uint8_t>(number);
    } else {
      return usageError(kName, std::string("--background takes a palette index from 0 to 15 or a colour: ") + kColourForms);
    }
  }
  if (const char* dither = arguments.value("dither")) {
    std::string problem;
    // Must stay in the order of the names passed to matchChoice, whose result is the index here:
    // "bayer" gives 2, DitherMethod::kBayer.
    constexpr DitherMethod kMethods[] = {DitherMethod::kNone, DitherMethod::kFloydSteinberg, DitherMethod::kBayer};
    int chosen = matchChoice("--dither", dither, {"none", "floyd-steinberg", "bayer"}, &problem);
    if (chosen < 0) return usageError(kName, problem);
    run->settings.dither = kMethods[chosen];
  }
  if (const char* palette = arguments.value("palette")) run->paletteFile = palette;
  return 0;
}

// Only a kTooLarge failure is reworded, from the size in result and the place in s. A 600 x 300
// picture at 80,0 would reach column 680, so the message names the place as well as the size.
std::string describeRefusal(const PictureToTqf16Result& result, const PictureToTqf16Settings& s) {
  if (result.failure.reason != FailureReason::kTooLarge) return result.failure.text;
  const std::string size = std::to_string(result.width) + " x " + std::to_string(result.height);
  // 256 MiB is 268,435,456 bytes; at 3 bytes a pixel that is about 89.4 million pixels, before any
  // row padding.
  if (s.fit) return size + " is more than --fit takes (at most 256 MiB of 24-bit rows, about 89 million pixels)";
  if (s.left == 0 && s.top == 0)
    return size + " is larger than the 640 x 400 screen (--fit scales it down)";
  return "at " + std::to_string(s.left) + "," + std::to_string(s.top) + " a picture of " + size +
         " leaves the screen (--fit scales it down)";
}

// The file of the picture behind `fd`. A picture that carries its place goes there unless
// --at was given; one on a larger screen is cut out of it either way.
bool encodePicture(int fd, const PictureToTqf16Settings& settings, bool placeGiven, std::vector<uint8_t>* bytes,
                   std::string* reason) {
  ImageHeader header{};
  Failure failure;
  // Never referred to again: it works by being alive while the picture is read, so it has to be a
  // named object declared before the read.
  const FlattenTransparency flatten(settings.backgroundColour);  // before colours are reduced
  // A picture too large to take is refused by the size its header claims, before it is decoded.
  const PictureClaimBound bound = claimBoundFor(settings);
  const LimitPictureClaims limit(bound.maxWidth, bound.maxHeight, bound.maxColourBytes);
  PixelBufferOwner pixels(fd >= 0 ? readPictureFrom(fd, &header, &failure) : nullptr);
  if (!pixels && refusedByClaim(failure)) {
    // The refusal is put into the form an encoder result has, so that describeRefusal words both
    // kinds alike. Only the reason and the size are filled in, as it reads nothing else.
    PictureToTqf16Result claimed;
    claimed.failure = failureOf(FailureReason::kTooLarge);
    claimed.width = limit.refusedWidth();
    claimed.height = limit.refusedHeight();
    return *reason = "not encoded: " + describeRefusal(claimed, settings), false;
  }
  if (!pixels) return *reason = std::string("cannot read: ") + failure.text, false;
  // The caller's settings are shared by all pictures of the batch, so the place taken from this
  // one goes into a copy.
  PictureToTqf16Settings placed = settings;
  PicturePlace place{};
  // Read before takePicturePlace, which receives the header by pointer and could change it; the
  // message below needs the place the picture came with.
  picturePlace(header, &place);
  if (Failure refused = takePicturePlace(&pixels, &header, &placed, placeGiven))
    return *reason = "not encoded: at " + std::to_string(place.left) + "," + std::to_string(place.top) + ", " +
                     refused.text,
           false;
  PictureToTqf16Result result = encodePictureToTqf16(pixels.get(), &header, placed);
  // The pixels are no longer needed, and letting them go here keeps them from taking up memory
  // while the file is copied.
  pixels.reset();
  BlockOwner file(result.file);
  if (!file) return *reason = "not encoded: " + describeRefusal(result, placed), false;
  bytes->assign(file.get(), file.get() + result.byteCount);
  return true;
}

// The file of one source, reached from its open folder so that a tree of any depth encodes.
bool encodeSource(const BatchItem& item, const PictureToTqf16Settings& settings, bool placeGiven,
                  std::vector<uint8_t>* bytes, std::string* reason) {
  // Declared ahead of the file because the folder's descriptor may belong to it and must still be
  // open at the openat call.
  FolderHandle scratch;
  Failure failure;
  int folder = item.sourceFolder->open(&scratch, &failure);
  FileDescriptor file(folder < 0 ? -1 : ::openat(folder, item.sourceName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  // errno is read straight after openat, before another call can change it. If the folder itself
  // did not open, failure already holds the reason and is kept.
  if (folder >= 0 && !file.isOpen()) failure = failureFromErrno(errno);
  if (!file.isOpen()) return *reason = std::string("cannot read: ") + failure.text, false;
  return encodePicture(file.fd(), settings, placeGiven, bytes, reason);
}

// One picture from standard input: into -o FILE, -o DIR (as stdin.tqf) or -o -.
int encodeStandardInput(const EncodeRun& run) {
  BatchItem item{std::make_shared<BatchFolder>("", false), "-", nullptr, "", BatchOutcome::kPending, ""};
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!encodePicture(STDIN_FILENO, run.settings, run.placeGiven, &bytes, &reason)) {
    item.outcome = BatchOutcome::kFailed;
    item.reason = reason;
  } else if (run.toStandardOutput) {
    item.targetFolder = std::make_shared<BatchFolder>("", false);
    item.targetName.assign(1, '-');  // standard output, as the user names it
    int error = writeAll(STDOUT_FILENO, bytes.data(), bytes.size(), nullptr, run.batch.stop);
    item.outcome = error == 0 ? BatchOutcome::kConverted : BatchOutcome::kFailed;
    if (error != 0) item.reason = std::string("cannot write standard output: ") + std::strerror(error);
    // A write cut short by a stop request is not the picture's failure, so the item goes back to
    // pending and the exit code comes from the stop.
    if (error != 0 && stopRequested()) item.outcome = BatchOutcome::kPending;
  } else {
    item.targetFolder = std::make_shared<BatchFolder>(run.batch.outputFolder, true);
    item.targetName = "stdin.tqf";
    if (!run.outputFile.empty()) aimItemAt(item, run.outputFile);
    // The bytes already exist, so the callback just hands them over. It moves them out, which
    // means it can deliver them only once.
    produceBatchItem(item, run.batch, {}, [&bytes](const BatchItem&, std::vector<uint8_t>* out, std::string*) {
      *out = std::move(bytes);
      return true;
    });
  }
  return finishSinglePicture(item, kName, "encoded", run.quiet, run.verbose, stopRequested(),
                             stopRequested() ? stoppedExitCode() : 0, run.toStandardOutput ? stderr : stdout);
}

int runEncode(const Arguments& arguments) {
  EncodeRun run;
  run.batch.extension = "tqf";
  run.batch.takesSourceName = isPictureName;
  run.batch.stop = &stopFlag();
  if (int bad = readArguments(arguments, &run)) return bad;
  if (!run.paletteFile.empty()) {
    std::string problem;
    // Has to follow readArguments, since the palette's levels are read according to --full-range.
    if (!readPaletteFile(run.paletteFile, run.settings.fullRange, &run.palette, &problem)) {
      std::fprintf(stderr, "pelltool %s: %s\n", kName, problem.c_str());
      return kToolBadArguments;
    }
    run.settings.palette = &run.palette;
  }
  if (const std::string& folder = run.batch.outputFolder; !folder.empty()) {
    EntryKind kind = queryEntryKindAt(AT_FDCWD, folder.c_str(), true);
    if (kind != EntryKind::kMissing && kind != EntryKind::kFolder) return usageError(kName, folder + " is not a folder");
  }
  // Caught only after the arguments and the palette are accepted; until then an interrupt has its
  // usual effect on the process.
  catchStopSignals();
  if (run.sources.size() == 1 && namesStandardStream(run.sources[0])) return encodeStandardInput(run);
  BatchPlan plan = planBatch(run.sources, run.batch);
  if (plan.items.size() == 1 && plan.items[0].outcome == BatchOutcome::kPending) {
    if (!run.outputFile.empty()) aimItemAt(plan.items[0], run.outputFile);
    if (run.toStandardOutput) {
      // One picture to standard output: made as any other, then written there.
      std::vector<uint8_t> bytes;
      std::string reason;
      BatchItem& item = plan.items[0];
      if (!encodeSource(item, run.settings, run.placeGiven, &bytes, &reason)) {
        item.outcome = BatchOutcome::kFailed;
        item.reason = reason;
      } else {
        int error = writeAll(STDOUT_FILENO, bytes.data(), bytes.size(), nullptr, run.batch.stop);
        // A full disk gives kFailed with the system's text as the reason; the same error after a
        // stop request gives kPending, so that an interruption is not counted as a failed picture.
        item.outcome = error == 0 ? BatchOutcome::kConverted : stopRequested() ? BatchOutcome::kPending : BatchOutcome::kFailed;
        if (error != 0) item.reason = std::string("cannot write standard output: ") + std::strerror(error);
        item.targetFolder = std::make_shared<BatchFolder>("", false);
        item.targetName.assign(1, '-');  // standard output, as the user names it
      }
    }
  }
  // Progress and verbose lines leave standard output when the encoded file goes there, as does the
  // summary below; otherwise they would corrupt it.
  BatchConsole console(kName, run.quiet, run.verbose, run.toStandardOutput ? stderr : stdout, plan.items);
  auto report = [&](const BatchItem& item, std::size_t done, std::size_t total) { console.report(item, done, total); };
  BatchCounts counts = runBatch(plan, run.batch, report,
                                [&run](const BatchItem& item, std::vector<uint8_t>* bytes, std::string* reason) {
                                  // Worker threads can run this at the same time for different
                                  // items, so it must only read run; the bytes and the reason
                                  // belong to the call.
                                  return encodeSource(item, run.settings, run.placeGiven, bytes, reason);
                                });
  // Ends the progress display before finishBatch prints, so that the summary does not land in the
  // middle of the bar.
  console.finish();
  return finishBatch(counts, "encoded", run.quiet, stopRequested(), stopRequested() ? stoppedExitCode() : 0,
                     run.toStandardOutput ? stderr : stdout);
}

// The constructor runs during static initialisation and hands runEncode over under its command
// name; nothing in this file calls that function directly.
const CommandRegistrar registrar({
    .name = kName,
    .operands = "SOURCE...",
    .summary = "encode pictures and folders of them as TQF16 files, the smallest that decode to them",
    .options = kOptions,
    .details = kDetails,
    .run = runEncode,
});

}  // namespace

}  // namespace pell::tool

// pelltool encode: pictures of any format the readers take, files and folders of them, into
// TQF16 files holding the shortest stream that decodes to each (its colours reduced to the
// format's 16 when they must be).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pell/decode/tqf16/picture_to_tqf16.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/folders.h"
#include "pell/services/image_formats.h"
#include "pell/toolkit/colours/palette_mapping.h"
#include "pell/toolkit/image_read.h"
#include "pelltool/batch_convert.h"
#include "pelltool/command.h"
#include "pelltool/palette_file.h"
#include "pelltool/picture_args.h"
#include "pelltool/stop_signals.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "encode";

constexpr OptionSpec kOptions[] = {
    {"output", 'o', "DIR|FILE.tqf",
     "write the files into DIR (made if missing), each at its path below the folder named; a name "
     "ending in .tqf names the file for one picture",
     "beside each source"},
    {"flat", 0, nullptr, "with -o DIR, put every file right in DIR, without subfolders", nullptr},
    {"at", 0, "X,Y", "the picture's top-left pixel on the 640x400 screen, X a multiple of 8", "0,0"},
    {"background", 0, "COLOUR",
     "RRGGBB in hex: what transparent parts are flattened onto, and (its nearest palette entry) what "
     "pads the width to a multiple of 8; or a palette index 0 to 15 for the padding alone",
     "white under transparency, each line's edge pixel as padding"},
    {"fit", 0, nullptr, "scale a picture too large for its place down to fit (area average)", nullptr},
    {"square", 0, nullptr, "squeeze the height to 5/6, for a picture drawn with square pixels", nullptr},
    {"full-range", 0, nullptr, "palette levels times 17 (15 is 255) instead of times 16 (15 is 240)", nullptr},
    {"dither", 0, "METHOD", "none, floyd-steinberg or bayer, when the colours must be reduced", "floyd-steinberg"},
    {"palette", 0, "FILE", "the colours of a TQF16 file (.tqf) or a GIMP palette (.gpl)", "chosen per picture"},
    {"overwrite", 0, nullptr, "replace existing files (atomically) instead of skipping them", nullptr},
    {"jobs", 'j', "N", "encode with N worker threads, 1 to 256", "one per core"},
};

constexpr const char* kDetails =
    "SOURCE is a picture (BMP, PNG, GIF, JPEG, IPF, raw planes) or a folder (every picture in it\n"
    "and its subfolders, by extension, in name order; links to folders are not followed). Each\n"
    "file holds the smallest stream that decodes to its picture. A picture of at most 16 colours\n"
    "on levels is written exactly; any other is brought to 16 level colours. A picture larger\n"
    "than its place is refused unless --fit. Transparent parts are flattened onto white (or\n"
    "--background) before the colours are reduced. An existing file is skipped unless --overwrite.\n"
    "One summary line goes to standard output:\n"
    "  3 encoded, 1 failed, 2 skipped\n"
    "Exit codes: 0 nothing failed, 1 a picture failed, 2 bad arguments, 130/143 interrupted.\n";

struct EncodeRun {
  std::vector<std::string> sources;
  std::string outputFile;  // -o FILE.tqf
  std::string paletteFile;
  LevelPalette palette;
  BatchOptions batch;
  PictureToTqf16Settings settings;
};

bool parsePlace(const char* text, uint32_t* left, uint32_t* top) {
  const char* comma = std::strchr(text, ',');
  if (comma == nullptr) return false;
  const std::string x(text, comma);
  return parseNumber(x.c_str(), kScreenWidth - 1, left) && parseNumber(comma + 1, kScreenLines - 1, top) &&
         *left % 8 == 0;
}


bool isPictureName(const std::string& fileName) {
  return imageFormatForName(fileName.c_str(), kOfferedByPelltool) != nullptr;
}

bool namesTqf16File(const std::string& name) {
  if (name.size() < 5 || queryEntryKindAt(AT_FDCWD, name.c_str(), true) == EntryKind::kFolder) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return extension == ".TQF";
}

// Every option in one place. 0 when the arguments make sense; otherwise the usage error's
// exit code.
int readArguments(const Arguments& arguments, EncodeRun* run) {
  run->sources = arguments.operands();
  if (run->sources.empty()) return usageError(kName, "name at least one picture or folder");
  if (const char* output = arguments.value("output")) {
    if (*output == '\0') return usageError(kName, "-o needs a folder or a .tqf file");
    if (namesTqf16File(output)) {
      if (run->sources.size() != 1 || queryEntryKindAt(AT_FDCWD, run->sources[0].c_str(), true) == EntryKind::kFolder)
        return usageError(kName, "-o FILE.tqf takes one picture; name a folder for more");
      run->outputFile = output;
    } else {
      run->batch.outputFolder = output;
    }
  }
  run->batch.flat = arguments.given("flat");
  run->batch.overwrite = arguments.given("overwrite");
  run->settings.fit = arguments.given("fit");
  run->settings.square = arguments.given("square");
  run->settings.fullRange = arguments.given("full-range");
  uint32_t number = 0;
  if (const char* at = arguments.value("at"); at != nullptr && !parsePlace(at, &run->settings.left, &run->settings.top))
    return usageError(kName, "--at takes X,Y on the screen, X a multiple of 8 below 640 and Y below 400");
  if (const char* background = arguments.value("background")) {
    if (parseColour(background, &run->settings.backgroundColour)) {
      run->settings.background = kPadWithColour;
    } else if (parseNumber(background, 15, &number)) {
      run->settings.background = static_cast<uint8_t>(number);
    } else {
      return usageError(kName, "--background takes a palette index from 0 to 15 or a colour RRGGBB in hex");
    }
  }
  if (const char* dither = arguments.value("dither")) {
    std::string problem;
    constexpr DitherMethod kMethods[] = {DitherMethod::kNone, DitherMethod::kFloydSteinberg, DitherMethod::kBayer};
    int chosen = matchChoice("--dither", dither, {"none", "floyd-steinberg", "bayer"}, &problem);
    if (chosen < 0) return usageError(kName, problem);
    run->settings.dither = kMethods[chosen];
  }
  if (const char* jobs = arguments.value("jobs")) {
    if (!parseNumber(jobs, kMaxWorkers, &number) || number == 0)
      return usageError(kName, "-j takes a number of workers from 1 to 256");
    run->batch.workers = number;
  }
  if (const char* palette = arguments.value("palette")) run->paletteFile = palette;
  return 0;
}

std::string describeRefusal(const PictureToTqf16Result& result, const PictureToTqf16Settings& s) {
  if (result.failure.reason != FailureReason::kTooLarge) return result.failure.text;
  const std::string size = std::to_string(result.width) + " x " + std::to_string(result.height);
  if (s.left == 0 && s.top == 0)
    return size + " is larger than the 640 x 400 screen (--fit scales it down)";
  return "at " + std::to_string(s.left) + "," + std::to_string(s.top) + " a picture of " + size +
         " leaves the screen (--fit scales it down)";
}

// The file of one picture.
bool encodeSource(const BatchItem& item, const PictureToTqf16Settings& settings, std::vector<uint8_t>* bytes,
                  std::string* reason) {
  ImageHeader header{};
  Failure failure;
  const FlattenTransparency flatten(settings.backgroundColour);  // before colours are reduced
  PixelBufferOwner pixels(readImageFile(item.source().c_str(), &header, &failure));
  if (!pixels) return *reason = std::string("cannot read: ") + failure.text, false;
  PictureToTqf16Result result = encodePictureToTqf16(pixels.get(), &header, settings);
  pixels.reset();
  BlockOwner file(result.file);
  if (!file) return *reason = "not encoded: " + describeRefusal(result, settings), false;
  bytes->assign(file.get(), file.get() + result.byteCount);
  return true;
}

// What the error stream shows: a line per picture that failed or was skipped.
void report(const BatchItem& item) {
  if (item.outcome == BatchOutcome::kFailed)
    std::fprintf(stderr, "pelltool %s: %s: %s\n", kName, item.source().c_str(), item.reason.c_str());
  if (item.outcome == BatchOutcome::kSkipped)
    std::fprintf(stderr, "pelltool %s: %s: skipped, %s (--overwrite replaces it)\n", kName, item.source().c_str(),
                 item.reason.c_str());
}

int runEncode(const Arguments& arguments) {
  EncodeRun run;
  run.batch.extension = "tqf";
  run.batch.takesSourceName = isPictureName;
  run.batch.stop = &stopFlag();
  if (int bad = readArguments(arguments, &run)) return bad;
  if (!run.paletteFile.empty()) {
    std::string problem;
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
  catchStopSignals();
  BatchPlan plan = planBatch(run.sources, run.batch);
  if (!run.outputFile.empty() && plan.items.size() == 1 && plan.items[0].outcome == BatchOutcome::kPending) {
    const std::size_t slash = run.outputFile.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : slash == 0 ? "/" : run.outputFile.substr(0, slash);
    plan.items[0].targetFolder = std::make_shared<BatchFolder>(folder, true);
    plan.items[0].targetName = slash == std::string::npos ? run.outputFile : run.outputFile.substr(slash + 1);
  }
  BatchCounts counts = runBatch(
      plan, run.batch, [](const BatchItem& item, std::size_t, std::size_t) { report(item); },
      [&run](const BatchItem& item, std::vector<uint8_t>* bytes, std::string* reason) {
        return encodeSource(item, run.settings, bytes, reason);
      });
  std::printf("%zu encoded, %zu failed, %zu skipped", counts.converted, counts.failed, counts.skipped);
  if (stopRequested()) std::printf(", %zu not done (interrupted)", counts.notDone);
  std::printf("\n");
  if (stopRequested()) return stoppedExitCode();
  return counts.failed == 0 ? kToolOk : kToolFailed;
}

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

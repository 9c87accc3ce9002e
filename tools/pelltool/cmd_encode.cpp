// pelltool encode: pictures of any format the readers take, files and folders of them, into
// TQF16 files holding the shortest stream that decodes to each (its colours reduced to the
// format's 16 when they must be).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pell/decode/picture_to_tqf16.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/files.h"
#include "pell/platform/folders.h"
#include "pell/services/image_formats.h"
#include "pell/toolkit/image_read.h"
#include "pelltool/batch_console.h"
#include "pelltool/batch_convert.h"
#include "pelltool/command.h"
#include "pelltool/palette_file.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "encode";
constexpr unsigned kMaxWorkers = 256;

struct EncodeArguments {
  std::vector<std::string> sources;
  std::string output;  // -o: a folder, or one file ending in .tqf
  std::string paletteFile;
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

bool parseDither(const std::string& text, DitherMethod* dither) {
  if (text == "none") *dither = DitherMethod::kNone;
  else if (text == "floyd-steinberg") *dither = DitherMethod::kFloydSteinberg;
  else if (text == "bayer") *dither = DitherMethod::kBayer;
  else return false;
  return true;
}

// Every option in one place. 0 when the arguments make sense; otherwise the usage error's
// exit code.
int parseArguments(int argc, char** argv, EncodeArguments* out) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      out->sources.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--overwrite" || word == "--fit" || word == "--square" || word == "--full-range") {
      if (word == "--overwrite") out->batch.overwrite = true;
      if (word == "--fit") out->settings.fit = true;
      if (word == "--square") out->settings.square = true;
      if (word == "--full-range") out->settings.fullRange = true;
    } else if (word == "-o" || word == "--at" || word == "--background" || word == "--dither" ||
               word == "--palette" || word == "-j") {
      if (i + 1 >= argc || *argv[i + 1] == '\0') return usageError(kName, (word + " needs a value").c_str());
      const char* value = argv[++i];
      uint32_t number = 0;
      if (word == "-o") out->output = value;
      if (word == "--palette") out->paletteFile = value;
      if (word == "--at" && !parsePlace(value, &out->settings.left, &out->settings.top))
        return usageError(kName, "--at takes X,Y on the screen, X a multiple of 8 below 640 and Y below 400");
      if (word == "--background" && !parseNumber(value, 15, &number))
        return usageError(kName, "--background takes a palette index from 0 to 15");
      if (word == "--background") out->settings.background = static_cast<uint8_t>(number);
      if (word == "--dither" && !parseDither(value, &out->settings.dither))
        return usageError(kName, "--dither takes none, floyd-steinberg or bayer");
      if (word == "-j" && (!parseNumber(value, kMaxWorkers, &number) || number == 0))
        return usageError(kName, "-j takes a number of workers from 1 to 256");
      if (word == "-j") out->batch.workers = number;
    } else {
      return usageError(kName, ("unknown option " + word).c_str());
    }
  }
  if (out->sources.empty()) return usageError(kName, "name at least one picture or folder");
  return 0;
}

bool isPictureName(const std::string& fileName) {
  return imageFormatForName(fileName.c_str(), kOfferedByPelltool) != nullptr;
}

bool namesTqf16File(const std::string& name) {
  if (name.size() < 5 || queryEntryKind(name.c_str(), true) == EntryKind::kFolder) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return extension == ".TQF";
}

// Where the files go: the output folder (made if missing), or, for -o FILE.tqf, its folder
// with the one item's target set to that file. 0, or the exit code.
int prepareOutput(EncodeArguments* arguments, std::vector<BatchItem>* items) {
  const bool oneFile = namesTqf16File(arguments->output);
  if (oneFile) {
    if (arguments->sources.size() != 1 || queryEntryKind(arguments->sources[0].c_str(), true) == EntryKind::kFolder)
      return usageError(kName, "-o FILE.tqf takes one picture; name a folder for more");
    arguments->batch.outputFolder = fs::path(arguments->output).parent_path().string();
  } else {
    arguments->batch.outputFolder = arguments->output;
  }
  const std::string& folder = arguments->batch.outputFolder;
  if (!folder.empty()) {
    std::error_code error;
    if (fs::exists(folder, error) && !fs::is_directory(folder, error))
      return usageError(kName, (folder + " is not a folder").c_str());
    fs::create_directories(folder, error);
    if (error) return toolFailure(kName, "cannot make the folder " + folder + ": " + error.message());
  }
  *items = planBatch(arguments->sources, arguments->batch);
  if (oneFile && items->size() == 1 && (*items)[0].outcome == BatchOutcome::kPending) {
    BatchItem& item = (*items)[0];
    item.target = arguments->output;
    if (canonicalPath(item.target) == canonicalPath(item.source)) {
      item.outcome = BatchOutcome::kFailed;
      item.reason = "not encoded: " + item.target + " is the source";
    }
  }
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

uint32_t writeBytes(const char* name, const uint8_t* bytes, uint32_t count) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(bytes, 1, count, file) == count;
  return std::fclose(file) == 0 && written ? 0 : 1;
}

void settle(BatchItem& item, BatchOutcome outcome, std::string reason = "") {
  item.outcome = outcome;
  item.reason = std::move(reason);
}

void encodeItem(BatchItem& item, const EncodeArguments& arguments) {
  if (!arguments.batch.overwrite && queryEntryKind(item.target.c_str(), false) != EntryKind::kMissing)
    return settle(item, BatchOutcome::kSkipped, item.target + " already exists");
  ImageHeader header{};
  Failure failure;
  PixelBufferOwner pixels(readImageFile(item.source.c_str(), &header, &failure));
  if (!pixels) return settle(item, BatchOutcome::kFailed, std::string("cannot read: ") + failure.text);
  PictureToTqf16Result result = encodePictureToTqf16(pixels.get(), &header, arguments.settings);
  pixels.reset();
  BlockOwner file(result.file);
  if (!file) return settle(item, BatchOutcome::kFailed, "not encoded: " + describeRefusal(result, arguments.settings));
  failure = {};
  const uint32_t written =
      arguments.batch.overwrite
          ? (writeFileAtomically(item.target.c_str(), file.get(), result.byteCount, &failure) == 0 ? 0 : kWriteFailed)
          : writeNewFile(
                item.target,
                [&](const char* temporary) { return writeBytes(temporary, file.get(), result.byteCount); }, &failure);
  if (written == 0) return settle(item, BatchOutcome::kConverted);
  if (written == kRenameTargetExists) return settle(item, BatchOutcome::kSkipped, item.target + " already exists");
  settle(item, BatchOutcome::kFailed,
         "cannot write " + item.target + (failure ? std::string(": ") + failure.text : std::string()));
}

int runEncode(int argc, char** argv) {
  EncodeArguments arguments;
  arguments.batch.extension = "tqf";
  arguments.batch.takesSourceName = isPictureName;
  if (int bad = parseArguments(argc, argv, &arguments)) return bad;
  LevelPalette palette;
  if (!arguments.paletteFile.empty()) {
    std::string problem;
    if (!readPaletteFile(arguments.paletteFile, arguments.settings.fullRange, &palette, &problem)) {
      std::fprintf(stderr, "pelltool %s: %s\n", kName, problem.c_str());
      return kToolBadArguments;
    }
    arguments.settings.palette = &palette;
  }
  std::vector<BatchItem> items;
  if (int bad = prepareOutput(&arguments, &items)) return bad;

  BatchConsole console(kName);
  BatchCounts counts = runBatch(
      items, arguments.batch,
      [&](const BatchItem& item, std::size_t done, std::size_t total) { console.report(item, done, total); },
      [&](BatchItem& item) { encodeItem(item, arguments); });
  console.finish();
  std::printf("%zu encoded, %zu failed, %zu skipped\n", counts.converted, counts.failed, counts.skipped);
  return counts.failed == 0 ? kToolOk : kToolFailed;
}

const CommandRegistrar registrar(
    {kName,
     "SOURCE... [-o DIR | -o FILE.tqf] [--at X,Y] [--background N] [--fit] [--square] [--full-range] "
     "[--dither none|floyd-steinberg|bayer] [--palette FILE] [--overwrite] [-j N]",
     "encode pictures and folders of them as TQF16 files, the smallest that decode to them", runEncode});

}  // namespace

}  // namespace pell::tool

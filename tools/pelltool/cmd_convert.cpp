// pelltool convert: many TQF16 files and folders at once, into PNG or any output format of
// the converter, on every core; or one picture from standard input or to standard output.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pell/platform/file_descriptor.h"
#include "pelltool/batch_console.h"
#include "pelltool/batch_convert.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"
#include "pelltool/single_picture.h"
#include "pelltool/stop_signals.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "convert";

constexpr OptionSpec kOptions[] = {
    {"output", 'o', "DIR|FILE",
     "write the pictures into DIR (made if missing), each at its path below the folder named; for "
     "one picture a FILE that is not a folder (nor ends in '/') names it, '-' writes it to standard output",
     "beside each source"},
    {"flat", 0, nullptr, "with -o DIR, put every picture right in DIR, without subfolders", nullptr},
    {"to", 't', "EXT", "output format and extension: {formats}", "png"},
    {"overwrite", 0, nullptr, "replace existing pictures (atomically) instead of skipping them", nullptr},
    {"aspect", 'a', nullptr, "repeat lines to the old screen's proportions (640x400 gives 640x480)", nullptr},
    {"full-range", 0, nullptr, "palette levels times 17 (15 gives 255) instead of times 16 (15 gives 240)",
     nullptr},
    {"jobs", 'j', "N", "convert with N worker threads, 1 to 256", "one per core"},
    {"quiet", 'q', nullptr, "print nothing but errors: no summary, no progress bar", nullptr},
    {"verbose", 'v', nullptr, "print one line 'SOURCE -> PICTURE' per picture written, in the plan's order", nullptr},
};

constexpr const char* kDetails =
    "SOURCE is a TQF16 file (taken whatever its name), a folder (every *.tqf in it and its\n"
    "subfolders, any letter case, in name order; links to folders are not followed), or '-'\n"
    "alone for one picture on standard input (with -o -, -o FILE or -o DIR/, where it is named\n"
    "stdin.EXT); pipes and process substitution are read as they arrive.\n"
    "Pictures are named after their sources: in/a/pic.tqf gives in/a/pic.png, or with -o out\n"
    "and the folder 'in' named, out/a/pic.png. An existing file is skipped unless --overwrite.\n"
    "With -o FILE the format follows FILE's extension unless -t names one.\n"
    "One summary line goes to standard output (to standard error with -o -; none with -q):\n"
    "  3 converted, 1 failed, 2 skipped\n"
    "A failed or skipped source gets one line on standard error; on a terminal a progress bar\n"
    "shows the rate and the time left. Ctrl-C or SIGTERM stops after the pictures being\n"
    "written are dropped (no temporary file is left), prints the summary and exits 130 (143).\n"
    "Exit codes: 0 nothing failed, 1 a source failed, 2 bad arguments, 130/143 interrupted.\n";

struct ConvertRun {
  std::vector<std::string> sources;
  BatchOptions options;
  bool quiet = false;
  bool verbose = false;
  bool toStandardOutput = false;
  bool fromStandardInput = false;
  std::string outputFile;  // -o FILE, for one picture
};

bool parseWorkers(const char* text, unsigned* workers) {
  uint32_t value = 0;
  if (!parseNumber(text, kMaxWorkers, &value) || value == 0) return false;
  *workers = value;
  return true;
}

// 0 when the arguments make sense; otherwise the usage error's exit code.
int readArguments(const Arguments& arguments, ConvertRun* run) {
  BatchOptions& options = run->options;
  run->sources = arguments.operands();
  if (const char* output = arguments.value("output")) {
    if (*output == '\0') return usageError(kName, "-o needs a folder, a file, or '-' for standard output");
    switch (outputNameKind(output, run->sources)) {
      case OutputName::kStandardOutput: run->toStandardOutput = true; break;
      case OutputName::kFile: run->outputFile = output; break;
      case OutputName::kFolder: options.outputFolder = output; break;
    }
  } else if (std::string hint = outputOperandHint(run->sources, kName); !hint.empty()) {
    return usageError(kName, hint);
  }
  options.flat = arguments.given("flat");
  if (const char* to = arguments.value("to")) {
    const char* typed = to[0] == '.' ? to + 1 : to;
    std::string problem;
    int chosen = matchChoice("--to", typed, outputFormatNames(), &problem);
    if (chosen < 0) return usageError(kName, problem);
    // The extension as typed when it names the format whole (PNG stays PNG); else the name begun.
    const std::string& name = outputFormatNames()[static_cast<std::size_t>(chosen)];
    options.extension = name.size() == std::strlen(typed) ? typed : name;
  } else if (!run->outputFile.empty() && ioProcCodeForExtension(extensionOf(run->outputFile)) != 0) {
    options.extension = extensionOf(run->outputFile);
  }
  options.overwrite = arguments.given("overwrite");
  options.aspect = arguments.given("aspect");
  if (arguments.given("full-range")) options.palette = PaletteScale::kTimes17;
  if (const char* jobs = arguments.value("jobs"); jobs != nullptr && !parseWorkers(jobs, &options.workers))
    return usageError(kName, "-j takes a number of workers from 1 to 256");
  run->quiet = arguments.given("quiet");
  run->verbose = arguments.given("verbose");
  if (run->quiet && run->verbose) return usageError(kName, "-q and -v do not go together");

  if (run->sources.empty()) return usageError(kName, "name at least one TQF16 file or folder");
  bool stdinNamed = std::find(run->sources.begin(), run->sources.end(), "-") != run->sources.end();
  if (stdinNamed && run->sources.size() > 1) return usageError(kName, "'-' (standard input) must be the only source");
  run->fromStandardInput = stdinNamed;
  if (run->fromStandardInput && !run->toStandardOutput && options.outputFolder.empty() && run->outputFile.empty())
    return usageError(kName, "a picture from standard input needs -o -, -o FILE or -o DIR");
  if (run->fromStandardInput && ::isatty(STDIN_FILENO) == 1)
    return usageError(kName, "standard input is a terminal; redirect a TQF16 file into it");
  if (run->toStandardOutput && run->sources.size() > 1)
    return usageError(kName, "-o - writes one picture: name one source");
  if (std::string refusal = run->toStandardOutput ? standardOutputRefusal() : ""; !refusal.empty())
    return usageError(kName, refusal);
  options.code = ioProcCodeForExtension(options.extension);
  const ImageProcedure* procedure = findImageProcedure(options.code);
  if (options.code == 0 || procedure == nullptr || procedure->write == nullptr)
    return usageError(kName, "cannot write ." + options.extension + " files (formats: " +
                                 choiceList(outputFormatNames()) + ")");
  return 0;
}

int endOfRun(const ConvertRun& run, const BatchCounts& counts, std::FILE* summary) {
  return finishBatch(counts, "converted", run.quiet, stopRequested(), stopRequested() ? stoppedExitCode() : 0, summary);
}

int runSinglePicture(const ConvertRun& run) {
  BatchItem item{std::make_shared<BatchFolder>("", false), "-", nullptr, "", BatchOutcome::kPending, ""};
  SinglePictureRun single;
  single.sources = run.sources;
  single.options = run.options;
  single.fromInput = run.fromStandardInput;
  single.toOutput = run.toStandardOutput;
  single.outputFile = run.outputFile;
  convertSinglePicture(single, item);
  const std::vector<BatchItem> none;
  BatchConsole console(kName, run.quiet, run.verbose, stderr, none);
  BatchCounts counts;
  if (item.outcome != BatchOutcome::kPending) console.report(item, 1, 1);
  counts.converted = item.outcome == BatchOutcome::kConverted;
  counts.failed = item.outcome == BatchOutcome::kFailed;
  counts.skipped = item.outcome == BatchOutcome::kSkipped;
  counts.notDone = item.outcome == BatchOutcome::kPending;
  console.finish();
  return endOfRun(run, counts, run.toStandardOutput ? stderr : stdout);
}

// A deep tree keeps many folders open; allow as many as the system lets this process have.
void raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int runConvert(const Arguments& arguments) {
  ConvertRun run;
  run.options.stop = &stopFlag();
  if (int bad = readArguments(arguments, &run)) return bad;
  catchStopSignals();
  if (run.fromStandardInput || run.toStandardOutput) return runSinglePicture(run);


  raiseOpenFileLimit();
  if (const std::string& folder = run.options.outputFolder; !folder.empty()) {
    EntryKind kind = queryEntryKindAt(AT_FDCWD, folder.c_str(), true);
    if (kind != EntryKind::kMissing && kind != EntryKind::kFolder)
      return usageError(kName, folder + " is not a folder");
    Failure failure;
    if (!openFolderAt(AT_FDCWD, folder, true, true, &failure).isOpen()) {
      std::fprintf(stderr, "pelltool %s: cannot make the folder %s: %s\n", kName, folder.c_str(), failure.text);
      return kToolFailed;
    }
  }
  BatchPlan plan = planBatch(run.sources, run.options);
  if (!run.outputFile.empty() && plan.items.size() == 1 && plan.items[0].outcome == BatchOutcome::kPending)
    aimItemAt(plan.items[0], run.outputFile);
  BatchConsole console(kName, run.quiet, run.verbose, stdout, plan.items);
  BatchCounts counts = runBatch(plan, run.options, [&](const BatchItem& item, std::size_t done, std::size_t total) {
    console.report(item, done, total);
  });
  console.finish();
  return endOfRun(run, counts, stdout);
}

const CommandRegistrar registrar({
    .name = kName,
    .operands = "SOURCE...",
    .summary = "convert TQF16 files and folders of them, on every core",
    .options = kOptions,
    .details = kDetails,
    .run = runConvert,
});

}  // namespace

}  // namespace pell::tool

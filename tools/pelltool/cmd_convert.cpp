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

// Turns the command line into a ConvertRun, then takes one of two paths. A picture from standard
// input or to standard output becomes a single BatchItem for convertSinglePicture; other runs are
// planned by planBatch, converted by runBatch and reported through a BatchConsole. Arguments are
// read before signals are caught or the output folder is made, so a usage error found there stops
// the run early. Both paths share the stop flag, which the options point to and which decides the
// exit code of an interrupted run.
constexpr const char* kName = "convert";

// A null third field marks a switch without a value. The long names must match the strings
// readArguments asks for, such as "full-range".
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

// The inherited part is filled by readBatchCommandLine; options is what the planner and the
// workers get, so readArguments copies the folder and worker count across.
struct ConvertRun : BatchCommandLine {
  BatchOptions options;
};

// 0 when the arguments make sense; otherwise the usage error's exit code.
int readArguments(const Arguments& arguments, ConvertRun* run) {
  BatchOptions& options = run->options;
  if (arguments.operands().empty()) return usageError(kName, "name at least one TQF16 file or folder");
  if (int bad = readBatchCommandLine(kName, arguments, run)) return bad;
  options.outputFolder = run->outputFolder;
  options.workers = run->workers;
  options.flat = arguments.given("flat");
  if (const char* to = arguments.value("to")) {
    // One leading dot is dropped, so ".PNG" is matched as "PNG". Its 3 characters equal the length
    // of "png", so the capitals are kept in the extension.
    const char* typed = to[0] == '.' ? to + 1 : to;
    std::string problem;
    int chosen = matchChoice("--to", typed, outputFormatNames(), &problem);
    if (chosen < 0) return usageError(kName, problem);
    // The extension as typed when it names the format whole (PNG stays PNG); else the name begun.
    const std::string& name = outputFormatNames()[static_cast<std::size_t>(chosen)];
    options.extension = name.size() == std::strlen(typed) ? typed : name;
  } else if (!run->outputFile.empty() && ioProcCodeForExtension(extensionOf(run->outputFile)) != 0) {
    // Reached only without -t, so a format named there wins over the one FILE's extension implies.
    options.extension = extensionOf(run->outputFile);
  }
  options.overwrite = arguments.given("overwrite");
  options.aspect = arguments.given("aspect");
  if (arguments.given("full-range")) options.palette = PaletteScale::kTimes17;
  // Looked up only now, when the extension is settled whichever branch set it. A format that has a
  // procedure but no write function is refused too.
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
  // A plan of one item, pending and without a target; convertSinglePicture works on it by
  // reference and finishSinglePicture takes the result from it.
  BatchItem item{std::make_shared<BatchFolder>("", false), "-", nullptr, "", BatchOutcome::kPending, ""};
  SinglePictureRun single;
  single.sources = run.sources;
  single.options = run.options;
  single.fromInput = run.fromStandardInput;
  single.toOutput = run.toStandardOutput;
  single.outputFile = run.outputFile;
  convertSinglePicture(single, item);
  // When the picture itself goes to standard output, the summary moves to standard error so that
  // no text mixes with the picture's bytes.
  return finishSinglePicture(item, kName, "converted", run.quiet, run.verbose, stopRequested(),
                             stopRequested() ? stoppedExitCode() : 0, run.toStandardOutput ? stderr : stdout);
}

// A deep tree keeps many folders open; allow as many as the system lets this process have.
void raiseOpenFileLimit() {
  rlimit limit{};
  // A process may raise its soft limit up to the hard one without privilege: 256 under a hard
  // limit of 4096 becomes 4096. If either call fails, the run goes on with the limit it had.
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
    // An existing entry that is not a folder is a usage error, while a folder that cannot be made
    // ends with kToolFailed. Checking before planBatch reports a bad target before any source is
    // walked.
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
  // Done before the console and runBatch are given the items, so both see the final target. An
  // item already settled in planning is left as it stands.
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

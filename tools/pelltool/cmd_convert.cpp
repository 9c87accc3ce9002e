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
#include "pelltool/batch_convert.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"
#include "pelltool/single_picture.h"
#include "pelltool/stop_signals.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "convert";

constexpr OptionSpec kOptions[] = {
    {"output", 'o', "DIR",
     "write the pictures into DIR (made if missing), each at its path below the folder named; "
     "'-' writes the one picture to standard output",
     "beside each source"},
    {"flat", 0, nullptr, "with -o DIR, put every picture right in DIR, without subfolders", nullptr},
    {"to", 't', "EXT", "output format and extension: {formats}", "png"},
    {"overwrite", 0, nullptr, "replace existing pictures (atomically) instead of skipping them", nullptr},
    {"aspect", 'a', nullptr, "repeat lines to the old screen's proportions (640x400 gives 640x480)", nullptr},
    {"full-range", 0, nullptr, "palette levels times 17 (15 gives 255) instead of times 16 (15 gives 240)",
     nullptr},
    {"jobs", 'j', "N", "convert with N worker threads, 1 to 256", "one per core"},
    {"quiet", 'q', nullptr, "print only errors on standard error, and the summary", nullptr},
    {"verbose", 'v', nullptr, "print one line 'SOURCE -> PICTURE' per picture written", nullptr},
};

constexpr const char* kDetails =
    "SOURCE is a TQF16 file (taken whatever its name), a folder (every *.tqf in it and its\n"
    "subfolders, any letter case, in name order; links to folders are not followed), or '-'\n"
    "alone for one picture on standard input (with -o - or -o DIR, where it is named stdin.EXT).\n"
    "Pictures are named after their sources: in/a/pic.tqf gives in/a/pic.png, or with -o out\n"
    "and the folder 'in' named, out/a/pic.png. An existing file is skipped unless --overwrite.\n"
    "One summary line goes to standard output (to standard error with -o -):\n"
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
    if (*output == '\0') return usageError(kName, "-o needs a folder, or '-' for standard output");
    run->toStandardOutput = std::strcmp(output, "-") == 0;
    if (!run->toStandardOutput) options.outputFolder = output;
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
  if (run->fromStandardInput && !run->toStandardOutput && options.outputFolder.empty())
    return usageError(kName, "a picture from standard input needs -o - or -o DIR");
  if (run->fromStandardInput && ::isatty(STDIN_FILENO) == 1)
    return usageError(kName, "standard input is a terminal; redirect a TQF16 file into it");
  if (run->toStandardOutput && run->sources.size() > 1)
    return usageError(kName, "-o - writes one picture: name one source");
  if (run->toStandardOutput && ::isatty(STDOUT_FILENO) == 1)
    return usageError(kName, "standard output is a terminal; redirect it to a file or a pipe");
  options.code = ioProcCodeForExtension(options.extension);
  const ImageProcedure* procedure = findImageProcedure(options.code);
  if (options.code == 0 || procedure == nullptr || procedure->write == nullptr)
    return usageError(kName, "cannot write ." + options.extension + " files (formats: " +
                                 knownOutputExtensions() + ")");
  return 0;
}

int terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  int value = columns != nullptr ? std::atoi(columns) : 0;
  return value > 0 ? value : 80;
}

std::string formatDuration(double seconds) {
  long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// What the terminal shows while a batch runs: a line per file that failed or was skipped
// (and per picture with -v), and on a terminal a progress bar that they scroll above.
class BatchConsole {
 public:
  BatchConsole(bool quiet, bool verbose, std::FILE* lines)
      : quiet_(quiet), verbose_(verbose), lines_(lines),
        bar_(!quiet && ::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

  void report(const BatchItem& item, std::size_t done, std::size_t total) {
    bool message = item.outcome == BatchOutcome::kFailed ||
                   (!quiet_ && item.outcome == BatchOutcome::kSkipped) ||
                   (verbose_ && item.outcome == BatchOutcome::kConverted);
    if (message) {
      clearBar();
      if (item.outcome == BatchOutcome::kFailed)
        std::fprintf(stderr, "pelltool %s: %s: %s\n", kName, item.source().c_str(), item.reason.c_str());
      if (item.outcome == BatchOutcome::kSkipped)
        std::fprintf(stderr, "pelltool %s: %s: skipped, %s (--overwrite replaces it)\n", kName,
                     item.source().c_str(), item.reason.c_str());
      if (item.outcome == BatchOutcome::kConverted) {
        std::fprintf(lines_, "%s -> %s\n", item.source().c_str(), item.target().c_str());
        std::fflush(lines_);
      }
    }
    if (bar_ && (message || done == total || Clock::now() - drawn_ > std::chrono::milliseconds(100)))
      drawBar(done, total);
    std::fflush(stderr);
  }

  void finish() { clearBar(); }

 private:
  using Clock = std::chrono::steady_clock;

  void clearBar() {
    if (bar_) std::fputs("\r\033[K", stderr);
  }

  // "[#####.....] 12/40  85.3/s  0:03 left", as wide as the terminal.
  void drawBar(std::size_t done, std::size_t total) {
    drawn_ = Clock::now();
    double seconds = std::chrono::duration<double>(drawn_ - start_).count();
    double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char tail[96];
    std::string left = rate > 0 ? formatDuration(static_cast<double>(total - done) / rate) : "-:--";
    std::snprintf(tail, sizeof tail, " %zu/%zu  %.1f/s  %s left", done, total, rate, left.c_str());
    int width = terminalColumns() - static_cast<int>(std::strlen(tail)) - 3;
    std::string line = "\r\033[K";
    if (width >= 10) {
      int filled = total == 0 ? width : static_cast<int>(done * static_cast<std::size_t>(width) / total);
      line += '[';
      line.append(static_cast<std::size_t>(filled), '#');
      line.append(static_cast<std::size_t>(width - filled), '.');
      line += ']';
    }
    line += tail;
    std::fputs(line.c_str(), stderr);
  }

  bool quiet_;
  bool verbose_;
  std::FILE* lines_;
  bool bar_;
  Clock::time_point start_;
  Clock::time_point drawn_{};
};

int endOfRun(const ConvertRun& run, const BatchCounts& counts, std::FILE* summary) {
  if (!(run.quiet && summary == stderr)) {
    std::fprintf(summary, "%zu converted, %zu failed, %zu skipped", counts.converted, counts.failed,
                 counts.skipped);
    if (stopRequested()) std::fprintf(summary, ", %zu not done (interrupted)", counts.notDone);
    std::fputc('\n', summary);
  }
  if (stopRequested()) return stoppedExitCode();
  return counts.failed == 0 ? kToolOk : kToolFailed;
}

int runSinglePicture(const ConvertRun& run) {
  BatchItem item{std::make_shared<BatchFolder>("", false), "-", nullptr, "", BatchOutcome::kPending, ""};
  SinglePictureRun single;
  single.sources = run.sources;
  single.options = run.options;
  single.fromInput = run.fromStandardInput;
  single.toOutput = run.toStandardOutput;
  convertSinglePicture(single, item);
  BatchConsole console(run.quiet, run.verbose, stderr);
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
  BatchConsole console(run.quiet, run.verbose, stdout);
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

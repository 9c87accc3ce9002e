/*
 * Turns the stream of settled items into terminal output and, at the end, into an exit code. Each
 * report marks its item's place in the plan and prints the unbroken run of settled items from
 * next_ on, so lines held behind a slower picture come out later in plan order. The bar shares
 * stderr with the failure lines, which is why it is wiped before a line is printed and drawn again
 * afterwards. finish() belongs after the last report, and finishBatch then writes the summary
 * below the cleared bar.
 */
#include "pelltool/batch_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace pell {

namespace {

// Asks stderr, where the bar is drawn, so redirecting standard output doesn't change the width. A
// reported width of zero counts as unknown; COLUMNS comes next, and 80 when that is unset, not a
// number or not positive.
int terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  int value = columns != nullptr ? std::atoi(columns) : 0;
  return value > 0 ? value : 80;
}

std::string formatDuration(double seconds) {
  // Rounds to whole seconds before splitting, so 59.6 becomes 60 and shows as "1:00", never
  // "0:60"; 3725 shows as "1:02:05".
  long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

std::string progressLine(std::size_t done, std::size_t total, double seconds, int columns) {
  // The last column stays empty: a terminal that wraps there would scroll the bar away.
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  const std::string count = std::to_string(done) + "/" + std::to_string(total);
  std::string tail = " " + count;
  // A rate from a fraction of a second (one small file) says nothing.
  if (seconds >= 0.5 && done > 0) {
    double rate = static_cast<double>(done) / seconds;
    char text[64];
    std::snprintf(text, sizeof text, "  %.1f/s  %s left", rate,
                  formatDuration(static_cast<double>(total - done) / rate).c_str());
    // The rate and the time left are added together or not at all, so neither is cut in the
    // middle.
    if (tail.size() + std::strlen(text) <= room) tail += text;
  }
  if (tail.size() > room) tail = room >= count.size() ? count : "";
  std::string line;
  // The 2 is for the brackets. With 80 columns, 12 of 40 done in 4 seconds, the tail "  12/40"
  // with its rate and time is fitted first and the bar gets what remains; under 10 cells it is
  // dropped.
  const std::size_t width = room > tail.size() + 2 ? room - tail.size() - 2 : 0;
  if (width >= 10) {
    // An empty batch shows a full bar instead of dividing by zero. done must not exceed total, or
    // width - filled would wrap around.
    std::size_t filled = total == 0 ? width : done * width / total;
    line += '[';
    line.append(filled, '#');
    line.append(width - filled, '.');
    line += ']';
  }
  return line.empty() && !tail.empty() ? tail.substr(1) : line + tail;
}

BatchConsole::BatchConsole(const char* command, bool quiet, bool verbose, std::FILE* lines,
                           const std::vector<BatchItem>& items)
    : command_(command), quiet_(quiet), verbose_(verbose), lines_(lines), items_(items),
      settled_(items.size(), false), bar_(!quiet && ::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}

void BatchConsole::print(const BatchItem& item) {
  const bool message = item.outcome == BatchOutcome::kFailed || (!quiet_ && item.outcome == BatchOutcome::kSkipped) ||
                       (verbose_ && item.outcome == BatchOutcome::kConverted);
  if (!message) return;
  // Wiped even when the line goes to lines_, since that stream may be the same terminal.
  clearBar();
  if (item.outcome == BatchOutcome::kFailed)
    std::fprintf(stderr, "pelltool %s: %s: %s\n", command_, item.source().c_str(), item.reason.c_str());
  if (item.outcome == BatchOutcome::kSkipped)
    std::fprintf(stderr, "pelltool %s: %s: skipped, %s (--overwrite replaces it)\n", command_, item.source().c_str(),
                 item.reason.c_str());
  if (item.outcome == BatchOutcome::kConverted) {
    std::fprintf(lines_, "%s -> %s\n", item.source().c_str(), item.target().c_str());
    // Flushed at once so that the line is out before the bar is next drawn on stderr.
    std::fflush(lines_);
  }
}

void BatchConsole::report(const BatchItem& item, std::size_t done, std::size_t total) {
  // Only an item of the plan has a place in it (pointers into other arrays are not compared).
  const bool planned = std::less_equal<const BatchItem*>()(items_.data(), &item) &&
                       std::less<const BatchItem*>()(&item, items_.data() + items_.size());
  if (planned) {
    const std::size_t index = static_cast<std::size_t>(&item - items_.data());
    settled_[index] = true;
    // If item 2 settles first it is only marked; item 0 then prints itself, and item 1 prints both
    // 1 and 2. There is no lock here: runBatch makes these calls one at a time.
    for (; next_ < items_.size() && settled_[next_]; ++next_) print(items_[next_]);
  } else {
    print(item);  // an item of no plan (a picture from standard input)
  }
  // At most about ten redraws a second, except that the last item is always drawn.
  if (bar_ && (done == total || Clock::now() - drawn_ > std::chrono::milliseconds(100))) {
    drawn_ = Clock::now();
    const double seconds = std::chrono::duration<double>(drawn_ - start_).count();
    std::fputs(("\r\033[K" + progressLine(done, total, seconds, terminalColumns())).c_str(), stderr);
  }
  std::fflush(stderr);
}

void BatchConsole::finish() {
  // Steps over items that never settled, which report() could not pass.
  for (; next_ < items_.size(); ++next_)
    if (settled_[next_]) print(items_[next_]);
  clearBar();
  std::fflush(stderr);
}

void BatchConsole::clearBar() {
  if (bar_) std::fputs("\r\033[K", stderr);
}

int finishSinglePicture(const BatchItem& item, const char* command, const char* doneWord, bool quiet, bool verbose,
                        bool stopped, int stoppedCode, std::FILE* summary) {
  const std::vector<BatchItem> none;
  // The empty plan makes report() print the item directly. The -v line goes to stderr, away from a
  // picture that may be on standard output.
  BatchConsole console(command, quiet, verbose, stderr, none);
  if (item.outcome != BatchOutcome::kPending) console.report(item, 1, 1);
  console.finish();
  BatchCounts counts;
  counts.converted = item.outcome == BatchOutcome::kConverted;
  counts.failed = item.outcome == BatchOutcome::kFailed;
  counts.skipped = item.outcome == BatchOutcome::kSkipped;
  counts.notDone = item.outcome == BatchOutcome::kPending;
  return finishBatch(counts, doneWord, quiet, stopped, stoppedCode, summary);
}

int finishBatch(const BatchCounts& counts, const char* doneWord, bool quiet, bool stopped, int stoppedCode,
                std::FILE* summary) {
  if (!quiet) {
    std::fprintf(summary, "%zu %s, %zu failed, %zu skipped", counts.converted, doneWord, counts.failed,
                 counts.skipped);
    if (stopped) std::fprintf(summary, ", %zu not done (interrupted)", counts.notDone);
    std::fputc('\n', summary);
  }
  // A stop outranks failures in the exit code; skipped pictures alone still give 0.
  if (stopped) return stoppedCode;
  return counts.failed == 0 ? 0 : 1;
}

}  // namespace pell

// What the terminal shows while a batch runs, the same for every batch command: a line per
// picture that failed or was skipped (and with -v per picture written), in the order of the
// plan whatever order the workers finish in; and on a terminal a progress bar that those
// lines scroll above.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "pelltool/batch_convert.h"

namespace pell {

// The bar's line for `columns` columns: "[####....] 12/40  85.3/s  0:03 left", narrowed (the
// bar, then the rate and the time left, then the count go) so that it never wraps. The rate
// and the time left wait until `seconds` says something about them.
std::string progressLine(std::size_t done, std::size_t total, double seconds, int columns);

class BatchConsole {
 public:
  // `items` are the plan's, reported by runBatch; `lines` takes the -v lines.
  BatchConsole(const char* command, bool quiet, bool verbose, std::FILE* lines, const std::vector<BatchItem>& items);

  // runBatch's report.
  void report(const BatchItem& item, std::size_t done, std::size_t total);
  // The lines still held (those behind a picture left undone) and the bar cleared.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void print(const BatchItem& item);
  void clearBar();

  const char* command_;
  bool quiet_;
  bool verbose_;
  std::FILE* lines_;
  const std::vector<BatchItem>& items_;
  std::vector<bool> settled_;
  std::size_t next_ = 0;  // the first item not printed yet
  bool bar_;
  Clock::time_point start_;
  Clock::time_point drawn_{};
};

// Reports the one picture of a run without a plan (from standard input, or to standard
// output) as a batch of one, and ends it as finishBatch does.
int finishSinglePicture(const BatchItem& item, const char* command, const char* doneWord, bool quiet, bool verbose,
                        bool stopped, int stoppedCode, std::FILE* summary);

// The summary "3 converted, 1 failed, 2 skipped" (with "N not done (interrupted)" after a
// stop), unless quiet; and the exit code of the batch.
int finishBatch(const BatchCounts& counts, const char* doneWord, bool quiet, bool stopped, int stoppedCode,
                std::FILE* summary);

}  // namespace pell

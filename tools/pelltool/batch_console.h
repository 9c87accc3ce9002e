// What the error stream shows while a batch of pelltool runs: a message per file that failed
// or was skipped, and on a terminal a progress bar that the messages scroll above.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>

#include "pelltool/batch_convert.h"

namespace pell::tool {

class BatchConsole {
 public:
  explicit BatchConsole(const char* commandName)
      : commandName_(commandName), terminal_(::isatty(STDERR_FILENO) == 1) {}

  void report(const BatchItem& item, std::size_t done, std::size_t total) {
    if (terminal_) std::fputs("\r\033[K", stderr);
    if (item.outcome == BatchOutcome::kFailed)
      std::fprintf(stderr, "pelltool %s: %s: %s\n", commandName_, item.source.c_str(), item.reason.c_str());
    if (item.outcome == BatchOutcome::kSkipped)
      std::fprintf(stderr, "pelltool %s: %s: skipped, %s (--overwrite replaces it)\n", commandName_,
                   item.source.c_str(), item.reason.c_str());
    if (terminal_) drawBar(done, total);
    std::fflush(stderr);
  }

  void finish() {
    if (terminal_) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }

 private:
  static constexpr int kBarWidth = 30;

  static void drawBar(std::size_t done, std::size_t total) {
    int filled = total == 0 ? kBarWidth : static_cast<int>(done * kBarWidth / total);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stderr, "[%s] %zu/%zu", bar.c_str(), done, total);
  }

  const char* commandName_;
  bool terminal_;
};

}  // namespace pell::tool

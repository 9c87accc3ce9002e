/*
 * Records SIGINT or SIGTERM in two atomics, one read as the stop flag, the other giving the exit
 * code.
 */
#include "pelltool/stop_signals.h"

#include <signal.h>

namespace pell::tool {

namespace {

std::atomic<bool> gStopRequested{false};
std::atomic<int> gStopSignal{0};

void requestStop(int signal) {
  // The number goes first, so code that sees the flag raised also finds the signal.
  gStopSignal.store(signal);
  gStopRequested.store(true);
}

}  // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

std::atomic<bool>& stopFlag() { return gStopRequested; }

bool stopRequested() { return gStopRequested.load(); }

int stoppedExitCode() { return 128 + gStopSignal.load(); }

}  // namespace pell::tool

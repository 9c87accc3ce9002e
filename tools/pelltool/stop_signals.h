// Ctrl-C and SIGTERM during a batch: the handler only raises a flag, which the workers poll,
// so that pictures being written are dropped cleanly and the summary is still printed.
#pragma once
#include <atomic>

namespace pell::tool {

// The most worker threads a batch command takes (-j).
constexpr unsigned kMaxWorkers = 256;

// Installs the handlers for SIGINT and SIGTERM.
void catchStopSignals();

// The flag the handlers raise; a batch is handed its address.
std::atomic<bool>& stopFlag();

bool stopRequested();

// 128 plus the signal that stopped the run (130 for Ctrl-C, 143 for SIGTERM).
int stoppedExitCode();

}  // namespace pell::tool

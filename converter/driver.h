// The conversion driver: banner, usage, output name, and the stages of one conversion.
#pragma once

namespace pell {

// Exit codes of a run.
enum ExitCode : int {
  kExitDone = 0,
  kExitUsage = 1,
  kExitCoreRefused = 2,  // PELL_CPU names a core that is unknown or that this processor lacks
  kExitNotLoaded = 3,
  kExitNotConvertible = 4,
  kExitFormatNotSupported = 5,
  kExitNotWritten = 6,
};

const char* productVersionText();
const char* multimediaVersionText();

// Runs one conversion from the argument vector (argument 1 the source, 2 the optional output
// file or directory; later ones are ignored) and returns the exit code.
int runConverter(int argc, char** argv);

}  // namespace pell

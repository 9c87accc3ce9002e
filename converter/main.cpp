#include <cstdio>

#include "driver.h"
#include "pell/decode/cores.h"
#include "pell/decode/image_procedures.h"
#include "pell/platform/file_descriptor.h"
#include "pell/platform/memory.h"

int main(int argc, char** argv) {
  // A closed standard stream would lend its number to the picture being written, and the
  // console lines would land inside it.
  if (pell::openStandardDescriptors() != 0) return pell::kExitNotLoaded;
  // A core that PELL_CPU names and this processor cannot run stops the run before anything
  // is read or written.
  if (const pell::CoreChoice& cores = pell::coreChoice(); cores.failure) {
    std::fprintf(stderr, "pellcvt: PELL_CPU=%s: %s\n", pell::forcedCoreName(), cores.failure.text);
    return pell::kExitCoreRefused;
  }
  // The worst picture to JPEG needs about 2.5 MB: source, picture, coefficients, output.
  pell::takeWorkingMemoryInLargePages(4 << 20);
  pell::installImageProcedures();
  return pell::runConverter(argc, argv);
}

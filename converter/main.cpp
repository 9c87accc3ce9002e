#include "driver.h"
#include "pell/decode/image_procedures.h"
#include "pell/platform/memory.h"

int main(int argc, char** argv) {
  // The worst picture to JPEG needs about 2.5 MB: source, picture, coefficients, output.
  pell::takeWorkingMemoryInLargePages(4 << 20);
  pell::installImageProcedures();
  return pell::runConverter(argc, argv);
}

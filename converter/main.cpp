#include "driver.h"
#include "pell/decode/image_procedures.h"

int main(int argc, char** argv) {
  pell::installImageProcedures();
  return pell::runConverter(argc, argv);
}

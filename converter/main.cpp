#include "converter/driver.h"
#include "decode/image_procedures.h"

int main(int argc, char** argv) {
  pell::installImageProcedures();
  return pell::runConverter(argc, argv);
}

#include "toolkit/image_procs/image_procs.h"

namespace pell {

void installToolkitImageProcedures() {
  installImageProcedure(bitmapProcedure());
  installImageProcedure(jpegProcedure());
  installImageProcedure(gifProcedure());
  installImageProcedure(ipfProcedure());
}

}  // namespace pell

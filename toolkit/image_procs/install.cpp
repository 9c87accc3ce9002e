/*
 * Hands the toolkit's five codecs to installImageProcedure in a fixed order.
 */
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/png_proc.h"

namespace pell {

void installToolkitImageProcedures() {
  installImageProcedure(bitmapProcedure());
  // Refers to a function-local static built on first use, so it outlives this call.
  installImageProcedure(jpegProcedure());
  installImageProcedure(gifProcedure());
  installImageProcedure(ipfProcedure());
  installImageProcedure(pngProcedure());
}

}  // namespace pell

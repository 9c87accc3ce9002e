#include "pell/decode/image_procedures.h"

#include "pell/decode/raw_planes_proc.h"
#include "pell/toolkit/image_procs/image_procs.h"

namespace pell {

// The raw plane files carry no signature, so their procedure is asked last.
void installImageProcedures() {
  installToolkitImageProcedures();
  installImageProcedure(rawPlanesProcedure());
}

}  // namespace pell

#include "decode/image_procedures.h"

#include "decode/raw_planes_proc.h"
#include "toolkit/image_procs/image_procs.h"

namespace pell {

// The raw plane files carry no signature, so their procedure is asked last.
void installImageProcedures() {
  installToolkitImageProcedures();
  installImageProcedure(rawPlanesProcedure());
}

}  // namespace pell

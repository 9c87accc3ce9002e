#include "decode/image_procedures.h"

#include "toolkit/image_procs/image_procs.h"

namespace pell {

void installImageProcedures() { installToolkitImageProcedures(); }

}  // namespace pell

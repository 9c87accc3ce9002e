// Installs every image procedure of the build in the image I/O registry. Programs call it
// once at start, before reading or writing images.
#pragma once
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

void installImageProcedures();

}  // namespace pell

PELL_PUBLIC_API_END

// The raw plane procedure (code "RGB "): 640 x 400 screens of four bit planes.
#pragma once

#include "pell/platform/image_io.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

const ImageProcedure& rawPlanesProcedure();

}  // namespace pell

PELL_PUBLIC_API_END

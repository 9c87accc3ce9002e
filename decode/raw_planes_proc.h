// The raw plane procedure (code "RGB "): 640 x 400 screens of four bit planes.
#pragma once

#include "pell/platform/image_io.h"

namespace pell {

const ImageProcedure& rawPlanesProcedure();

}  // namespace pell

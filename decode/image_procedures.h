// Installs every image procedure of the build in the image I/O registry. Programs call it
// once at start, before reading or writing images.
#pragma once

namespace pell {

void installImageProcedures();

}  // namespace pell

// The image readers: any bytes through every procedure that recognises them, as
// readImageFile would hand them over; the raw plane procedure answers only to its three
// exact sizes.
#include <cstdint>
#include <vector>

#include "pell/decode/raw_planes_proc.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/png_proc.h"

namespace {

// Every procedure that readImageFile asks, in the order it asks them.
const pell::ImageProcedure* const kProcedures[] = {
    &pell::bitmapProcedure(), &pell::jpegProcedure(), &pell::gifProcedure(),
    &pell::ipfProcedure(),    &pell::pngProcedure(),  &pell::rawPlanesProcedure()};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20) && size != 128000 && size != 128048 && size != 131120) return 0;
  std::size_t head = size < 4096 ? size : 4096;
  for (const pell::ImageProcedure* procedure : kProcedures) {
    if (!procedure->identify(data, head, size, "fuzz.cgx")) continue;
    uint8_t header[pell::kStandardHeaderLength];
    std::vector<uint8_t> rows;
    if (procedure->read(data, size, "fuzz.cgx", header, rows)) continue;
    // Touch every row byte so that a short or uninitialised result shows up.
    volatile uint8_t sum = 0;
    for (uint8_t byte : rows) sum = static_cast<uint8_t>(sum + byte);
  }
  return 0;
}

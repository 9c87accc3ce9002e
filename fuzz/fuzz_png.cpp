// The PNG reader: any bytes, with the limits of a real run.
#include <cstdint>
#include <vector>

#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/png_proc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  // A copy of exactly `size` bytes, so that a read past the end is caught.
  std::vector<uint8_t> file(data, data + size);
  pell::ImageHeader header{};
  std::vector<uint8_t> rows;
  if (pell::pngProcedure().read(file.data(), file.size(), "fuzz.png", header.bytes, rows).reason ==
      pell::FailureReason::kNone) {
    // What a reader promises: the rows the header describes, all there.
    uint64_t expected = uint64_t{header.height()} * pell::rowStride(header);
    if (rows.size() != expected || header.imageSize() != expected) __builtin_trap();
  }
  return 0;
}

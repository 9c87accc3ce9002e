// How much work a JPEG's scans ask of a decoder, read from its markers alone.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pell {

// Counted in blocks of 8 x 8 samples: `visits` adds up, over every scan, the blocks of each
// component the scan names (a decoder walks all of them once per scan, however little data
// the scan holds); `blocks` is the blocks of all components of the picture once.
struct JpegScanWork {
  uint64_t visits = 0;
  uint64_t blocks = 0;
};

// Walks the markers of the stream (skipping the coded data of each scan) without decoding
// anything. A stream that stops early or breaks its marker rules gives the work of what
// came before; the decoder will refuse the rest.
JpegScanWork measureJpegScans(const uint8_t* file, std::size_t size);

}  // namespace pell

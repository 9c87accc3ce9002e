// A picture as header and bottom-up rows: a merged TQF16 screen, or what a procedure reads back
// from a file, for the tests that hold one writer's files to another's.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pell/decode/plane_merge.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/image_procs.h"

namespace pell::test {

struct PictureRows {
  ImageHeader header{};
  std::vector<uint8_t> rows;
};

// The merged 4-bit screen of a TQF16 file; no rows when it does not decode.
inline PictureRows mergedScreen(const std::vector<uint8_t>& tqf16) {
  SourceKind kind;
  DecodedPlanesOwner planes(decodeSource(tqf16.data(), static_cast<uint32_t>(tqf16.size()), &kind, nullptr));
  PictureRows p;
  if (!planes) return p;
  PixelBufferOwner pixels(mergePlanes(planes.get(), kind, &p.header));
  if (pixels) p.rows.assign(pixels.get(), pixels.get() + p.header.imageSize());
  return p;
}

// What `procedure` reads from `file` (named `name`); a refused file fails the test.
inline PictureRows readBackWith(const ImageProcedure& procedure, const std::vector<uint8_t>& file,
                                const char* name) {
  PictureRows p;
  EXPECT_FALSE(procedure.read(file.data(), file.size(), name, p.header.bytes, p.rows).failed());
  return p;
}

}  // namespace pell::test

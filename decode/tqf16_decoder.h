// The TQF16 decoder. The file layout and the codes are in tqf16/format.h.
#pragma once
#include <cstdint>

#include "pell/decode/tqf16/format.h"
#include "pell/platform/failure.h"
#include "pell/platform/memory.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr uint32_t kPlaneLength = 32000;
constexpr uint32_t kDecodedPlaneStride = 32768;
constexpr uint32_t kPlanePaletteLength = 48;
constexpr uint32_t kDecodedPlanesLength = 131120;
constexpr uint32_t kSourceKindBase = 0x11000000;
constexpr uint32_t kDecodedSourceKind = 0x11000008;

using SourceKind = uint32_t;

// The picture in pixel columns and in rows of the full bottom-up bitmap.
struct SourceRect {
  int32_t left;
  int32_t rowEnd;
  int32_t right;
  int32_t rowBegin;
};

// The palette (green, red, blue per entry) and four planes of 400 lines of 80 bytes,
// 32768 bytes apart, in a block of 131120 bytes.
using DecodedPlanes = uint8_t;
using DecodedPlanesOwner = std::unique_ptr<DecodedPlanes, FreeBlockOf<struct DecodedPlanesTag>>;

// A TQF16 source is loaded whole and counted in 32 bits: a larger file is refused unread,
// with this wording wherever it is read.
inline constexpr Failure kTqf16SourceTooLarge = kLargerThan4GiB;

// Decodes a loaded TQF16 file. `kind` is written first on every call; `rect` and `failure`
// may be null. Null for a file shorter than its header, a rectangle that is empty, inverted
// or off the screen, a stream that ends before the last plane column is complete, or no
// memory; `failure` then says which. Runs past a plane column's end line are clipped; bytes
// after the last code are not read. Release the block with freeBlock.
DecodedPlanes* decodeSource(const uint8_t* source, uint32_t byteCount, SourceKind* kind,
                            SourceRect* rect, Failure* failure = nullptr);

}  // namespace pell

PELL_PUBLIC_API_END

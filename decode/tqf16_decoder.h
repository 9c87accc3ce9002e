// The TQF16 decoder.
//
// File layout (little-endian words):
//   0 x0, 2 y0, 4 x1, 6 y1   the picture rectangle in byte columns (8 pixels) and lines
//   8 fifth word             moves nothing
//   10 palette               16 entries of blue, red, green levels (0-15)
//   58 code stream           byte column after byte column from x0; in each, planes 0-3;
//                            in each plane, lines y0 down to y1 - 1
//
// Codes (n: count byte, runs are n + 1 long):
//   00 n      copy the byte just before the target (the previous byte column)
//   01 n v    v
//   02 n a b  a, b in turn for 2(n + 1) lines
//   03/04/05 n  plane 0/1/2 at the same place, XOR the invert mask, which then resets
//   06        invert mask = FF (kept across codes and columns until a 03/04/05 uses it)
//   07 v      v once;  08-FF  the byte itself once
#pragma once
#include <cstdint>

#include "pell/platform/failure.h"
#include "pell/platform/memory.h"

namespace pell {

constexpr uint32_t kScreenWidth = 640;
constexpr uint32_t kScreenLines = 400;
constexpr uint32_t kByteColumns = 80;
constexpr uint32_t kPlaneLength = 32000;
constexpr uint32_t kDecodedPlaneStride = 32768;
constexpr uint32_t kPlanePaletteLength = 48;
constexpr uint32_t kDecodedPlanesLength = 131120;
constexpr uint32_t kTqf16HeaderLength = 58;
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

// Why a TQF16 file is refused: one wording per cause, used by the decoder, the converter and
// the inspector alike, so that every front tells the same cause the same way.
inline constexpr Failure kTqf16HeaderCut{FailureReason::kEndsEarly, "shorter than the 58-byte header"};
inline constexpr Failure kTqf16RectInverted{FailureReason::kDamaged, "the rectangle is empty or inverted"};
inline constexpr Failure kTqf16RectOffScreen{FailureReason::kDamaged,
                                             "the rectangle passes 80 byte columns or 400 lines"};
inline constexpr Failure kTqf16StreamCut{FailureReason::kEndsEarly,
                                         "the code stream ends before the last plane column is complete"};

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

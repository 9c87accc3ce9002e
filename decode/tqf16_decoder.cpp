/*
 * Turns a loaded TQF16 file into one block holding the palette and four planes. The header's
 * rectangle is checked first, then the palette is copied, then the strip decoder runs over the
 * bytes after the header and hands finished strips to a sink that rearranges them into lines. An
 * owner holds the block until the end, so a cut stream frees it and returns null.
 */
#include "pell/decode/tqf16_decoder.h"

#include "pell/decode/byte_transpose.h"
#include "pell/decode/tqf16_strips.h"
#include "pell/platform/le_bytes.h"

namespace pell {

namespace {

struct PlanesTarget {
  DecodedPlanes* block;
  uint32_t y0;
};

// A strip's plane columns into the block's lines of 80 bytes.
void storeStrip(void* context, const PlaneStrip& strip) {
  auto* target = static_cast<PlanesTarget*>(context);
  // A byte column holds its four planes one after another, so the same line and plane one column
  // on is 4 x lines bytes away: 1600 for 400 lines.
  const std::ptrdiff_t columnStride = 4 * static_cast<std::ptrdiff_t>(strip.lines);
  for (uint32_t plane = 0; plane < 4; ++plane) {
    uint8_t* out = target->block + kPlanePaletteLength + plane * kDecodedPlaneStride +
                   target->y0 * kByteColumns + strip.firstColumn;
    const uint8_t* in = strip.bytes + plane * strip.lines;
    uint32_t line = 0;
    // Only a strip of full width goes in 16 x 16 tiles; a narrower one, and the lines left over,
    // go byte by byte. 200 lines make 12 tiles and leave 8 lines.
    if (strip.columns == 16 && kTranspose16) {
      for (; line + 16 <= strip.lines; line += 16)
        transpose16(in + line, columnStride, out + line * kByteColumns, kByteColumns);
    }
    for (; line < strip.lines; ++line)
      for (uint32_t c = 0; c < strip.columns; ++c) out[line * kByteColumns + c] = in[c * columnStride + line];
  }
}

void copyPalette(const uint8_t* source, uint8_t* block) {
  // The block keeps green, red, blue.
  for (uint32_t i = 0; i < kTqf16PaletteEntries; ++i) {
    block[3 * i + 0] = source[tqf16PaletteByte(i, kTqf16GreenByte)];
    block[3 * i + 1] = source[tqf16PaletteByte(i, kTqf16RedByte)];
    block[3 * i + 2] = source[tqf16PaletteByte(i, kTqf16BlueByte)];
  }
}

}  // namespace

DecodedPlanes* decodeSource(const uint8_t* source, uint32_t byteCount, SourceKind* kind,
                            SourceRect* rect, Failure* failure) {
  return decodeSourceWithCore(source, byteCount, kind, rect, activeCore(), failure);
}

DecodedPlanes* decodeSourceWithCore(const uint8_t* source, uint32_t byteCount, SourceKind* kind,
                                    SourceRect* rect, Core core, Failure* failure) {
  *kind = kDecodedSourceKind;
  Failure unused;
  Failure& why = failure != nullptr ? *failure : unused;
  why = {};
  Tqf16Rect r;
  if (!readTqf16Rect(source, byteCount, &r, &why)) return nullptr;
  DecodedPlanesOwner block(static_cast<DecodedPlanes*>(allocateBlock(kDecodedPlanesLength)));
  if (!block) return why = failureOf(FailureReason::kNoMemory), nullptr;
  copyPalette(source, block.get());
  // Written before the stream is decoded, so it is filled even when a cut stream then gives null.
  if (rect != nullptr) *rect = sourceRectOf(r);

  // Left of plane 0's first line lies the palette's last byte (colour 15's blue level).
  PlanesTarget target{block.get(), r.y0};
  why = decodeStrips(source + kTqf16HeaderLength, byteCount - kTqf16HeaderLength, r,
                     block.get()[kPlanePaletteLength - 1], storeStrip, &target, core);
  if (why) return nullptr;
  return block.release();
}

}  // namespace pell

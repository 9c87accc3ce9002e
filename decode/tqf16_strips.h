// Decoding the TQF16 code stream a strip of byte columns at a time, in the stream's own order.
//
// Within a strip, the plane columns lie one after the other exactly as the stream codes them:
// byte column by byte column, in each the planes 0-3, in each the picture's lines top down. A
// run then fills consecutive bytes, a copy from the previous byte column reads 4 plane
// columns back and a copy of a lower plane a few plane columns back, so every code turns into
// a plain memory operation. A finished strip goes to a sink, which puts it where it belongs
// (into the decoded planes block, or straight into pixels).
#pragma once
#include <cstddef>
#include <cstdint>

#include "pell/decode/cores.h"
#include "pell/decode/tqf16/format.h"
#include "pell/decode/tqf16_decoder.h"

namespace pell {

constexpr uint32_t kStripColumns = 16;

// A picture rectangle (tqf16RectFits) in pixel columns and rows of the full bottom-up bitmap.
SourceRect sourceRectOf(const Tqf16Rect& rect);

// Byte column c of the strip (0 = firstColumn), plane k, line i of the picture (0 = y0) is
// bytes[(4 * c + k) * lines + i].
struct PlaneStrip {
  const uint8_t* bytes;
  uint32_t firstColumn;
  uint32_t columns;
  uint32_t lines;
};

// Called once per strip, left to right.
using PlaneStripSink = void (*)(void* context, const PlaneStrip& strip);

// Decodes the code stream (the bytes after the 58-byte header) of a picture with that
// rectangle. `firstLeftByte` is what a copy from the left reads for the very first line of
// plane 0 when the picture starts at byte column 0 (the byte before plane 0 in the planes
// block); everywhere else left of the picture reads as zero. Runs past the end of their
// plane column are clipped; bytes after the last code are not read. kTqf16StreamCut when the
// stream ends before the last plane column is complete (the sink has then seen only whole
// strips); no failure otherwise. `core` (cores.h) is the one in use unless a test names
// another; every core gives the same bytes (the plain way runs everywhere; the avx512 core
// takes windows of 64 stream bytes, the avx2 core windows of 32, the neon core 16).
Failure decodeStrips(const uint8_t* stream, std::size_t length, Tqf16Rect rect, uint8_t firstLeftByte,
                     PlaneStripSink sink, void* context, Core core = activeCore());

// What the decoder works in: the previous byte column and the strip, of pictures up to 400
// lines, and slack for the wide core, which loads and stores up to 128 bytes past a line (the
// plain core's codes store up to 16 bytes past their run).
constexpr std::size_t kStripWorkLength = (kStripColumns + 1) * 4 * 400 + 192;

// decodeStrips working in `work` (kStripWorkLength bytes, contents of no matter) instead of
// on the stack: in a fresh process each 4 KB of new stack is a page fault, where a caller's
// block may already be in memory.
Failure decodeStripsIn(uint8_t* work, const uint8_t* stream, std::size_t length, Tqf16Rect rect,
                       uint8_t firstLeftByte, PlaneStripSink sink, void* context,
                       Core core = activeCore());

// decodeSource on the core given, so that tests can hold each core to the plain decoder.
DecodedPlanes* decodeSourceWithCore(const uint8_t* source, uint32_t byteCount, SourceKind* kind,
                                    SourceRect* rect, Core core, Failure* failure = nullptr);

}  // namespace pell

/*
 * Checks the header and rectangle, then steps through the code stream plane column by plane
 * column, counting codes by kind and writing no pixels. A refusal returns the report at once, with
 * whatever was gathered before it still filled in.
 */
#include "pell/decode/tqf16/inspect.h"

#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/le_bytes.h"

namespace pell {

namespace {

// How many lines a code covers and how many bytes follow it, by the format's table; false
// when the stream ends inside the code.
bool measureCode(const uint8_t* p, const uint8_t* end, uint32_t* lines, uint32_t* extraBytes) {
  *extraBytes = tqf16CodeLength(*p) - 1;
  // The first byte counts among those left, so a fill with 2 bytes left fails (2 <= 2). Passing
  // also means a counted code's p[1] can be read.
  if (end - p <= static_cast<std::ptrdiff_t>(*extraBytes)) return false;
  *lines = tqf16CodeLines(*p, tqf16CodeRule(*p).counted ? p[1] : 0);
  return true;
}

}  // namespace

Tqf16Report inspectTqf16(const uint8_t* source, uint64_t byteCount) {
  Tqf16Report report;
  if (source == nullptr || byteCount < kTqf16HeaderLength) {
    report.refusal = kTqf16HeaderCut.text;
    return report;
  }
  report.headerRead = true;
  for (int i = 0; i < 5; ++i) report.words[i] = readU16le(source + 2 * i);
  for (uint32_t i = 0; i < kTqf16PaletteEntries; ++i) {
    report.levels[i][0] = source[tqf16PaletteByte(i, kTqf16RedByte)];
    report.levels[i][1] = source[tqf16PaletteByte(i, kTqf16GreenByte)];
    report.levels[i][2] = source[tqf16PaletteByte(i, kTqf16BlueByte)];
  }
  uint32_t x0 = report.words[0], y0 = report.words[1], x1 = report.words[2], y1 = report.words[3];
  if (Failure refused = tqf16RectRefusal(tqf16RectFault({x0, y0, x1, y1}))) {
    report.refusal = refused.text;
    return report;
  }
  const uint8_t* p = source + kTqf16HeaderLength;
  const uint8_t* end = source + byteCount;
  for (uint32_t column = x0; column < x1; ++column) {
    for (uint32_t plane = 0; plane < 4; ++plane) {
      for (uint32_t left = y1 - y0; left > 0;) {
        uint32_t lines = 0, extra = 0;
        if (p >= end || !measureCode(p, end, &lines, &extra)) {
          report.refusal = kTqf16StreamCut.text;
          return report;
        }
        ++report.codeCounts[tqf16CodeKind(*p)];
        // A run does not carry into the next plane column: pairs with count 4 cover 10 lines, so
        // with 7 left they count as clipped and left becomes 0. A 06 covers no lines, so the loop
        // goes on to the next code.
        if (lines > left) ++report.clippedRuns;
        left -= lines < left ? lines : left;
        p += 1 + extra;
      }
    }
  }
  report.decodable = true;
  report.trailingBytes = static_cast<uint64_t>(end - p);
  return report;
}

}  // namespace pell

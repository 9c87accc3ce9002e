#include "pell/decode/tqf16/inspect.h"

#include <cstddef>

#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/le_bytes.h"

namespace pell {

namespace {

// How many lines a code covers and how many bytes it takes, by the format's table; false when
// the stream ends inside the code.
bool measureCode(const uint8_t* p, const uint8_t* end, uint32_t* lines, uint32_t* length) {
  *length = tqf16CodeLength(*p);
  if (end - p < static_cast<std::ptrdiff_t>(*length)) return false;
  *lines = tqf16CodeLines(*p, tqf16CodeRule(*p).counted ? p[1] : 0);
  return true;
}

}  // namespace

Tqf16Report inspectTqf16(const uint8_t* source, uint64_t byteCount) {
  Tqf16Report report;
  if (source == nullptr || byteCount < kTqf16HeaderLength) {
    report.refusal = "shorter than the 58-byte header";
    return report;
  }
  report.headerRead = true;
  const Tqf16Rect r = tqf16RectAsStored(source);
  const uint32_t words[5] = {r.x0, r.y0, r.x1, r.y1, readU16le(source + kTqf16FifthWordOffset)};
  for (int i = 0; i < 5; ++i) report.words[i] = static_cast<uint16_t>(words[i]);
  for (uint32_t i = 0; i < kTqf16PaletteEntries; ++i) {
    report.levels[i][0] = source[tqf16PaletteByte(i, kTqf16RedByte)];
    report.levels[i][1] = source[tqf16PaletteByte(i, kTqf16GreenByte)];
    report.levels[i][2] = source[tqf16PaletteByte(i, kTqf16BlueByte)];
  }
  switch (tqf16RectFault(r)) {
    case Tqf16RectFault::emptyOrInverted:
      report.refusal = "the rectangle is empty or inverted";
      return report;
    case Tqf16RectFault::offScreen:
      report.refusal = "the rectangle passes 80 byte columns or 400 lines";
      return report;
    case Tqf16RectFault::none:
      break;
  }
  const uint8_t* p = source + kTqf16HeaderLength;
  const uint8_t* end = source + byteCount;
  for (uint32_t column = r.x0; column < r.x1; ++column) {
    for (uint32_t plane = 0; plane < 4; ++plane) {
      for (uint32_t left = r.y1 - r.y0; left > 0;) {
        uint32_t lines = 0, length = 0;
        if (p >= end || !measureCode(p, end, &lines, &length)) {
          report.refusal = "the code stream ends before the last plane column is complete";
          return report;
        }
        ++report.codeCounts[tqf16CodeKind(*p)];
        if (lines > left) ++report.clippedRuns;
        left -= lines < left ? lines : left;
        p += length;
      }
    }
  }
  report.decodable = true;
  report.trailingBytes = static_cast<uint64_t>(end - p);
  return report;
}

}  // namespace pell

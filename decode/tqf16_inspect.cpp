/*
 * Walks a TQF16 code stream without decoding it, counting codes, clipped runs and trailing bytes.
 * Each code is measured for the lines it covers and the bytes it takes, in the decoder's order of
 * byte columns, planes and lines. A refusal returns the report as filled so far, so the header's
 * words and levels survive a bad rectangle.
 */
#include "pell/decode/tqf16_inspect.h"

#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/le_bytes.h"

namespace pell {

namespace {

// How many lines a code covers and how many bytes follow it, by the decoder's rules; false
// when the stream ends inside the code.
bool measureCode(const uint8_t* p, const uint8_t* end, uint32_t* lines, uint32_t* extraBytes) {
  uint8_t code = *p;
  if (code >= 0x08) return *lines = 1, *extraBytes = 0, true;
  // The prefix covers no line, so the walk goes on to the next code with the column's remaining
  // lines unchanged.
  if (code == 0x06) return *lines = 0, *extraBytes = 0, true;
  if (end - p < 2) return false;
  uint32_t run = uint32_t{p[1]} + 1;
  switch (code) {
    case 0x07: *lines = 1, *extraBytes = 1; break;
    case 0x01: *lines = run, *extraBytes = 2; break;
    case 0x02: *lines = 2 * run, *extraBytes = 3; break;
    default: *lines = run, *extraBytes = 1; break;  // 0x00 and 0x03 to 0x05
  }
  // Strictly more, because the code byte itself counts: a fill needs 3 bytes, and 3 > 2 holds
  // where 2 > 2 does not.
  return end - p > static_cast<std::ptrdiff_t>(*extraBytes);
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
  for (int i = 0; i < 16; ++i) {
    const uint8_t* entry = source + 10 + 3 * i;  // blue, red, green
    report.levels[i][0] = entry[1];
    report.levels[i][1] = entry[2];
    report.levels[i][2] = entry[0];
  }
  uint32_t x0 = report.words[0], y0 = report.words[1], x1 = report.words[2], y1 = report.words[3];
  // Tested before the screen limits, so a rectangle failing both is reported as inverted; past
  // this test y1 - y0 cannot wrap.
  if (x0 >= x1 || y0 >= y1) {
    report.refusal = kTqf16RectInverted.text;
    return report;
  }
  if (x1 > kByteColumns || y1 > kScreenLines) {
    report.refusal = kTqf16RectOffScreen.text;
    return report;
  }
  const uint8_t* p = source + kTqf16HeaderLength;
  const uint8_t* end = source + byteCount;
  for (uint32_t column = x0; column < x1; ++column) {
    for (uint32_t plane = 0; plane < 4; ++plane) {
      for (uint32_t left = y1 - y0; left > 0;) {
        uint32_t lines = 0, extra = 0;
        // The end is tested first because measureCode reads the code byte unchecked.
        if (p >= end || !measureCode(p, end, &lines, &extra)) {
          report.refusal = kTqf16StreamCut.text;
          return report;
        }
        ++report.codeCounts[*p >= 0x08 ? kTqf16LiteralKind : *p];
        if (lines > left) ++report.clippedRuns;
        // Clipped so the unsigned count stops at 0: a run of 256 with 100 lines left takes 100.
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

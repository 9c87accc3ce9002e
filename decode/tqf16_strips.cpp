#include "pell/decode/tqf16_strips.h"

#include <cstring>

#include "pell/decode/tqf16_strip_cursor.h"

namespace pell {

namespace {

uint64_t load64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Every byte of w is 0x08 or above: eight one-line literals.
static_assert(kFirstLiteral == 0x08, "the masks below take the literals from 0x08 on");
bool allLiterals(uint64_t w) {
  uint64_t high = w & 0xF8F8F8F8F8F8F8F8ull;  // a byte is zero here exactly where a code < 0x08 is
  return ((high - 0x0808080808080808ull) & ~high & 0x8080808080808080ull) == 0;
}

// The plain way from p to the end of the picture, every read checked against the end.
bool runToEnd(const uint8_t* p, const uint8_t* end, StripCursor& at) {
  for (;;) {
    while (at.linesLeft > 0) {
      if (end - p >= 8 && at.linesLeft >= 8 && allLiterals(load64(p))) {
        std::memcpy(at.out, p, 8);
        p += 8;
        at.out += 8;
        at.linesLeft -= 8;
        continue;
      }
      if (p >= end || static_cast<std::size_t>(end - p) < codeLength(*p)) return false;
      p = runCode(p, at);
    }
    if (!at.finishPlaneColumn()) return true;
  }
}

}  // namespace

void StripCursor::startStrip() {
  firstColumn = column;
  columns = endColumn - column < kStripColumns ? endColumn - column : kStripColumns;
  out = strip();
  plane = 0;
  linesLeft = lines;
}

bool StripCursor::finishPlaneColumn() {
  linesLeft = lines;
  if (++plane < 4) return true;
  plane = 0;
  if (++column - firstColumn < columns) return true;
  sink(context, {strip(), firstColumn, columns, lines});
  if (column == endColumn) return false;
  // The strip's last byte column is the one the next strip's copies from the left read.
  std::memcpy(front, strip() + (columns - 1) * 4 * std::size_t{lines}, 4 * std::size_t{lines});
  startStrip();
  return true;
}

const uint8_t* runCode(const uint8_t* p, StripCursor& at) {
  uint8_t code = p[0];
  uint8_t* out = at.out;
  if (code >= kFirstLiteral || code == kCodeEscape) {
    *out = code == kCodeEscape ? p[1] : code;
    ++at.out;
    --at.linesLeft;
    return p + codeLength(code);
  }
  if (code == kCodeInvertNext) {
    at.invertMask = 0xFF;
    return p + tqf16CodeLength(kCodeInvertNext);
  }
  uint32_t run = uint32_t{p[1]} + 1;
  if (code == kCodePairs) run *= kTqf16CodeRules[kCodePairs].lines;
  run = run < at.linesLeft ? run : at.linesLeft;
  switch (code) {
    case kCodeCopyLeft: std::memcpy(out, out - 4 * std::size_t{at.lines}, run); break;
    case kCodeFill: std::memset(out, p[2], run); break;
    case kCodePairs:
      for (uint32_t i = 0; i < run; ++i) out[i] = p[2 + (i & 1)];
      break;
    default: {  // plane copies: a lower plane is already here; this plane and later ones read zero
      uint32_t from = code - kCodeCopyPlane0;
      if (from < at.plane) {
        const uint8_t* source = out - std::size_t{at.plane - from} * at.lines;
        for (uint32_t i = 0; i < run; ++i) out[i] = static_cast<uint8_t>(source[i] ^ at.invertMask);
      } else {
        std::memset(out, at.invertMask, run);
      }
      at.invertMask = 0;
    }
  }
  at.out += run;
  at.linesLeft -= run;
  return p + codeLength(code);
}

SourceRect sourceRectOf(const Tqf16Rect& r) {
  return {static_cast<int32_t>(8 * r.x0), static_cast<int32_t>(kScreenLines - r.y0),
          static_cast<int32_t>(8 * r.x1), static_cast<int32_t>(kScreenLines - r.y1)};
}

Failure decodeStrips(const uint8_t* stream, std::size_t length, Tqf16Rect rect, uint8_t firstLeftByte,
                     PlaneStripSink sink, void* context, Core core) {
  alignas(64) uint8_t work[kStripWorkLength];
  return decodeStripsIn(work, stream, length, rect, firstLeftByte, sink, context, core);
}

Failure decodeStripsIn(uint8_t* buffer, const uint8_t* stream, std::size_t length, Tqf16Rect rect,
                       uint8_t firstLeftByte, PlaneStripSink sink, void* context, Core core) {
  uint32_t lines = rect.y1 - rect.y0;
  std::memset(buffer, 0, 4 * std::size_t{lines});
  if (rect.x0 == 0 && rect.y0 == 0) buffer[0] = firstLeftByte;
  StripCursor at{buffer, lines, rect.x1, sink, context, nullptr, 0, 0, rect.x0, 0, 0, 0};
  at.startStrip();
  const uint8_t* p = stream;
  const uint8_t* end = stream + length;
  // A kernel's null means "complete": an empty stream at a null pointer must not reach it.
  if (auto windows = coreKernels(core).stripWindows; windows != nullptr && length != 0) {
    p = windows(p, end, at);
    if (p == nullptr) return {};
  }
  return runToEnd(p, end, at) ? Failure{} : kTqf16StreamCut;
}

}  // namespace pell

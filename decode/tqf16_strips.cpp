#include "pell/decode/tqf16_strips.h"

#include <array>
#include <bit>
#include <cstring>

#include "pell/decode/tqf16_strip_cursor.h"

namespace pell {

namespace {

// Where the current plane column stands, copied out of the cursor so that it stays in
// registers (every byte stored through `out` might otherwise be the cursor's own).
struct Pen {
  uint8_t* out;
  uint32_t left;   // lines of the plane column
  uint8_t invert;  // the invert mask
  uint32_t plane;
  uint32_t lines;  // of every plane column

  explicit Pen(const StripCursor& at)
      : out(at.out), left(at.linesLeft), invert(at.invertMask), plane(at.plane), lines(at.lines) {}
  void putBack(StripCursor& at) const { at.out = out, at.linesLeft = left, at.invertMask = invert; }
};

// One code the plain way (runCode), inlined into the loops below. Each kind of code returns
// its own constant length, so that a processor that predicts the kind knows where the next
// code starts without waiting for this one's byte.
inline __attribute__((always_inline)) const uint8_t* carryOut(const uint8_t* p, Pen& pen) {
  const uint8_t code = p[0];
  uint8_t* out = pen.out;
  if (code >= kFirstLiteral) {
    *out = code;
    ++pen.out, --pen.left;
    return p + kTqf16CodeRules[kTqf16LiteralKind].length;
  }
  auto runOf = [&](uint32_t run) { return run < pen.left ? run : pen.left; };
  auto advance = [&](uint32_t run) { pen.out += run, pen.left -= run; };
  // Escapes, the commonest codes after literals, before the jump on the kind: in a stream of
  // them the jump's extra step was a quarter of the time.
  if (code == kCodeEscape) {
    *out = p[1];
    ++pen.out, --pen.left;
    return p + kTqf16CodeRules[kCodeEscape].length;
  }
  switch (code) {
    case kCodeInvertNext:
      pen.invert = 0xFF;
      return p + kTqf16CodeRules[kCodeInvertNext].length;
    case kCodeCopyLeft: {
      uint32_t run = runOf(p[1] + 1u);
      std::memcpy(out, out - 4 * std::size_t{pen.lines}, run);
      advance(run);
      return p + kTqf16CodeRules[kCodeCopyLeft].length;
    }
    case kCodeFill: {
      uint32_t run = runOf(p[1] + 1u);
      std::memset(out, p[2], run);
      advance(run);
      return p + kTqf16CodeRules[kCodeFill].length;
    }
    case kCodePairs: {
      uint32_t run = runOf((p[1] + 1u) * kTqf16CodeRules[kCodePairs].lines);
      for (uint32_t i = 0; i < run; ++i) out[i] = p[2 + (i & 1)];
      advance(run);
      return p + kTqf16CodeRules[kCodePairs].length;
    }
    default: {  // plane copies: a lower plane is already here; this plane and later ones read zero
      uint32_t run = runOf(p[1] + 1u);
      uint32_t from = code - kCodeCopyPlane0;
      if (from < pen.plane) {
        const uint8_t* source = out - std::size_t{pen.plane - from} * pen.lines;
        for (uint32_t i = 0; i < run; ++i) out[i] = static_cast<uint8_t>(source[i] ^ pen.invert);
      } else {
        std::memset(out, pen.invert, run);
      }
      pen.invert = 0;
      advance(run);
      return p + kTqf16CodeRules[kCodeCopyPlane0].length;
    }
  }
}

// The same, out of line: for the long runs of the table-driven loop, which are rare enough
// that their code is better kept out of its way.
// It takes and gives back the pen by value: a pen whose address escapes into a call would be
// kept in memory, not in registers, all through the loop.
struct Carried {
  const uint8_t* next;
  Pen pen;
};
__attribute__((noinline)) Carried carriedOutLong(const uint8_t* p, Pen pen) {
  p = carryOut(p, pen);
  return {p, pen};
}
inline __attribute__((always_inline)) const uint8_t* carryOutLong(const uint8_t* p, Pen& pen) {
  Carried c = carriedOutLong(p, pen);
  pen = c.pen;
  return c.next;
}

uint64_t load64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

void store64(uint8_t* p, uint64_t value) { std::memcpy(p, &value, sizeof value); }

// Every byte of w is 0x08 or above: eight one-line literals.
static_assert(kFirstLiteral == 0x08, "the masks below take the literals from 0x08 on");
bool allLiterals(uint64_t w) {
  uint64_t high = w & 0xF8F8F8F8F8F8F8F8ull;  // a byte is zero here exactly where a code < 0x08 is
  return ((high - 0x0808080808080808ull) & ~high & 0x8080808080808080ull) == 0;
}

// The plain loops read a code's bytes unchecked while the stream has this many left.
constexpr std::size_t kStreamMargin = 8;
static_assert(kTqf16CodeRules[kCodePairs].length <= kStreamMargin, "no code is longer than the margin");

bool inMargin(const uint8_t* p, const uint8_t* end) { return static_cast<std::size_t>(end - p) >= kStreamMargin; }

// Eight literals at once where the next eight bytes are literals.
inline __attribute__((always_inline)) bool takeEightLiterals(const uint8_t*& p, Pen& pen) {
  if (pen.left < 8 || !allLiterals(load64(p))) return false;
  std::memcpy(pen.out, p, 8);
  p += 8, pen.out += 8, pen.left -= 8;
  return true;
}

// The table-driven way: every code whose run is at most kShortRun lines is carried out by the
// same steps, with no branch on what it is. It writes kShortRun bytes whatever its run, each
// byte being (an earlier byte & keep) ^ fill; the bytes past its run are written again by the
// codes that follow, or lie in the work space's slack.
constexpr uint32_t kShortRun = 16;
constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// What a code's first byte tells, for every byte, from kTqf16CodeRules.
struct CodeStep {
  uint8_t length;
  uint8_t lines;       // per step of the count
  uint8_t countMask;   // 0xFF where the second byte is the count
  uint8_t firstByte;   // the code's bytes written in turn, for the codes that write their own
  uint8_t secondByte;
  uint8_t unused = 0;
  uint8_t invertKeep;  // the invert mask after the code: (mask & invertKeep) | invertSet
  uint8_t invertSet;
};

constexpr std::array<CodeStep, 256> kCodeSteps = [] {
  std::array<CodeStep, 256> steps{};
  for (int b = 0; b < 256; ++b) {
    auto code = static_cast<uint8_t>(b);
    const Tqf16CodeRule& rule = tqf16CodeRule(code);
    CodeStep& s = steps[b];
    s.length = rule.length;
    s.lines = rule.lines;
    s.countMask = rule.counted ? 0xFF : 0x00;
    // A literal is its own byte; an escape's and a fill's byte is their last; pairs are their
    // last two.
    s.secondByte = static_cast<uint8_t>(rule.length - 1);
    s.firstByte = static_cast<uint8_t>(code == kCodePairs ? rule.length - 2 : rule.length - 1);
    bool planeCopy = code >= kCodeCopyPlane0 && code <= kCodeCopyPlane2;
    s.invertKeep = planeCopy ? 0x00 : 0xFF;
    s.invertSet = code == kCodeInvertNext ? 0xFF : 0x00;
  }
  return steps;
}();
static_assert(kCodeSteps[kCodePairs].lines * 256 == kTqf16LongestPairRun);

// Every byte value eight times over.
constexpr std::array<uint64_t, 256> kEightTimes = [] {
  std::array<uint64_t, 256> eight{};
  for (uint64_t v = 0; v < 256; ++v) eight[v] = v * kEveryByte;
  return eight;
}();
// The bytes at even places in memory.
constexpr uint64_t kEvenBytes = std::endian::native == std::endian::little ? 0x00FF00FF00FF00FFull
                                                                           : 0xFF00FF00FF00FF00ull;

// What a kind of code writes, for one plane: its own bytes where `own`; XORed with the bytes
// `back` before the target masked with `keep` (zero where nothing is read: the codes that
// write their own bytes, and a copy of this plane or a later one, which reads zero); XORed
// with the invert mask where `inverts`. A code that reads nothing still loads, from the
// previous byte column as a copy from the left does: bytes written long before, where a load
// from just behind the target would wait for the last code's bytes on their way to memory.
struct CopyStep {
  std::size_t back;
  uint64_t keep;
  uint64_t inverts;
  uint64_t own;
};
using CopySteps = std::array<CopyStep, kTqf16CodeKinds>;
using PlaneCopySteps = std::array<CopySteps, 4>;

PlaneCopySteps planeCopySteps(uint32_t lines) {
  PlaneCopySteps steps{};
  for (uint32_t plane = 0; plane < 4; ++plane) {
    const std::size_t left = 4 * std::size_t{lines};
    steps[plane][kCodeCopyLeft] = {left, ~0ull, 0, 0};
    for (uint32_t from = 0; from < 3; ++from) {
      bool below = from < plane;
      steps[plane][kCodeCopyPlane0 + from] = {below ? (plane - from) * std::size_t{lines} : left,
                                              below ? ~0ull : 0, ~0ull, 0};
    }
    steps[plane][kCodeInvertNext] = {left, 0, 0, 0};
    // A literal is its own byte; an escape's and a fill's byte is their last; pairs are their
    // last two (CodeStep's firstByte and secondByte).
    for (int kind : {int{kCodeFill}, int{kCodePairs}, int{kCodeEscape}, kTqf16LiteralKind})
      steps[plane][kind] = {left, 0, 0, ~0ull};
  }
  return steps;
}

// One code of a run of at most kShortRun lines (`run`, before the clip), table-driven.
inline __attribute__((always_inline)) const uint8_t* carryOutShort(const uint8_t* p, const CodeStep& s,
                                                                   uint32_t run, const CopySteps& copy,
                                                                   Pen& pen) {
  uint8_t code = p[0];
  const CopyStep& c = copy[tqf16CodeKind(code)];
  uint64_t own = (kEightTimes[p[s.firstByte]] & kEvenBytes) | (kEightTimes[p[s.secondByte]] & ~kEvenBytes);
  uint64_t fill = (own & c.own) ^ (kEightTimes[pen.invert] & c.inverts);
  const uint8_t* from = pen.out - c.back;
  uint64_t low = load64(from), high = load64(from + 8);
  store64(pen.out, (low & c.keep) ^ fill);
  store64(pen.out + 8, (high & c.keep) ^ fill);
  pen.invert = static_cast<uint8_t>((pen.invert & s.invertKeep) | s.invertSet);
  run = run < pen.left ? run : pen.left;
  pen.out += run, pen.left -= run;
  return p + s.length;
}

// The plain way suits codes whose kinds a processor predicts (it then runs ahead of each
// code's length); the table-driven way codes of kinds in no order. The plain way runs a spell
// of about kSpellBytes stream bytes, counting the changes of kind among the codes other than
// literals (literals among other codes cost it one branch, mostly taken), and the next spell
// goes the plain way while they were at most three in four of the spell's codes. The
// table-driven way runs kUnpredictedSpell codes; the plain way takes the next spell when they
// were all of one kind, or half of them literals.
constexpr uint32_t kUnpredictedSpell = 64;
constexpr std::size_t kSpellBytes = 128;

// Where the spell from p ends: kSpellBytes on, or where the stream margin begins (the caller
// has p in the margin).
const uint8_t* spellEndOf(const uint8_t* p, const uint8_t* end) {
  const std::size_t beforeMargin = static_cast<std::size_t>(end - p) - kStreamMargin;
  return p + (beforeMargin < kSpellBytes ? beforeMargin : kSpellBytes);
}

struct KindChanges {
  uint32_t changes = 0, codes = 0;
  int previous = -1;
  void count(int kind) {
    ++codes;
    bool other = kind != kTqf16LiteralKind;
    changes += other && kind != previous;
    previous = other ? kind : previous;
  }
};

const uint8_t* runPredictedSpell(const uint8_t* p, const uint8_t* end, Pen& pen, bool& predicted) {
  KindChanges kinds;
  for (const uint8_t* spellEnd = spellEndOf(p, end); p <= spellEnd && pen.left > 0;) {
    if (takeEightLiterals(p, pen)) {
      kinds.count(kTqf16LiteralKind);
      continue;
    }
    kinds.count(tqf16CodeKind(*p));
    p = carryOut(p, pen);
  }
  predicted = 4 * kinds.changes <= 3 * kinds.codes;
  return p;
}

const uint8_t* runUnpredictedSpell(const uint8_t* p, const uint8_t* end, Pen& pen, const CopySteps& copy,
                                   bool& predicted) {
  uint32_t literals = 0, codes = 0;
  const int first = tqf16CodeKind(p[0]);
  int otherKinds = 0;  // any bit set: a kind other than the first one's
  for (; codes < kUnpredictedSpell && pen.left > 0 && inMargin(p, end); ++codes) {
    const CodeStep& s = kCodeSteps[p[0]];
    uint32_t run = s.lines * ((p[1] & s.countMask) + 1u);
    int kind = tqf16CodeKind(p[0]);
    otherKinds |= kind ^ first;
    literals += kind == kTqf16LiteralKind;
    p = run <= kShortRun ? carryOutShort(p, s, run, copy, pen) : carryOutLong(p, pen);
  }
  predicted = otherKinds == 0 || 2 * literals >= codes;
  return p;
}

// From p to the end of the picture; near the stream's end every read is checked.
bool runToEnd(const uint8_t* p, const uint8_t* end, StripCursor& at) {
  const PlaneCopySteps copies = planeCopySteps(at.lines);
  bool predicted = true;
  for (;;) {
    Pen pen(at);
    while (pen.left > 0 && inMargin(p, end))
      p = predicted ? runPredictedSpell(p, end, pen, predicted)
                    : runUnpredictedSpell(p, end, pen, copies[pen.plane], predicted);
    while (pen.left > 0) {
      if (p >= end || static_cast<std::size_t>(end - p) < codeLength(*p)) return false;
      p = carryOut(p, pen);
    }
    pen.putBack(at);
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
  Pen pen(at);
  p = carryOut(p, pen);
  pen.putBack(at);
  return p;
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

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

uint64_t load64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

void store64(uint8_t* p, uint64_t value) { std::memcpy(p, &value, sizeof value); }

// A run of the plain way written 8 or 16 bytes at a time, each word the bytes `from` holds (none
// where it is null) XOR `pattern`. Up to 15 bytes past the run are written too (7 for a run of
// up to 8): they belong to later lines, which their own codes write again, or lie in the work
// space's slack. (A memcpy or memset of the run's own length became `rep movs` or `rep stos`,
// slow to start for runs this short: a fifth of the plain way's time on the sunset sample.)
inline __attribute__((always_inline)) void writeRun(uint8_t* out, const uint8_t* from, uint64_t pattern,
                                                    uint32_t run) {
  if (run <= 8) {  // one word is enough, and the one-line codes are many
    store64(out, from != nullptr ? load64(from) ^ pattern : pattern);
    return;
  }
  for (uint32_t i = 0; i < run; i += 16) {
    uint64_t low = pattern, high = pattern;
    if (from != nullptr) low ^= load64(from + i), high ^= load64(from + i + 8);
    store64(out + i, low);
    store64(out + i + 8, high);
  }
}

// A byte eight times over; two bytes in turn (the first at the lower address) four times.
constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kEveryPair = 0x0001000100010001ull;
constexpr uint64_t eightTimes(uint8_t byte) { return byte * kEveryByte; }
constexpr uint64_t inTurn(uint8_t first, uint8_t second) {
  uint64_t little = (first | uint64_t{second} << 8) * kEveryPair;
  return std::endian::native == std::endian::little ? little : __builtin_bswap64(little);
}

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
      writeRun(out, out - 4 * std::size_t{pen.lines}, 0, run);
      advance(run);
      return p + kTqf16CodeRules[kCodeCopyLeft].length;
    }
    case kCodeFill: {
      uint32_t run = runOf(p[1] + 1u);
      writeRun(out, nullptr, eightTimes(p[2]), run);
      advance(run);
      return p + kTqf16CodeRules[kCodeFill].length;
    }
    case kCodePairs: {
      uint32_t run = runOf((p[1] + 1u) * kTqf16CodeRules[kCodePairs].lines);
      writeRun(out, nullptr, inTurn(p[2], p[3]), run);
      advance(run);
      return p + kTqf16CodeRules[kCodePairs].length;
    }
    default: {  // plane copies: a lower plane is already here; this plane and later ones read zero
      uint32_t run = runOf(p[1] + 1u);
      uint32_t from = code - kCodeCopyPlane0;
      if (from < pen.plane) {
        writeRun(out, out - std::size_t{pen.plane - from} * pen.lines, eightTimes(pen.invert), run);
      } else {
        writeRun(out, nullptr, eightTimes(pen.invert), run);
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
// same steps, with no branch on what it is. It writes kShortRun bytes whatever its run, eight
// at a time, each eight being (the eight bytes `back` before them & keep) ^ its own bytes; the
// bytes past its run are written again by the codes that follow, or lie in the work space's
// slack.
constexpr uint32_t kShortRun = 16;

// Byte i of a word is (word >> 8 * i) & 0xFF, on every processor.
uint64_t loadLittle64(const uint8_t* p) {
  uint64_t value = load64(p);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}
void storeLittle64(uint8_t* p, uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  store64(p, value);
}
uint32_t loadLittle16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }

// The length of a code beginning at byte x, by compares that a compiler can make for many
// bytes at once: 1 for 0x06 and the literals, 2, 3 and 4 for the others.
constexpr uint8_t codeLengthAt(uint8_t x) {
  return static_cast<uint8_t>(1 + (x < kFirstLiteral) + (x == kCodeFill) + 2 * (x == kCodePairs) -
                              (x == kCodeInvertNext));
}
static_assert([] {
  for (int b = 0; b < 256; ++b)
    if (codeLengthAt(static_cast<uint8_t>(b)) != tqf16CodeLength(static_cast<uint8_t>(b))) return false;
  return true;
}(), "codeLengthAt gives every byte the length of kTqf16CodeRules");

// The table-driven way works out lengths kLengthBlock bytes at a time, so it keeps that many
// bytes from the stream's end.
constexpr std::size_t kLengthBlock = 16;

// A spell's codes counted by kind, a byte each (a spell has fewer than 256 codes); 06, which
// fills no line, goes uncounted, so the eight other kinds fill a word.
constexpr int kTallyBits = 8;
constexpr int tallyField(int kind) { return kind < kCodeInvertNext ? kind : kind - 1; }
static_assert(tallyField(kTqf16LiteralKind) * kTallyBits < 64);

// What a kind of code does, whatever the plane: `runs` its lines for each count byte (above
// kShortRun where the code goes the long way); its own bytes ((the two bytes from ownOffset on
// & ownMask) * ownRepeat: one byte eight times over, or two four times), ORed with the invert
// mask where the code uses it, which it then leaves as (mask & invertKeep) | invertSet (a code
// that uses it is one that resets it: invertKeep 0).
struct KindRule {
  uint64_t ownMask;
  uint64_t ownRepeat;
  uint64_t tally;  // one, in the kind's field
  uint8_t ownOffset;
  uint8_t invertKeep;
  uint8_t invertSet;
  uint8_t runs[256];
};

constexpr std::array<KindRule, kTqf16CodeKinds> kKindRules = [] {
  std::array<KindRule, kTqf16CodeKinds> rules{};
  for (int kind = 0; kind < kTqf16CodeKinds; ++kind) {
    KindRule& r = rules[kind];
    const Tqf16CodeRule& rule = kTqf16CodeRules[kind];
    const bool planeCopy = kind >= kCodeCopyPlane0 && kind <= kCodeCopyPlane2;
    const bool writesOwn = kind == kCodeFill || kind == kCodePairs || kind == kCodeEscape || kind == kTqf16LiteralKind;
    // A literal is its own byte; an escape's and a fill's byte is their last; pairs are their
    // last two.
    r.ownOffset = static_cast<uint8_t>(kind == kCodePairs ? rule.length - 2 : rule.length - 1);
    r.ownMask = !writesOwn ? 0 : kind == kCodePairs ? 0xFFFF : 0xFF;
    r.ownRepeat = kind == kCodePairs ? kEveryPair : kEveryByte;
    r.invertKeep = planeCopy ? 0x00 : 0xFF;
    r.invertSet = kind == kCodeInvertNext ? 0xFF : 0x00;
    r.tally = kind == kCodeInvertNext ? 0 : uint64_t{1} << (kTallyBits * tallyField(kind));
    for (int count = 0; count < 256; ++count) {
      const uint32_t lines = rule.counted ? rule.lines * (count + 1u) : rule.lines;
      r.runs[count] = static_cast<uint8_t>(lines <= kShortRun ? lines : kShortRun + 1);
    }
  }
  return rules;
}();

// Where a kind of code reads, for one plane: the bytes `back` before the target, masked with
// `keep` (zero where nothing is read: the codes that write their own bytes, and a copy of
// this plane or a later one, which reads zero). A code that reads nothing still loads, from
// the previous byte column as a copy from the left does: bytes written long before, where a
// load from just behind the target would wait for the last code's bytes on their way to memory.
struct CopyStep {
  std::size_t back;
  uint64_t keep;
};
using CopySteps = std::array<CopyStep, kTqf16CodeKinds>;
using PlaneCopySteps = std::array<CopySteps, 4>;

PlaneCopySteps planeCopySteps(uint32_t lines) {
  PlaneCopySteps steps{};
  for (uint32_t plane = 0; plane < 4; ++plane) {
    const std::size_t left = 4 * std::size_t{lines};
    for (CopyStep& step : steps[plane]) step = {left, 0};
    steps[plane][kCodeCopyLeft].keep = ~0ull;
    for (uint32_t from = 0; from < plane; ++from)
      steps[plane][kCodeCopyPlane0 + from] = {(plane - from) * std::size_t{lines}, ~0ull};
  }
  return steps;
}

// The plain way suits codes whose kinds a processor predicts (it then runs ahead of each
// code's length); the table-driven way codes of kinds in no order. The plain way runs a spell
// of about kSpellBytes stream bytes, counting the changes of kind among the codes other than
// literals (literals among other codes cost it one branch, mostly taken), and the next spell
// goes the plain way while they were at most three in four of the spell's codes. The
// table-driven way runs a spell of up to kTableSpellBytes; the plain way takes the next spell
// when its codes were all of one kind, or half of them literals.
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

// The table-driven way takes a spell of at most kTableSpellBytes (its codes fewer than 1 <<
// kTallyBits) and the ends of plane columns in its stride; false once the picture is complete.
// The caller leaves it more than kLengthBlock bytes of stream.
constexpr std::size_t kTableSpellBytes = 240;
static_assert(kTableSpellBytes + 1 < (1u << kTallyBits));

// Out of line, and on the cursor: the plain way's loop keeps its pen in registers.
__attribute__((noinline)) bool runUnpredictedSpell(const uint8_t*& from, const uint8_t* end, StripCursor& at,
                                                   const PlaneCopySteps& planes, bool& predicted) {
  const uint8_t* const p = from;
  Pen pen(at);
  std::size_t last = static_cast<std::size_t>(end - p) - kLengthBlock;
  last = last < kTableSpellBytes ? last : kTableSpellBytes;
  // The length of a code at every byte of the spell, so that from one code to the next is
  // one load and an add.
  uint8_t lengths[kTableSpellBytes + kLengthBlock];
  for (std::size_t i = 0; i <= last; i += kLengthBlock)
    for (std::size_t j = 0; j < kLengthBlock; ++j) lengths[i + j] = codeLengthAt(p[i + j]);
  uint64_t tally = 0;
  uint32_t invert = pen.invert;
  uint8_t* out = pen.out;
  auto left = static_cast<int32_t>(pen.left);
  const CopySteps* copies = &planes[pen.plane];
  bool more = true;
  std::size_t i = 0;
  while (i <= last) {
    const uint8_t* code = p + i;
    i += lengths[i];
    const int kind = tqf16CodeKind(code[0]);
    const KindRule& rule = kKindRules[kind];
    const uint32_t run = rule.runs[code[1]];
    tally += rule.tally;
    if (run <= kShortRun) {
      const uint32_t kept = invert & rule.invertKeep;
      const uint64_t own = ((loadLittle16(code + rule.ownOffset) & rule.ownMask) | (invert ^ kept)) * rule.ownRepeat;
      invert = kept | rule.invertSet;
      const CopyStep& copy = (*copies)[kind];
      const uint8_t* source = out - copy.back;
      const uint64_t low = loadLittle64(source) & copy.keep, high = loadLittle64(source + 8) & copy.keep;
      storeLittle64(out, low ^ own);
      storeLittle64(out + 8, high ^ own);
      out += run, left -= static_cast<int32_t>(run);
    } else {
      pen.out = out, pen.left = static_cast<uint32_t>(left), pen.invert = static_cast<uint8_t>(invert);
      carryOutLong(code, pen);
      out = pen.out, left = static_cast<int32_t>(pen.left), invert = pen.invert;
    }
    if (left <= 0) [[unlikely]] {
      // A run is clipped at its plane column's end.
      pen.out = out + left, pen.left = 0, pen.invert = static_cast<uint8_t>(invert);
      pen.putBack(at);
      if (!at.finishPlaneColumn()) {
        more = false;
        break;
      }
      pen = Pen(at);
      out = pen.out, left = static_cast<int32_t>(pen.left);
      copies = &planes[pen.plane];
    }
  }
  from = p + i;
  if (more) {
    pen.out = out, pen.left = static_cast<uint32_t>(left), pen.invert = static_cast<uint8_t>(invert);
    pen.putBack(at);
  }
  // The plain way next where the codes were all of one kind, or half of them literals.
  uint32_t codes = 0, most = 0;
  for (int field = 0; field <= tallyField(kTqf16LiteralKind); ++field) {
    const auto count = static_cast<uint32_t>(tally >> (kTallyBits * field)) & ((1u << kTallyBits) - 1);
    codes += count;
    most = count > most ? count : most;
  }
  const auto literals =
      static_cast<uint32_t>(tally >> (kTallyBits * tallyField(kTqf16LiteralKind))) & ((1u << kTallyBits) - 1);
  predicted = most == codes || 2 * literals >= codes;
  return more;
}

// From p to the end of the picture; near the stream's end every read is checked.
bool runToEnd(const uint8_t* p, const uint8_t* end, StripCursor& at) {
  const PlaneCopySteps copies = planeCopySteps(at.lines);
  bool predicted = true;
  for (;;) {
    Pen pen(at);
    while (pen.left > 0 && inMargin(p, end)) {
      if (predicted || static_cast<std::size_t>(end - p) <= kLengthBlock) {
        p = runPredictedSpell(p, end, pen, predicted);
        continue;
      }
      pen.putBack(at);
      if (!runUnpredictedSpell(p, end, at, copies, predicted)) return true;
      pen = Pen(at);
    }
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

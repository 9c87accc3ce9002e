// The wide core of the strip decoder: 64 stream bytes at a time with AVX-512 (the features of
// PELL_AVX512_FEATURES).
//
// A stream that changes code on every line defeats any branch predictor: each code costs a
// mispredicted branch. Here no branch depends on the code. For each window of 64 bytes:
//   1. Where the codes start: lane i jumps to i + the length of a code starting there; the
//      jumps are doubled six times (2, 4, ... 64), which gives the n-th start from the
//      window's first one for every n at once, and where the next window's first code is.
//   2. Each code's bytes are gathered into its lane: the code, its count and two values.
//   3. A code of one line (or two, for pairs) is a lane of values; the lanes are spread to
//      line slots and packed with a compress, which writes the plane column's next lines in
//      one store (a window without pairs compresses its lanes without spreading them).
//      Copies read their lines with permutes over the source plane columns.
// A compare into a mask register and a masked permute cost more than one permute over two
// tables: the jumps use the second table for "past the window", and the invert masks come
// from a carrying addition over the window's bits rather than a vector scan.
// A code that fills more lines (a count above 0) and a pair past the end of its plane
// column go the plain way, one at a time; so does the stream's tail.
#include "pell/decode/tqf16_strip_cursor.h"
#include "pell/decode/x86/avx512.h"
#include "pell/decode/x86/intrinsics.h"
#include "pell/decode/x86/wide_codes.h"

#include <array>

namespace pell {

#if defined(PELL_AVX512_BUILT)

namespace {

#define PELL_WIDE PELL_AVX512

constexpr int kWindow = 64;
// Starts are found for a batch of windows before they are carried out, so that the jump
// doubling of the next windows overlaps the stores of this one.
constexpr int kBatch = 8;

constexpr std::array<uint8_t, 64> kLanes = [] {
  std::array<uint8_t, 64> t{};
  for (int i = 0; i < 64; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}();
// Line slot 2k takes lane k of the first operand, slot 2k + 1 lane k of the second.
constexpr std::array<uint8_t, 64> kInterleave = [] {
  std::array<uint8_t, 64> t{};
  for (int i = 0; i < 64; ++i) t[i] = static_cast<uint8_t>((i & 1) ? 64 + i / 2 : i / 2);
  return t;
}();

// Byte g of every group of 8 lanes takes the last lane of group g.
constexpr std::array<uint8_t, 64> kGroupTotals = [] {
  std::array<uint8_t, 64> t{};
  for (int i = 0; i < 64; ++i) t[i] = static_cast<uint8_t>(8 * (i % 8) + 7);
  return t;
}();
// Every lane of group g takes byte g - 1 (of the first group).
constexpr std::array<uint8_t, 64> kGroupBefore = [] {
  std::array<uint8_t, 64> t{};
  for (int i = 0; i < 64; ++i) t[i] = static_cast<uint8_t>(i < 8 ? 0 : i / 8 - 1);
  return t;
}();

PELL_WIDE inline __m512i bytes(int value) { return _mm512_set1_epi8(static_cast<char>(value)); }

// v[i] = j[v[i]] in the lanes chosen whose v is still inside the window. `past` holds 64..127,
// so that a lane already past the window keeps its place without a compare.
PELL_WIDE inline __m512i jump(__m512i j, __m512i v, __m512i past) {
  return _mm512_permutex2var_epi8(j, v, past);
}
PELL_WIDE inline __m512i jump(__m512i j, __m512i v, __m512i past, __mmask64 lanes) {
  return _mm512_mask2_permutex2var_epi8(j, v, lanes, past);
}

// Lane n of starts[w] is where window w's n-th code starts (64 and above: none). `entry`
// is where the first window's first code starts, in every lane; the result is the same
// for the window after the batch.
PELL_WIDE __m512i findStarts(const uint8_t* q, int windows, __m512i entry, uint8_t (*starts)[kWindow]) {
  const __m512i lanes = _mm512_loadu_si512(kLanes.data());
  const __m512i past = _mm512_add_epi8(lanes, bytes(kWindow));
  static constexpr std::array<uint8_t, 64> kLengths = wideCodeLengths<64>();
  const __m512i lengths = _mm512_loadu_si512(kLengths.data());
  for (int w = 0; w < windows; ++w, q += kWindow) {
    __m512i first = _mm512_min_epu8(_mm512_loadu_si512(q), bytes(kFirstLiteral));
    __m512i j1 = _mm512_add_epi8(lanes, _mm512_permutexvar_epi8(first, lengths));
    __m512i j2 = jump(j1, j1, past), j4 = jump(j2, j2, past), j8 = jump(j4, j4, past);
    __m512i j16 = jump(j8, j8, past), j32 = jump(j16, j16, past), j64 = jump(j32, j32, past);
    __m512i v = entry;
    v = jump(j1, v, past, 0xAAAAAAAAAAAAAAAAull);
    v = jump(j2, v, past, 0xCCCCCCCCCCCCCCCCull);
    v = jump(j4, v, past, 0xF0F0F0F0F0F0F0F0ull);
    v = jump(j8, v, past, 0xFF00FF00FF00FF00ull);
    v = jump(j16, v, past, 0xFFFF0000FFFF0000ull);
    v = jump(j32, v, past, 0xFFFFFFFF00000000ull);
    entry = _mm512_sub_epi8(_mm512_permutexvar_epi8(entry, j64), bytes(kWindow));
    _mm512_store_si512(starts[w], v);
  }
  return entry;
}

// One window's codes, a lane each.
struct WindowCodes {
  __m512i code, value, second;  // the first byte; the first line's value; a pair's second one
  __m512i xors;                 // the invert mask each plane copy applies
  __m512i linesBefore;          // lines the window's earlier codes fill (valid when copies)
  __mmask64 pair, copyLeft, copyPlane, longRun;
  uint64_t metMask;             // the codes that meet the invert mask FF
  // With pairs: line slots 2k, 2k + 1 of code k (k < 32, k >= 32). Without: slot k is code
  // k's line, and slotsHigh is 0.
  uint64_t slotsLow, slotsHigh;
  bool paired;
  uint32_t count;
  uint8_t maskAfter;            // the invert mask after the window
  alignas(64) uint8_t before[kWindow];
};

// The invert mask each code meets, as a mask register for the plane copies.
PELL_WIDE void findInvertMasks(WindowCodes& w, __mmask64 six, uint8_t carried) {
  InvertMasks<uint64_t> masks = invertMasksOf<uint64_t>(six, w.copyPlane, carried != 0);
  w.metMask = masks.met;
  w.maskAfter = masks.after ? 0xFF : 0x00;
  w.xors = _mm512_movm_epi8(w.copyPlane & w.metMask);
}

PELL_WIDE void readWindow(const uint8_t* q, const uint8_t* starts, uint8_t carriedMask, WindowCodes& w) {
  __m512i v = _mm512_load_si512(starts);
  __mmask64 inside = _mm512_cmplt_epu8_mask(v, bytes(kWindow));
  w.count = static_cast<uint32_t>(_mm_popcnt_u64(inside));
  w.code = _mm512_permutexvar_epi8(v, _mm512_loadu_si512(q));
  __m512i count = _mm512_permutexvar_epi8(v, _mm512_loadu_si512(q + 1));
  __m512i third = _mm512_permutexvar_epi8(v, _mm512_loadu_si512(q + 2));
  w.second = _mm512_permutexvar_epi8(v, _mm512_loadu_si512(q + 3));
  __mmask64 literal = _mm512_cmpge_epu8_mask(w.code, bytes(kFirstLiteral));
  __mmask64 escape = _mm512_cmpeq_epi8_mask(w.code, bytes(kCodeEscape));
  __mmask64 six = _mm512_cmpeq_epi8_mask(w.code, bytes(kCodeInvertNext)) & inside;
  w.pair = _mm512_cmpeq_epi8_mask(w.code, bytes(kCodePairs)) & inside;
  w.copyLeft = _mm512_cmpeq_epi8_mask(w.code, bytes(kCodeCopyLeft)) & inside;
  w.copyPlane = _mm512_cmple_epu8_mask(_mm512_sub_epi8(w.code, bytes(kCodeCopyPlane0)),
                                       bytes(kCodeCopyPlane2 - kCodeCopyPlane0)) & inside;
  // The counted codes are those below the invert prefix.
  static_assert(kTqf16CodeRules[kCodeCopyPlane2].counted && !kTqf16CodeRules[kCodeInvertNext].counted);
  w.longRun = _mm512_cmplt_epu8_mask(w.code, bytes(kCodeInvertNext)) & _mm512_test_epi8_mask(count, count) & inside;
  // 01 and 02 take their value from the third byte, 07 from the second, a literal is itself.
  w.value = _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(third, literal, w.code), escape, count);
  __mmask64 first = inside & ~six;
  w.paired = w.pair != 0;
  if (w.paired) {
    w.slotsLow = _pdep_u64(first & 0xFFFFFFFFu, 0x5555555555555555ull) |
                 _pdep_u64(w.pair & 0xFFFFFFFFu, 0xAAAAAAAAAAAAAAAAull);
    w.slotsHigh = _pdep_u64(first >> 32, 0x5555555555555555ull) |
                  _pdep_u64(w.pair >> 32, 0xAAAAAAAAAAAAAAAAull);
  } else {
    w.slotsLow = first;
    w.slotsHigh = 0;
  }
  findInvertMasks(w, six, carriedMask);
  if ((w.copyLeft | w.copyPlane) == 0) return;
  if ((six | w.pair) == 0) {  // a line a code: the lines before a code are its lane
    w.linesBefore = _mm512_loadu_si512(kLanes.data());
    _mm512_store_si512(w.before, w.linesBefore);
    return;
  }
  __m512i lines = _mm512_add_epi8(_mm512_maskz_mov_epi8(first, bytes(1)), _mm512_maskz_mov_epi8(w.pair, bytes(1)));
  // Sums by multiplying with 01 in every byte: within each 8 lanes, then over the 8 groups'
  // totals (every sum stays below 256).
  const __m512i ones = _mm512_set1_epi64(0x0101010101010101ll);
  __m512i within = _mm512_mullo_epi64(lines, ones);
  __m512i totals = _mm512_permutexvar_epi8(_mm512_loadu_si512(kGroupTotals.data()), within);
  __m512i groupsBefore = _mm512_maskz_permutexvar_epi8(~0xFFull, _mm512_loadu_si512(kGroupBefore.data()),
                                                       _mm512_mullo_epi64(totals, ones));
  w.linesBefore = _mm512_sub_epi8(_mm512_add_epi8(within, groupsBefore), lines);
  _mm512_store_si512(w.before, w.linesBefore);
}

// The codes from..limit-1 that go the wide way, and their line slots.
struct Segment {
  uint32_t limit;
  uint64_t slotsLow, slotsHigh;
  uint32_t linesLow, linesHigh;
  bool endsColumn;
};

PELL_WIDE inline void keepSlotsBelow(Segment& s, uint32_t lane) {
  s.slotsLow = _bzhi_u64(s.slotsLow, 2 * lane);
  s.slotsHigh = _bzhi_u64(s.slotsHigh, lane > 32 ? 2 * lane - 64 : 0);
  s.linesLow = static_cast<uint32_t>(_mm_popcnt_u64(s.slotsLow));
  s.linesHigh = static_cast<uint32_t>(_mm_popcnt_u64(s.slotsHigh));
}

// Up to the next long run, and no further than the plane column's end: the code that fills
// its last line ends the segment, but a pair that would pass it is left to the plain way.
PELL_WIDE Segment planSegment(const WindowCodes& w, uint32_t from, uint32_t linesLeft) {
  uint64_t longRuns = w.longRun & (~0ull << from);
  Segment s{longRuns ? static_cast<uint32_t>(__builtin_ctzll(longRuns)) : w.count, w.slotsLow,
            w.slotsHigh, 0, 0, false};
  if (!w.paired) {
    s.slotsLow = _bzhi_u64(s.slotsLow & (~0ull << from), s.limit);
    s.linesLow = static_cast<uint32_t>(_mm_popcnt_u64(s.slotsLow));
    if (s.linesLow < linesLeft) return s;
    s.limit = 1 + static_cast<uint32_t>(__builtin_ctzll(_pdep_u64(1ull << (linesLeft - 1), s.slotsLow)));
    s.slotsLow = _bzhi_u64(s.slotsLow, s.limit);
    s.linesLow = linesLeft;
    s.endsColumn = true;
    return s;
  }
  s.slotsLow &= from >= 32 ? 0 : ~0ull << (2 * from);
  s.slotsHigh &= from >= 32 ? ~0ull << (2 * from - 64) : ~0ull;
  keepSlotsBelow(s, s.limit);
  if (s.linesLow + s.linesHigh < linesLeft) return s;
  uint32_t slot = linesLeft <= s.linesLow
                      ? static_cast<uint32_t>(__builtin_ctzll(_pdep_u64(1ull << (linesLeft - 1), s.slotsLow)))
                      : 64 + static_cast<uint32_t>(__builtin_ctzll(
                                 _pdep_u64(1ull << (linesLeft - s.linesLow - 1), s.slotsHigh)));
  uint32_t lane = slot / 2;
  bool pairPastEnd = (slot & 1) == 0 && ((w.pair >> lane) & 1);
  s.limit = pairPastEnd ? lane : lane + 1;
  s.endsColumn = !pairPastEnd;
  keepSlotsBelow(s, s.limit);
  return s;
}

// Line i of the plane column that starts `back` bytes before `out`, for each code's line.
PELL_WIDE inline __m512i linesFrom(const uint8_t* out, std::size_t back, __m512i line) {
  const uint8_t* source = out - back;
  return _mm512_permutex2var_epi8(_mm512_loadu_si512(source), line, _mm512_loadu_si512(source + 64));
}

// The values of the segment's copies: the previous byte column, or a lower plane of this one
// (a later plane, and this one, still read zero), with the invert mask.
PELL_WIDE __m512i copiedValues(const WindowCodes& w, uint32_t from, const StripCursor& at) {
  __m512i line = _mm512_sub_epi8(w.linesBefore, bytes(w.before[from]));
  __m512i values = _mm512_mask_mov_epi8(w.value, w.copyLeft, linesFrom(at.out, 4 * std::size_t{at.lines}, line));
  __m512i planes = _mm512_setzero_si512();
  for (uint32_t k = 0; k < at.plane; ++k) {
    __mmask64 fromPlane = _mm512_cmpeq_epi8_mask(w.code, bytes(kCodeCopyPlane0 + static_cast<int>(k)));
    planes = _mm512_mask_mov_epi8(planes, fromPlane, linesFrom(at.out, std::size_t{at.plane - k} * at.lines, line));
  }
  return _mm512_mask_mov_epi8(values, w.copyPlane, _mm512_xor_si512(planes, w.xors));
}

PELL_WIDE void writeSegment(const WindowCodes& w, uint32_t from, const Segment& s, StripCursor& at) {
  uint64_t lanes = _bzhi_u64(~0ull << from, s.limit);
  __m512i values = (w.copyLeft | w.copyPlane) & lanes ? copiedValues(w, from, at) : w.value;
  if (!w.paired) {
    _mm512_storeu_si512(at.out, _mm512_maskz_compress_epi8(s.slotsLow, values));
    at.out += s.linesLow;
    at.linesLeft -= s.linesLow;
    return;
  }
  const __m512i interleave = _mm512_loadu_si512(kInterleave.data());
  __m512i low = _mm512_permutex2var_epi8(values, interleave, w.second);
  __m512i high = _mm512_permutex2var_epi8(values, _mm512_add_epi8(interleave, bytes(32)), w.second);
  // Whole vectors are stored: the bytes past the segment's lines are written over later.
  _mm512_storeu_si512(at.out, _mm512_maskz_compress_epi8(s.slotsLow, low));
  _mm512_storeu_si512(at.out + s.linesLow, _mm512_maskz_compress_epi8(s.slotsHigh, high));
  at.out += s.linesLow + s.linesHigh;
  at.linesLeft -= s.linesLow + s.linesHigh;
}

// Carries out one window's codes. False once the picture is complete.
PELL_WIDE bool runWindow(const uint8_t* q, const uint8_t* starts, StripCursor& at) {
  WindowCodes w;
  readWindow(q, starts, at.invertMask, w);
  uint32_t from = 0;
  while (from < w.count) {
    Segment s = planSegment(w, from, at.linesLeft);
    if (s.limit > from) {
      writeSegment(w, from, s, at);
      from = s.limit;
    }
    if (s.endsColumn) {
      if (!at.finishPlaneColumn()) return false;
    } else if (from < w.count) {
      at.invertMask = (w.metMask >> from) & 1 ? 0xFF : 0x00;
      runCode(q + starts[from], at);
      ++from;
      if (at.linesLeft == 0 && !at.finishPlaneColumn()) return false;
    }
  }
  at.invertMask = w.maskAfter;
  return true;
}

}  // namespace

PELL_WIDE const uint8_t* runWideWindows(const uint8_t* p, const uint8_t* end, StripCursor& at) {
  if (end - p < kWindow + 3) return p;
  std::size_t windows = static_cast<std::size_t>(end - p - 3) / kWindow;
  alignas(64) uint8_t starts[kBatch][kWindow];
  __m512i entry = _mm512_setzero_si512();
  for (const uint8_t* q = p; windows > 0;) {
    int batch = windows < kBatch ? static_cast<int>(windows) : kBatch;
    entry = findStarts(q, batch, entry, starts);
    for (int w = 0; w < batch; ++w, q += kWindow) {
      if (!runWindow(q, starts[w], at)) return nullptr;
    }
    windows -= static_cast<std::size_t>(batch);
    p = q;
  }
  return p + static_cast<uint8_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(entry)));
}

#endif

}  // namespace pell

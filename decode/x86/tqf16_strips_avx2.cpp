// The avx2 core of the strip decoder: 32 stream bytes at a time (the features of
// PELL_AVX2_FEATURES), the avx512 core's way taken with byte shuffles that reach only 16
// lanes.
//
// A window of 32 bytes is two halves of 16, each its own shuffle lane:
//   1. Where the codes start: lane i of a half jumps to i + the length of a code starting
//      there; the jumps are doubled four times, which gives the n-th start from the half's
//      first one for every n at once, and where the next half's first code is (carried from
//      half to half one byte at a time).
//   2. Each code's bytes are gathered into its lane: the code, its count and two values. A
//      half's lanes past its last code hold nothing, so the window's codes are its lanes in
//      order with a gap between the halves.
//   3. A copy reads its line from the 32 bytes of its source plane column that the window's
//      lines can reach (two shuffles and a blend per column, every copy of the window at
//      once, with no branch on which copies it holds); then the lanes (or, with pairs, the
//      lanes and the pairs' second values) are packed, 8 at a time, with a shuffle from a
//      table of the 256 masks.
// Positions are kept as 0x70 + the position in the half, so that a position past the half
// has its top bit set: a shuffle gives 0 for it, and a maximum keeps it, without a compare.
// A window goes in one go, its values kept in registers, unless it holds a long run or the
// plane column's end; such a window is read again and taken in parts, between which a code
// that fills more lines (a count above 0) and a pair past the end of its plane column go the
// plain way, one at a time; so does the stream's tail. No step uses pdep or pext, which
// processors before Zen 3 run as microcode.
#include "pell/decode/tqf16_strip_cursor.h"
#include "pell/decode/x86/avx2.h"
#include "pell/decode/x86/intrinsics.h"
#include "pell/decode/x86/wide_codes.h"

#include <array>

namespace pell {

#if defined(PELL_AVX2_BUILT)

namespace {

#define PELL_WIDE PELL_AVX2

constexpr int kWindow = 32;
constexpr int kHalf = 16;
constexpr uint8_t kInside = 0x70;  // position 0 of a half
// Starts are found for a batch of windows before they are carried out, so that the jumps
// of the next windows overlap the stores of this one.
constexpr int kBatch = 8;

// For each mask of 8 lanes, the lanes it keeps in order (and 0x80, nothing, after them); the
// second table the same for the upper 8 lanes of 16.
struct PackTable {
  alignas(8) uint8_t lanes[2][256][8];
};
constexpr PackTable kPack = [] {
  PackTable t{};
  for (int upper = 0; upper < 2; ++upper)
    for (int mask = 0; mask < 256; ++mask) {
      int n = 0;
      for (int lane = 0; lane < 8; ++lane)
        if ((mask >> lane) & 1) t.lanes[upper][mask][n++] = static_cast<uint8_t>(8 * upper + lane);
      for (; n < 8; ++n) t.lanes[upper][mask][n] = 0x80;
    }
  return t;
}();

PELL_WIDE inline __m256i bytes(int value) { return _mm256_set1_epi8(static_cast<char>(value)); }

PELL_WIDE inline uint32_t maskOf(__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }

// 0xFF in the lanes whose bit of `mask` is set.
PELL_WIDE inline __m256i lanesOf(uint32_t mask) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                          2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)), spread);
  return _mm256_cmpeq_epi8(_mm256_and_si256(v, bit), bit);
}

// v[i] = j[v[i]] where v is inside the half; a position past it stays.
PELL_WIDE inline __m256i jump(__m256i j, __m256i v) { return _mm256_max_epu8(_mm256_shuffle_epi8(j, v), v); }
// The same in the lanes of `lanes` only (every j is above its lane's position).
PELL_WIDE inline __m256i jump(__m256i j, __m256i v, __m256i lanes) {
  return _mm256_max_epu8(_mm256_and_si256(_mm256_shuffle_epi8(j, v), lanes), v);
}

// Lane n of each half of starts[w] is where that half's n-th code starts (0x80 and above:
// none). `entry` is where the first window's first code starts (0..3); the result is the
// same for the window after the batch.
PELL_WIDE uint32_t findStarts(const uint8_t* q, int windows, uint32_t entry, uint8_t (*starts)[kWindow]) {
  const __m256i lanes = _mm256_add_epi8(
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                       11, 12, 13, 14, 15),
      bytes(kInside));
  static constexpr std::array<uint8_t, 16> kLengths = wideCodeLengths<16>();
  const __m256i lengths = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kLengths.data())));
  const __m256i odd = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m256i second = _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
  const __m256i upper = _mm256_set1_epi64x(static_cast<long long>(0xFFFFFFFF00000000ull));
  const __m256i highHalf = _mm256_setr_epi64x(0, -1, 0, -1);
  const __m256i eachHalf = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
  for (int w = 0; w < windows; ++w, q += kWindow) {
    __m256i first = _mm256_min_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), bytes(kFirstLiteral));
    __m256i j1 = _mm256_add_epi8(lanes, _mm256_shuffle_epi8(lengths, first));
    __m256i j2 = jump(j1, j1), j4 = jump(j2, j2), j8 = jump(j4, j4), j16 = jump(j8, j8);
    // From a half's first code, 16 codes reach past it: the first start of the next half.
    // Byte e of exits is where the next half starts for a first code at e, so that the
    // chain from window to window is two shifts.
    __m256i exits = _mm256_sub_epi8(j16, bytes(0x80));
    uint32_t lowExits = static_cast<uint32_t>(_mm256_extract_epi32(exits, 0));
    uint32_t highExits = static_cast<uint32_t>(_mm256_extract_epi32(exits, 4));
    uint32_t middle = (lowExits >> (8 * entry)) & 0xFF;
    uint32_t after = (highExits >> (8 * middle)) & 0xFF;
    __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi16(static_cast<short>((entry + kInside) | (middle + kInside) << 8)),
                                    eachHalf);
    v = jump(j1, v, odd);
    v = jump(j2, v, second);
    v = jump(j4, v, upper);
    v = jump(j8, v, highHalf);
    _mm256_store_si256(reinterpret_cast<__m256i*>(starts[w]), v);
    entry = after;
  }
  return entry;
}

// One window's codes, a lane each.
struct WindowCodes {
  __m256i code, value, second;  // the first byte; the first line's value (see readWindow); a pair's second one
  __m256i linesBefore;          // lines the window's earlier codes fill (valid when copies)
  uint32_t inside, pair, copyLeft, copyPlane, longRun;
  uint32_t metMask;             // the codes that meet the invert mask FF
  // With pairs: line slots 2k, 2k + 1 of lane k. Without: slot k is lane k's line.
  uint64_t slots;
  bool paired;
  uint8_t maskAfter;            // the invert mask after the window
  alignas(32) uint8_t before[kWindow];  // linesBefore, for the window taken in parts
};

PELL_WIDE inline __m256i is(__m256i code, int value) { return _mm256_cmpeq_epi8(code, bytes(value)); }

// A table of 16 bytes in both halves, or a byte in every lane, kept in memory: loaded where it
// is used (the compiler otherwise builds each one anew in every window, in two or three steps).
struct alignas(32) LaneBytes {
  std::array<uint8_t, kWindow> b;
};
constexpr LaneBytes inBothHalves(const std::array<uint8_t, 16>& t) {
  LaneBytes v{};
  for (int i = 0; i < kWindow; ++i) v.b[i] = t[i % 16];
  return v;
}
template <uint8_t value>
constexpr LaneBytes kEveryLane = [] {
  LaneBytes v{};
  v.b.fill(value);
  return v;
}();
PELL_WIDE inline __m256i load(const LaneBytes& v) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(v.b.data()));
}

constexpr bool isCopy(int kind) {
  return kind == kCodeCopyLeft || (kind >= kCodeCopyPlane0 && kind <= kCodeCopyPlane2);
}

// The line slots of a window with pairs, from a top bit in each lane that has no first line
// and one in each lane that has a second: interleaved, the two are the slots in the order
// packSlots takes them (lanes 0-7, 8-15, 16-23, 24-31).
PELL_WIDE inline uint64_t pairedSlots(__m256i noFirst, __m256i second) {
  __m256i low = _mm256_unpacklo_epi8(noFirst, second), high = _mm256_unpackhi_epi8(noFirst, second);
  uint64_t lower = maskOf(_mm256_permute2x128_si256(low, high, 0x20));  // lanes 0-15
  uint64_t upper = maskOf(_mm256_permute2x128_si256(low, high, 0x31));  // lanes 16-31
  return (lower | upper << 32) ^ 0x5555555555555555ull;
}

PELL_WIDE inline __attribute__((always_inline)) void readWindow(const uint8_t* q, const uint8_t* starts,
                                                                uint8_t carriedMask, WindowCodes& w) {
  __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(starts));
  w.inside = ~maskOf(v);
  w.code = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)), v);
  __m256i count = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1)), v);
  __m256i third = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2)), v);
  // Each kind's marks, one bit each, which a shift brings to the top bit that a mask and a
  // blend read.
  enum : uint8_t { kLiteral = 0x80, kFromCount = 0x40, kCounted = 0x20, kSix = 0x10, kPair = 0x08, kLeft = 0x04,
                   kPlane = 0x02 };
  static constexpr LaneBytes kMarks = inBothHalves([] {
    std::array<uint8_t, 16> t{};
    for (int kind = 0; kind < kTqf16CodeKinds; ++kind)
      t[kind] = static_cast<uint8_t>((kind == kTqf16LiteralKind ? kLiteral : 0) |
                                     (kind == kCodeEscape || isCopy(kind) ? kFromCount : 0) |
                                     (kTqf16CodeRules[kind].counted ? kCounted : 0) |
                                     (kind == kCodeInvertNext ? kSix : 0) | (kind == kCodePairs ? kPair : 0) |
                                     (kind == kCodeCopyLeft ? kLeft : 0) |
                                     (isCopy(kind) && kind != kCodeCopyLeft ? kPlane : 0));
    return t;
  }());
  __m256i kind = _mm256_min_epu8(w.code, load(kEveryLane<kFirstLiteral>));
  __m256i marks = _mm256_shuffle_epi8(load(kMarks), kind);
  // (A 16-bit shift leaves each byte's top bit its own.) A lane past its half's codes reads 0
  // four times: a copy from the left, of no lines.
  uint32_t six = maskOf(_mm256_slli_epi16(marks, 3));
  w.pair = maskOf(_mm256_slli_epi16(marks, 4));
  w.copyLeft = maskOf(_mm256_slli_epi16(marks, 5)) & w.inside;
  w.copyPlane = maskOf(_mm256_slli_epi16(marks, 6));
  w.longRun = maskOf(_mm256_slli_epi16(marks, 2)) & ~maskOf(_mm256_cmpeq_epi8(count, _mm256_setzero_si256()));
  InvertMasks<uint32_t> masks = invertMasksOf(six, w.copyPlane, carriedMask != 0);
  w.metMask = masks.met;
  w.maskAfter = masks.after ? 0xFF : 0x00;
  // 01 and 02 take their value from the third byte, 07 from the second, a literal is itself.
  // A copy takes its count, which is 0 where its lane is written (a count above 0 is a long
  // run), so that a copy from the left starts from 0 and a plane copy from its invert mask.
  __m256i value = _mm256_blendv_epi8(_mm256_blendv_epi8(third, w.code, marks), count, _mm256_slli_epi16(marks, 1));
  w.value = w.copyPlane ? _mm256_or_si256(value, lanesOf(w.copyPlane & w.metMask)) : value;
  w.paired = w.pair != 0;
  w.slots = w.inside & ~six;
  if (w.paired) {
    w.second = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 3)), v);
    w.slots = pairedSlots(_mm256_or_si256(v, _mm256_slli_epi16(marks, 3)), _mm256_slli_epi16(marks, 4));
  }
  if ((w.copyLeft | w.copyPlane) == 0) return;
  // Lines by lane (none past a half's codes), summed up through each half, then the lower
  // half's total added to the upper.
  static constexpr LaneBytes kLines = inBothHalves([] {
    std::array<uint8_t, 16> t{};
    for (int kind = 0; kind < kTqf16CodeKinds; ++kind) t[kind] = kTqf16CodeRules[kind].lines;
    return t;
  }());
  __m256i outside = _mm256_cmpgt_epi8(_mm256_setzero_si256(), v);
  __m256i lines = _mm256_andnot_si256(outside, _mm256_shuffle_epi8(load(kLines), kind));
  __m256i sum = _mm256_add_epi8(lines, _mm256_slli_si256(lines, 1));
  sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 2));
  sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 4));
  sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 8));
  __m256i lowerTotal = _mm256_shuffle_epi8(_mm256_permute2x128_si256(sum, sum, 0x08), load(kEveryLane<15>));
  w.linesBefore = _mm256_sub_epi8(_mm256_add_epi8(sum, lowerTotal), lines);
}

// The codes of lanes from..limit-1 that go the wide way, and their line slots.
struct Segment {
  uint32_t limit;
  uint64_t slots;
  uint32_t lines;
  bool endsColumn;
};

// For each byte, where its n-th set bit is.
constexpr std::array<std::array<uint8_t, 8>, 256> kSetBitPlaces = [] {
  std::array<std::array<uint8_t, 8>, 256> t{};
  for (int byte = 0; byte < 256; ++byte)
    for (int bit = 0, n = 0; bit < 8; ++bit)
      if ((byte >> bit) & 1) t[byte][n++] = static_cast<uint8_t>(bit);
  return t;
}();

// Where the n-th set bit of `bits` is (n from 0; `bits` has more): the byte it lies in from the
// running counts of set bits by byte, then the table. (What a pdep gives in one step on Zen 3
// and later; processors before run pdep as microcode, a long step per set bit.)
inline uint32_t placeOfSetBit(uint64_t bits, uint32_t n) {
  constexpr uint64_t kEveryByte = 0x0101010101010101ull, kTopBits = 0x8080808080808080ull;
  uint64_t count = bits - ((bits >> 1) & 0x5555555555555555ull);
  count = (count & 0x3333333333333333ull) + ((count >> 2) & 0x3333333333333333ull);
  count = (count + (count >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  uint64_t upTo = count * kEveryByte;  // byte k: the set bits of bytes 0 to k
  uint64_t past = ((upTo | kTopBits) - (n + 1) * kEveryByte) & kTopBits;
  uint32_t shift = static_cast<uint32_t>(__builtin_ctzll(past)) & ~7u;  // 8 * the byte's number
  uint32_t before = static_cast<uint32_t>((upTo << 8) >> shift) & 0xFF;
  return shift + kSetBitPlaces[(bits >> shift) & 0xFF][n - before];
}

// Up to the next long run, and no further than the plane column's end: the code that fills
// its last line ends the segment, but a pair that would pass it is left to the plain way.
PELL_WIDE Segment planSegment(const WindowCodes& w, uint32_t from, uint32_t linesLeft) {
  uint32_t longRuns = w.longRun & (~0u << from);
  Segment s{longRuns ? static_cast<uint32_t>(__builtin_ctz(longRuns)) : 32u, 0, 0, false};
  uint32_t shift = w.paired ? 2 : 1;  // slots a lane
  s.slots = _bzhi_u64(w.slots, shift * s.limit) & (~0ull << (shift * from));
  s.lines = static_cast<uint32_t>(_mm_popcnt_u64(s.slots));
  if (s.lines < linesLeft) return s;
  uint32_t slot = placeOfSetBit(s.slots, linesLeft - 1);
  uint32_t lane = slot >> (shift - 1);  // not a division, which the compiler keeps one
  bool pairPastEnd = w.paired && (slot & 1) == 0 && ((w.pair >> lane) & 1);
  s.limit = pairPastEnd ? lane : lane + 1;
  s.endsColumn = !pairPastEnd;
  s.slots = _bzhi_u64(s.slots, shift * s.limit);
  s.lines = static_cast<uint32_t>(_mm_popcnt_u64(s.slots));
  return s;
}

// Byte line[i] of the 32 bytes that start `back` bytes before `out`, for each lane: a copy's
// line is below 32, since the codes before it in the window fill at most a line a byte.
// `upper` is line << 3, whose top bit picks the second 16 bytes.
PELL_WIDE inline __m256i linesFrom(const uint8_t* out, std::size_t back, __m256i line, __m256i upper) {
  const uint8_t* source = out - back;
  __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)));
  __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16)));
  return _mm256_blendv_epi8(_mm256_shuffle_epi8(low, line), _mm256_shuffle_epi8(high, line), upper);
}

// The values with the window's copies put in, each lane's from `line` lines on: the previous
// byte column, or a lower plane of this one (a later plane, and this one, read zero), over the
// invert mask already there. No branch depends on which copies the window holds.
PELL_WIDE inline __m256i copiedValues(const WindowCodes& w, __m256i line, const StripCursor& at) {
  __m256i upper = _mm256_slli_epi16(line, 3);
  __m256i left = linesFrom(at.out, 4 * std::size_t{at.lines}, line, upper);
  __m256i values = _mm256_or_si256(w.value, _mm256_and_si256(is(w.code, kCodeCopyLeft), left));
  for (uint32_t back = 1; back <= at.plane; ++back) {
    __m256i fromPlane = is(w.code, kCodeCopyPlane0 + static_cast<int>(at.plane - back));
    __m256i plane = linesFrom(at.out, back * std::size_t{at.lines}, line, upper);
    values = _mm256_xor_si256(values, _mm256_and_si256(fromPlane, plane));
  }
  return values;
}

// The lanes of `mask` packed to `out`, 8 at a time; each store writes 8 bytes.
PELL_WIDE inline uint8_t* pack16(__m128i lanes, uint32_t mask, uint8_t* out) {
  uint32_t low = mask & 0xFF, high = (mask >> 8) & 0xFF;
  __m128i order = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.lanes[0][low])),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack.lanes[1][high])));
  __m128i packed = _mm_shuffle_epi8(lanes, order);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  out += _mm_popcnt_u32(low);
  // movhps, which takes any address (a double's store would claim 8-byte alignment).
  _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(packed));
  return out + _mm_popcnt_u32(high);
}

// The values of the line slots of `slots` to `out`, in order. The bytes stored past them are
// written over later.
PELL_WIDE inline void packSlots(const WindowCodes& w, __m256i values, uint64_t slots, uint8_t* out) {
  if (!w.paired) {
    out = pack16(_mm256_castsi256_si128(values), static_cast<uint32_t>(slots), out);
    pack16(_mm256_extracti128_si256(values, 1), static_cast<uint32_t>(slots >> 16), out);
    return;
  }
  // Slots 0-15 are lanes 0-7 with their second values, 16-31 lanes 8-15, and so on.
  __m256i low = _mm256_unpacklo_epi8(values, w.second), high = _mm256_unpackhi_epi8(values, w.second);
  out = pack16(_mm256_castsi256_si128(low), static_cast<uint32_t>(slots), out);
  out = pack16(_mm256_castsi256_si128(high), static_cast<uint32_t>(slots >> 16), out);
  out = pack16(_mm256_extracti128_si256(low, 1), static_cast<uint32_t>(slots >> 32), out);
  pack16(_mm256_extracti128_si256(high, 1), static_cast<uint32_t>(slots >> 48), out);
}

PELL_WIDE inline void writeSegment(const WindowCodes& w, uint32_t from, const Segment& s, StripCursor& at) {
  uint32_t lanes = static_cast<uint32_t>(_bzhi_u64(~0ull << from, s.limit));
  __m256i line = _mm256_sub_epi8(w.linesBefore, bytes(w.before[from]));
  packSlots(w, (w.copyLeft | w.copyPlane) & lanes ? copiedValues(w, line, at) : w.value, s.slots, at.out);
  at.out += s.lines;
  at.linesLeft -= s.lines;
}

// Carries out a window's codes in segments, between which go its long runs and the plane
// column's end. False once the picture is complete.
PELL_WIDE __attribute__((noinline)) bool runWindowInParts(const uint8_t* q, const uint8_t* starts, StripCursor& at) {
  WindowCodes w;
  readWindow(q, starts, at.invertMask, w);
  if ((w.copyLeft | w.copyPlane) != 0) _mm256_store_si256(reinterpret_cast<__m256i*>(w.before), w.linesBefore);
  uint32_t from = 0;  // a window has a code in lane 0
  for (;;) {
    Segment s = planSegment(w, from, at.linesLeft);
    if (s.limit > from) {
      writeSegment(w, from, s, at);
      from = s.limit;
    }
    if (s.endsColumn) {
      if (!at.finishPlaneColumn()) return false;
    } else if (from < 32) {
      at.invertMask = (w.metMask >> from) & 1 ? 0xFF : 0x00;
      const uint8_t* code = q + (from < kHalf ? 0 : kHalf) + (starts[from] - kInside);
      runCode(code, at);
      ++from;
      if (at.linesLeft == 0 && !at.finishPlaneColumn()) return false;
    }
    uint32_t rest = from < 32 ? w.inside >> from : 0;
    if (rest == 0) break;
    from += static_cast<uint32_t>(__builtin_ctz(rest));
  }
  at.invertMask = w.maskAfter;
  return true;
}

// Carries out one window's codes: most windows in one go, with no long run and the plane
// column going on past them; the others in parts, the window read again (which keeps this
// way's values in registers). False once the picture is complete.
PELL_WIDE inline bool runWindow(const uint8_t* q, const uint8_t* starts, StripCursor& at) {
  WindowCodes w;
  readWindow(q, starts, at.invertMask, w);
  uint32_t lines = static_cast<uint32_t>(_mm_popcnt_u64(w.slots));
  if (w.longRun != 0 || lines >= at.linesLeft) return runWindowInParts(q, starts, at);
  __m256i values = (w.copyLeft | w.copyPlane) != 0 ? copiedValues(w, w.linesBefore, at) : w.value;
  packSlots(w, values, w.slots, at.out);
  at.out += lines;
  at.linesLeft -= lines;
  at.invertMask = w.maskAfter;
  return true;
}

}  // namespace

PELL_WIDE const uint8_t* runAvx2Windows(const uint8_t* p, const uint8_t* end, StripCursor& at) {
  if (end - p < kWindow + 3) return p;
  std::size_t windows = static_cast<std::size_t>(end - p - 3) / kWindow;
  alignas(32) uint8_t starts[kBatch][kWindow];
  uint32_t entry = 0;
  for (const uint8_t* q = p; windows > 0;) {
    int batch = windows < kBatch ? static_cast<int>(windows) : kBatch;
    entry = findStarts(q, batch, entry, starts);
    for (int w = 0; w < batch; ++w, q += kWindow) {
      // Sixteen codes in each half, which then start at 0 and all but the last take one byte:
      // where all are literals, the bytes are the lines.
      if (starts[w][kHalf - 1] == kInside + kHalf - 1 && starts[w][kWindow - 1] == kInside + kHalf - 1 &&
          at.linesLeft > kWindow) {
        __m256i lines = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        if (maskOf(_mm256_cmpeq_epi8(_mm256_min_epu8(lines, bytes(kFirstLiteral)), bytes(kFirstLiteral))) == ~0u) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(at.out), lines);
          at.out += kWindow;
          at.linesLeft -= kWindow;
          continue;
        }
      }
      if (!runWindow(q, starts[w], at)) return nullptr;
    }
    windows -= static_cast<std::size_t>(batch);
    p = q;
  }
  return p + entry;
}

#endif

}  // namespace pell

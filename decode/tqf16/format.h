// The TQF16 file format, written once: every reader, writer and inspector takes its layout,
// codes and code lengths from here.
//
// File layout (little-endian words):
//   0 x0, 2 y0, 4 x1, 6 y1   the picture rectangle in byte columns (8 pixels) and lines
//   8 fifth word             moves nothing
//   10 palette               16 entries of blue, red, green levels (0-15)
//   58 code stream           byte column after byte column from x0; in each, planes 0-3;
//                            in each plane, lines y0 down to y1 - 1
//
// Codes (n: count byte, runs are n + 1 long):
//   00 n      copy the byte just before the target (the previous byte column)
//   01 n v    v
//   02 n a b  a, b in turn for 2(n + 1) lines
//   03/04/05 n  plane 0/1/2 at the same place, XOR the invert mask, which then resets
//   06        invert mask = FF (kept across codes and columns until a 03/04/05 uses it)
//   07 v      v once;  08-FF  the byte itself once
#pragma once
#include <array>
#include <cstdint>

#include "pell/platform/failure.h"
#include "pell/platform/le_bytes.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr uint32_t kScreenWidth = 640;
constexpr uint32_t kScreenLines = 400;
constexpr uint32_t kByteColumns = 80;

// The header.
constexpr uint32_t kTqf16RectOffset = 0;  // x0, y0, x1, y1
constexpr uint32_t kTqf16FifthWordOffset = 8;
constexpr uint32_t kTqf16PaletteOffset = 10;
constexpr uint32_t kTqf16PaletteEntries = 16;
constexpr uint32_t kTqf16PaletteLength = 3 * kTqf16PaletteEntries;
constexpr uint32_t kTqf16HeaderLength = kTqf16PaletteOffset + kTqf16PaletteLength;
static_assert(kTqf16HeaderLength == 58);

// A palette entry's levels in the order the file stores them.
constexpr uint32_t kTqf16BlueByte = 0;
constexpr uint32_t kTqf16RedByte = 1;
constexpr uint32_t kTqf16GreenByte = 2;

// Where the file keeps one level (kTqf16BlueByte, ...) of palette entry `entry`.
constexpr uint32_t tqf16PaletteByte(uint32_t entry, uint32_t level) {
  return kTqf16PaletteOffset + 3 * entry + level;
}

// A rectangle of the screen as a file's header names it: byte columns x0 to x1 - 1 and lines
// y0 to y1 - 1.
struct Tqf16Rect {
  uint32_t x0, y0, x1, y1;
};

enum class Tqf16RectFault { none, emptyOrInverted, offScreen };

// What keeps a rectangle from being a picture: 0 <= x0 < x1 <= 80, 0 <= y0 < y1 <= 400.
constexpr Tqf16RectFault tqf16RectFault(const Tqf16Rect& r) {
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return Tqf16RectFault::emptyOrInverted;
  if (r.x1 > kByteColumns || r.y1 > kScreenLines) return Tqf16RectFault::offScreen;
  return Tqf16RectFault::none;
}

constexpr bool tqf16RectFits(const Tqf16Rect& r) { return tqf16RectFault(r) == Tqf16RectFault::none; }

// The rectangle's words as stored, unchecked (the file holds at least 8 bytes).
inline Tqf16Rect tqf16RectAsStored(const uint8_t* file) {
  const uint8_t* words = file + kTqf16RectOffset;
  return {readU16le(words), readU16le(words + 2), readU16le(words + 4), readU16le(words + 6)};
}

inline void putTqf16Rect(uint8_t* file, const Tqf16Rect& r) {
  uint8_t* words = file + kTqf16RectOffset;
  putU16le(words, static_cast<uint16_t>(r.x0));
  putU16le(words + 2, static_cast<uint16_t>(r.y0));
  putU16le(words + 4, static_cast<uint16_t>(r.x1));
  putU16le(words + 6, static_cast<uint16_t>(r.y1));
}

// Why a TQF16 file is refused: one wording per cause, for the decoder, the converter and the
// inspector alike, so that every front tells the same cause the same way.
inline constexpr Failure kTqf16HeaderCut{FailureReason::kEndsEarly, "shorter than the 58-byte header"};
inline constexpr Failure kTqf16RectInverted{FailureReason::kDamaged, "the rectangle is empty or inverted"};
inline constexpr Failure kTqf16RectOffScreen{FailureReason::kDamaged,
                                             "the rectangle passes 80 byte columns or 400 lines"};
inline constexpr Failure kTqf16StreamCut{FailureReason::kEndsEarly,
                                         "the code stream ends before the last plane column is complete"};

constexpr Failure tqf16RectRefusal(Tqf16RectFault fault) {
  return fault == Tqf16RectFault::emptyOrInverted ? kTqf16RectInverted
         : fault == Tqf16RectFault::offScreen     ? kTqf16RectOffScreen
                                                  : Failure{};
}

// The rectangle a TQF16 file's header names; false for a file shorter than its header, or a
// rectangle that does not fit (tqf16RectFault), with the refusal in `why` when given.
inline bool readTqf16Rect(const uint8_t* source, uint64_t byteCount, Tqf16Rect* rect, Failure* why = nullptr) {
  Failure refusal = kTqf16HeaderCut;
  if (source != nullptr && byteCount >= kTqf16HeaderLength) {
    *rect = tqf16RectAsStored(source);
    refusal = tqf16RectRefusal(tqf16RectFault(*rect));
  }
  if (why != nullptr) *why = refusal;
  return !refusal.failed();
}

// The codes by their first byte.
enum Tqf16Code : uint8_t {
  kCodeCopyLeft = 0x00,
  kCodeFill = 0x01,
  kCodePairs = 0x02,
  kCodeCopyPlane0 = 0x03,
  kCodeCopyPlane1 = 0x04,
  kCodeCopyPlane2 = 0x05,
  kCodeInvertNext = 0x06,
  kCodeEscape = 0x07,
  kFirstLiteral = 0x08,  // and every byte above: that byte, once
};

// Kinds of code: 0x00 to 0x07 by their value, every byte of 0x08 and above one literal.
constexpr int kTqf16CodeKinds = 9;
constexpr int kTqf16LiteralKind = kFirstLiteral;

constexpr int tqf16CodeKind(uint8_t code) { return code < kFirstLiteral ? code : kTqf16LiteralKind; }

struct Tqf16CodeRule {
  uint8_t length;  // bytes, the first included
  uint8_t lines;   // lines filled; with a count, per step of it
  bool counted;    // the second byte is a count n: the code fills lines * (n + 1)
};

// The one table of codes, by kind.
constexpr std::array<Tqf16CodeRule, kTqf16CodeKinds> kTqf16CodeRules = {{
    {2, 1, true},   // 00 n      copy from the left
    {3, 1, true},   // 01 n v    fill
    {4, 2, true},   // 02 n a b  pairs
    {2, 1, true},   // 03 n      copy of plane 0
    {2, 1, true},   // 04 n      copy of plane 1
    {2, 1, true},   // 05 n      copy of plane 2
    {1, 0, false},  // 06        invert next
    {2, 1, false},  // 07 v      escape
    {1, 1, false},  // 08-FF     literal
}};

constexpr const Tqf16CodeRule& tqf16CodeRule(uint8_t code) { return kTqf16CodeRules[tqf16CodeKind(code)]; }

// The bytes a code takes, from its first byte: the table's lengths, picked by compares (which
// a processor predicts; a table lookup would put a load between one code and the next).
constexpr uint32_t tqf16CodeLength(uint8_t code) {
  return code >= kFirstLiteral || code == kCodeInvertNext ? kTqf16CodeRules[kTqf16LiteralKind].length
         : code == kCodeFill                              ? kTqf16CodeRules[kCodeFill].length
         : code == kCodePairs                             ? kTqf16CodeRules[kCodePairs].length
                                                          : kTqf16CodeRules[kCodeCopyLeft].length;
}
static_assert([] {
  for (int b = 0; b < 256; ++b)
    if (tqf16CodeLength(static_cast<uint8_t>(b)) != tqf16CodeRule(static_cast<uint8_t>(b)).length) return false;
  return true;
}(), "tqf16CodeLength groups the codes of one length as the table has them");

// The lines a code fills, from its first byte and (for a counted code) its count byte.
constexpr uint32_t tqf16CodeLines(uint8_t code, uint8_t count) {
  const Tqf16CodeRule& rule = tqf16CodeRule(code);
  return rule.counted ? rule.lines * (count + 1u) : rule.lines;
}

// The longest runs: a count of 255 fills 256 lines, of pairs 512.
constexpr uint32_t kTqf16LongestRun = tqf16CodeLines(kCodeFill, 255);
constexpr uint32_t kTqf16LongestPairRun = tqf16CodeLines(kCodePairs, 255);

// The longest file whose every byte can matter: the header, then 3 bytes for every line of
// every plane column of the full screen. No code takes more than 3 bytes per line it fills
// (a fill 3 for one line or more, pairs 4 for two, an escape 2, a 06 before a 03/04/05 makes
// 3), and only a 06 repeated without need takes more, changing nothing. The decoder stops at
// the code that completes the last plane column, so a reader may leave every byte past this
// bound unread: a picture whose stream completes within it decodes as if they were there.
constexpr uint32_t kTqf16LongestUsefulFile = kTqf16HeaderLength + 3 * 4 * kByteColumns * kScreenLines;
static_assert(kTqf16LongestUsefulFile == 384058);

}  // namespace pell

PELL_PUBLIC_API_END

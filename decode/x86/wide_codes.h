// What the wide strip decoders share about the codes, each window's lanes a code: the
// lengths by kind for a shuffle, and the invert mask each code meets. Internal to decode/.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "pell/decode/tqf16/format.h"

namespace pell {

// The bytes most codes take that the wide decoders gather for a code.
constexpr uint32_t kWideCodeBytes = 4;

// Code lengths by kind, the format's table, in a table of `size` bytes for a shuffle: a byte
// clamped to kFirstLiteral reads its length there.
template <std::size_t size>
constexpr std::array<uint8_t, size> wideCodeLengths() {
  std::array<uint8_t, size> t{};
  for (int kind = 0; kind < kTqf16CodeKinds; ++kind) t[kind] = kTqf16CodeRules[kind].length;
  return t;
}
static_assert([] {
  constexpr std::array<uint8_t, 16> lengths = wideCodeLengths<16>();
  for (int b = 0; b < 256; ++b)
    if (lengths[b < kFirstLiteral ? b : kFirstLiteral] != tqf16CodeLength(static_cast<uint8_t>(b)) ||
        tqf16CodeLength(static_cast<uint8_t>(b)) > kWideCodeBytes)
      return false;
  return true;
}(), "the clamp gives every byte its length, and no code takes more bytes than are gathered");

// The invert mask that each code of a window meets: the one the last 06 or plane copy before
// it in the window left (FF after a 06, 00 after a copy), else the one carried in. As a carry:
// a 06 starts one, which runs up through the lanes until a plane copy takes it in. Lanes are
// bits of `Mask`, lane 0 the lowest.
template <class Mask>
struct InvertMasks {
  Mask met;    // the codes that meet FF
  bool after;  // FF after the window
};
template <class Mask>
constexpr InvertMasks<Mask> invertMasksOf(Mask six, Mask planeCopy, bool carried) {
  using Wider = std::conditional_t<sizeof(Mask) < sizeof(uint64_t), uint64_t, unsigned __int128>;
  Mask through = static_cast<Mask>(~planeCopy);
  Wider sum = Wider{through} + six + carried;
  return {static_cast<Mask>(static_cast<Mask>(sum) ^ through ^ six), (sum >> (8 * sizeof(Mask))) != 0};
}

}  // namespace pell

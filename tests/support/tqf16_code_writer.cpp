/*
 * Builds a TQF16 code stream by appending: each named call packs its code and operands into a few
 * bytes and passes them to raw, which returns the writer so that calls can be chained.
 */
#include <algorithm>

#include "support/tqf16_encoder.h"

namespace pell::testsupport {

Tqf16CodeWriter& Tqf16CodeWriter::copyLeft(uint8_t count) { return raw({kCodeCopyLeft, count}); }

Tqf16CodeWriter& Tqf16CodeWriter::run(uint8_t count, uint8_t value) { return raw({kCodeFill, count, value}); }

Tqf16CodeWriter& Tqf16CodeWriter::pairs(uint8_t count, uint8_t a, uint8_t b) {
  return raw({kCodePairs, count, a, b});
}

// A plane above 2 would turn into 0x06 or a literal; it is taken as plane 2.
Tqf16CodeWriter& Tqf16CodeWriter::copyPlane(unsigned plane, uint8_t count) {
  return raw({static_cast<uint8_t>(kCodeCopyPlane0 + std::min(plane, 2u)), count});
}

Tqf16CodeWriter& Tqf16CodeWriter::invertNext() { return raw({kCodeInvertNext}); }

Tqf16CodeWriter& Tqf16CodeWriter::escaped(uint8_t value) { return raw({kCodeEscape, value}); }

// Bytes below kFirstLiteral are codes themselves, so 5 goes out as 07 05 while 8 goes out as 08
// alone.
Tqf16CodeWriter& Tqf16CodeWriter::literal(uint8_t value) {
  return value < kFirstLiteral ? escaped(value) : raw({value});
}

Tqf16CodeWriter& Tqf16CodeWriter::raw(std::initializer_list<uint8_t> bytes) {
  stream_.insert(stream_.end(), bytes.begin(), bytes.end());
  return *this;
}

// The span must not view this writer's own stream_, which may reallocate during the insert.
Tqf16CodeWriter& Tqf16CodeWriter::raw(std::span<const uint8_t> bytes) {
  stream_.insert(stream_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace pell::testsupport

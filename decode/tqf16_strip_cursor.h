// What the two cores of the strip decoder share: where decoding stands, and one code carried
// out the plain way. Internal to decode/.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pell/decode/tqf16/format.h"
#include "pell/decode/tqf16_strips.h"

namespace pell {

struct StripCursor {
  uint8_t* front;       // the previous byte column, then the strip
  uint32_t lines;       // lines of every plane column
  uint32_t endColumn;   // x1
  PlaneStripSink sink;
  void* context;

  uint8_t* out;         // the next line of the current plane column
  uint32_t plane;
  uint32_t linesLeft;   // in the current plane column, above 0 between codes
  uint32_t column;      // byte column of the picture
  uint32_t firstColumn; // of the strip
  uint32_t columns;     // in the strip
  uint8_t invertMask;

  uint8_t* strip() const { return front + 4 * std::size_t{lines}; }
  void startStrip();
  // Moves on once the current plane column is full; at the end of a strip hands it to the
  // sink. False when that was the picture's last plane column.
  bool finishPlaneColumn();
};

// The bytes a code takes, from its first byte.
inline std::size_t codeLength(uint8_t code) { return tqf16CodeLength(code); }

// Carries out the code at `code`, whose bytes are all there, in a plane column with lines
// left; a run is clipped at the column's end. Returns the next code.
const uint8_t* runCode(const uint8_t* code, StripCursor& at);

}  // namespace pell

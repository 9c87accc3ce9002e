// What a TQF16 file holds, told without decoding it into a picture: the header as stored,
// which codes the stream uses and how often, runs clipped at a column's end, bytes after the
// last code, or why the decoder refuses the file. It follows the decoder's reading rules
// exactly (a file it passes is one decodeSource decodes).
#pragma once
#include <cstdint>

#include "pell/decode/tqf16/format.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

struct Tqf16Report {
  bool headerRead = false;  // the file holds the 58-byte header
  bool decodable = false;   // decodeSource takes it
  const char* refusal = nullptr;  // why it does not, a static text
  uint16_t words[5] = {};   // x0, y0, x1, y1 (byte columns and lines) and the fifth word
  uint8_t levels[16][3] = {};  // each palette entry's red, green and blue levels (0-15)
  uint64_t codeCounts[kTqf16CodeKinds] = {};  // by tqf16CodeKind
  uint64_t clippedRuns = 0;    // runs that passed the end line of their plane column
  uint64_t trailingBytes = 0;  // bytes after the code that completes the last plane column
};

Tqf16Report inspectTqf16(const uint8_t* source, uint64_t byteCount);

}  // namespace pell

PELL_PUBLIC_API_END

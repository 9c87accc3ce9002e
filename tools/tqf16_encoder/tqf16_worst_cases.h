// Full-screen TQF16 files that are hard on a decoder: every line of every plane column takes
// a code of its own. For benchmarks, and for tests that hold a fast path to the plain one.
#pragma once
#include <cstdint>
#include <vector>

namespace pell::testsupport {

enum class WorstCase {
  codeEveryLine,  // each line a different code from the line before, chosen at random
  literals,       // one byte a line
  escapes,        // 07 v: two bytes a line
  oneLineRuns,    // 01 00 v: three bytes a line
  randomPixels,   // a picture of random colours, encoded as short as the encoder can
};

inline constexpr WorstCase kWorstCases[] = {WorstCase::codeEveryLine, WorstCase::literals,
                                            WorstCase::escapes, WorstCase::oneLineRuns,
                                            WorstCase::randomPixels};

// The same bytes for the same case and seed on every run; the palette is random too.
std::vector<uint8_t> worstCaseTqf16(WorstCase kind, uint32_t seed = 9);

// A short name for the case, usable in file and benchmark names ("code_every_line").
const char* worstCaseName(WorstCase kind);

}  // namespace pell::testsupport

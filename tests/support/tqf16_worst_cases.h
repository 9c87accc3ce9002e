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

// Random codes of every kind for a random rectangle, from the seed: counts from 0 to 255
// (mostly 0, so that long stretches of one-line codes occur), 06 before copies, pairs that
// pass a column's end; about as many codes as the picture has lines, so some streams end
// early; and a few random bytes behind. Every eighth starts at the screen's top left corner,
// every third has plane columns of at most 20 lines.
std::vector<uint8_t> randomCodesTqf16(uint32_t seed);

// A short name for the case, usable in file and benchmark names ("code_every_line").
const char* worstCaseName(WorstCase kind);

}  // namespace pell::testsupport

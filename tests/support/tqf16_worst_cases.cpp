/*
 * Generates TQF16 files that are costly or awkward to decode, with all choices drawn from a
 * generator seeded by the caller. One path fills the whole screen, either with hand-picked codes
 * sent through Tqf16CodeWriter or with random planes sent through the compressor. The other picks
 * a random rectangle and throws random codes at it without tracking which line they reach. Draws
 * share one generator, so adding or moving one changes what follows it.
 */
#include "support/tqf16_worst_cases.h"

#include <algorithm>
#include <random>

#include "support/tqf16_encoder.h"

namespace pell::testsupport {

namespace {

// count must stay last: it is both the number of kinds to draw from and the starting "no previous
// code" value.
enum class LineCode { literal, escape, run, copyLeft, copyPlane, invertedCopy, pairs, count };

// Codes of one line each (pairs: two) in random order, never the same kind twice in a row,
// so that no predictor learns what comes next.
void writeCodeEveryLine(Tqf16CodeWriter& writer, std::mt19937& random) {
  LineCode previous = LineCode::count;
  for (int column = 0; column < 4 * kByteColumns; ++column) {
    for (int line = 0; line < kScreenLines;) {
      LineCode code;
      do {
        code = static_cast<LineCode>(random() % static_cast<unsigned>(LineCode::count));
      } while (code == previous || (code == LineCode::pairs && line + 2 > kScreenLines));
      previous = code;
      auto value = static_cast<uint8_t>(random());
      switch (code) {
        // Setting the bit of kFirstLiteral keeps the value out of the code range, so literal()
        // never falls back to an escape: 0x03 becomes 0x0B.
        case LineCode::literal: writer.literal(static_cast<uint8_t>(value | kFirstLiteral)); break;
        case LineCode::escape: writer.escaped(value); break;
        case LineCode::run: writer.run(0, value); break;
        case LineCode::copyLeft: writer.copyLeft(0); break;
        case LineCode::copyPlane: writer.copyPlane(value % 3, 0); break;
        case LineCode::invertedCopy: writer.invertNext().copyPlane(value % 3, 0); break;
        case LineCode::pairs: writer.pairs(0, value, static_cast<uint8_t>(random())); break;
        case LineCode::count: break;
      }
      // An inverted copy writes two codes but fills one line, as the mask alone fills none.
      line += code == LineCode::pairs ? 2 : 1;
    }
  }
}

std::vector<uint8_t> randomPixelsFile(Tqf16Header header, std::mt19937& random) {
  Tqf16Picture picture;
  picture.header = header;
  for (auto& plane : picture.planes)
    for (auto& byte : plane) byte = static_cast<uint8_t>(random());
  return encodeTqf16(picture);
}

}  // namespace

std::vector<uint8_t> worstCaseTqf16(WorstCase kind, uint32_t seed) {
  std::mt19937 random(seed);
  Tqf16Header header;
  for (auto& level : header.palette) level = static_cast<uint8_t>(random() % 16);
  if (kind == WorstCase::randomPixels) return randomPixelsFile(header, random);
  Tqf16CodeWriter writer;
  if (kind == WorstCase::codeEveryLine) {
    writeCodeEveryLine(writer, random);
  } else {
    // One code per line of the full screen: 4 * 80 * 400 = 128000 codes, which makes 128000 bytes
    // of literals, 256000 of escapes or 384000 of one-line runs.
    for (int n = 0; n < 4 * kByteColumns * kScreenLines; ++n) {
      auto value = static_cast<uint8_t>(random());
      if (kind == WorstCase::literals) writer.literal(static_cast<uint8_t>(value | kFirstLiteral));
      if (kind == WorstCase::escapes) writer.escaped(value);
      if (kind == WorstCase::oneLineRuns) writer.run(0, value);
    }
  }
  return assembleTqf16(header, writer.stream());
}

std::vector<uint8_t> randomCodesTqf16(uint32_t seed) {
  std::mt19937 random(seed);
  Tqf16Header header;
  int x0 = static_cast<int>(random() % 80), y0 = static_cast<int>(random() % 400);
  if (seed % 4 == 0) x0 = 0, y0 = seed % 8 == 0 ? 0 : y0;
  // The 1 + keeps the rectangle from being empty, and the modulus keeps it on the screen: x0 = 79
  // can only give x1 = 80.
  int x1 = x0 + 1 + static_cast<int>(random() % (80 - x0));
  int y1 = y0 + 1 + static_cast<int>(random() % (400 - y0));
  // Every third seed is at most 20 lines high, so long runs easily pass the end line.
  if (seed % 3 == 0) y1 = std::min(400, y0 + 1 + static_cast<int>(random() % 20));
  header.x0 = static_cast<uint16_t>(x0), header.y0 = static_cast<uint16_t>(y0);
  header.x1 = static_cast<uint16_t>(x1), header.y1 = static_cast<uint16_t>(y1);
  for (auto& level : header.palette) level = static_cast<uint8_t>(random() % 16);
  // Of 12 rolls, 3 give any count byte, 2 give 0-3 and 7 give 0, a single line or pair.
  auto count = [&] {
    uint32_t roll = random() % 12;
    return static_cast<uint8_t>(roll < 3 ? random() % 256 : roll < 5 ? random() % 4 : 0);
  };
  Tqf16CodeWriter writer;
  // Counts codes, not lines filled: a run may fill many lines and invertNext fills none, so the
  // stream can end before or after the rectangle is full.
  for (int lines = (x1 - x0) * 4 * (y1 - y0); lines > 0; --lines) {
    auto value = static_cast<uint8_t>(random());
    switch (random() % 9) {
      case 0: writer.copyLeft(count()); break;
      case 1: writer.run(count(), value); break;
      case 2: writer.pairs(count(), value, static_cast<uint8_t>(random())); break;
      case 3: writer.copyPlane(random() % 3, count()); break;
      case 4: writer.invertNext(); break;
      case 5: writer.escaped(value); break;
      default: writer.literal(static_cast<uint8_t>(value | kFirstLiteral)); break;
    }
  }
  // Appends 0 to 7 random bytes, which a reader still short of lines would take as codes.
  for (int i = static_cast<int>(random() % 8); i > 0; --i) writer.raw({static_cast<uint8_t>(random())});
  return assembleTqf16(header, writer.stream());
}

const char* worstCaseName(WorstCase kind) {
  switch (kind) {
    case WorstCase::codeEveryLine: return "code_every_line";
    case WorstCase::literals: return "literals";
    case WorstCase::escapes: return "escapes";
    case WorstCase::oneLineRuns: return "one_line_runs";
    case WorstCase::randomPixels: return "random_pixels";
  }
  return "unknown";
}

}  // namespace pell::testsupport

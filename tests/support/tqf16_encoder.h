// TQF16 encoder for tests and sample pictures; the converter never links it. It can write
// every code, as asked or as the shortest stream, and malformed streams for fixtures. The
// layout and the codes are those of pell/decode/tqf16/format.h.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "pell/decode/tqf16/format.h"
#include "pell/decode/tqf16_decoder.h"

namespace pell::testsupport {

// The screen as signed numbers, for pixel arithmetic.
constexpr int kScreenWidth = static_cast<int>(pell::kScreenWidth);
constexpr int kScreenLines = static_cast<int>(pell::kScreenLines);
constexpr int kByteColumns = static_cast<int>(pell::kByteColumns);
constexpr std::size_t kPlaneBytes = kPlaneLength;  // 400 lines of 80 bytes, line y at 80 * y

// The first 58 bytes of a file. The default rectangle is the full screen.
struct Tqf16Header {
  uint16_t x0 = 0;
  uint16_t y0 = 0;
  uint16_t x1 = kByteColumns;
  uint16_t y1 = kScreenLines;
  uint16_t fifthWord = 0;
  std::array<uint8_t, kTqf16PaletteLength> palette{};  // file order: blue, red, green
};

// A header and the four full-screen planes; only the rectangle is encoded.
// Plane k holds bit k of each pixel's colour; bit 7 of a byte is its leftmost pixel.
struct Tqf16Picture {
  Tqf16Header header;
  std::array<std::vector<uint8_t>, 4> planes{std::vector<uint8_t>(kPlaneBytes),
                                             std::vector<uint8_t>(kPlaneBytes),
                                             std::vector<uint8_t>(kPlaneBytes),
                                             std::vector<uint8_t>(kPlaneBytes)};
};

// Stores a palette entry in file order (blue, red, green); levels 0-15.
void setPaletteColour(Tqf16Header& header, int colour, uint8_t red, uint8_t green, uint8_t blue);

// Pixel access by screen position; colours 0-15. Positions off the screen are ignored / read 0.
void setPixel(Tqf16Picture& picture, int x, int y, uint8_t colour);
uint8_t pixelAt(const Tqf16Picture& picture, int x, int y);

// 640 x 400 colour indexes, top line first, one byte per pixel (low four bits used).
// setPlanesFromIndexes returns false, changing nothing, when the span is not 256000 bytes.
bool setPlanesFromIndexes(Tqf16Picture& picture, std::span<const uint8_t> indexes);
std::vector<uint8_t> indexesFromPlanes(const Tqf16Picture& picture);

// How often each code went into a stream: code[0..7] for 0x00-0x07, literal for 0x08-0xFF.
struct Tqf16CodeCounts {
  std::array<std::size_t, 8> code{};
  std::size_t literal = 0;
};

enum class InvertMaskPlacement {
  beforeCopy,         // 0x06 directly in front of the copy that uses it
  afterPreviousCopy,  // 0x06 right after the previous plane copy (or at the stream start),
                      // so the mask is carried across codes and byte columns
};

struct Tqf16EncodeOptions {
  bool useCopyLeft = true;       // 0x00
  bool useRuns = true;           // 0x01
  bool usePairs = true;          // 0x02
  bool usePlaneCopies = true;    // 0x03-0x05
  bool useInvertedCopies = true; // 0x06 + 0x03-0x05
  bool escapeEveryLiteral = false;  // write 0x08-0xFF as 0x07 v too
  uint8_t maxCount = 0xFF;       // largest count byte any run may use
  InvertMaskPlacement maskPlacement = InvertMaskPlacement::beforeCopy;

  // Malformed streams for fixtures.
  // > 0: every plane column ends with a 0x01 run this many lines past its end line (max 255).
  unsigned overshootLines = 0;
  std::optional<std::size_t> truncateStreamTo;  // keep only this many code-stream bytes
  std::vector<uint8_t> trailingBytes;           // appended after the code stream
};

// Header bytes (58) for a header, whatever its rectangle.
std::vector<uint8_t> tqf16HeaderBytes(const Tqf16Header& header);

// A whole file from a header and a hand-written code stream; nothing is checked, so any
// rectangle and any stream can be put together.
std::vector<uint8_t> assembleTqf16(const Tqf16Header& header, std::span<const uint8_t> codeStream);

// The code stream alone. Empty when the rectangle is empty or leaves the screen, or a
// plane is shorter than 32000 bytes. `counts` tells the codes written before any cut.
std::vector<uint8_t> encodeTqf16Stream(const Tqf16Picture& picture,
                                       const Tqf16EncodeOptions& options = {},
                                       Tqf16CodeCounts* counts = nullptr);

// The whole file: header, palette and code stream. The compressor picks, per plane
// column, the shortest sequence of the codes the options allow. Empty when the
// rectangle is empty or leaves the screen, or a plane is shorter than 32000 bytes.
std::vector<uint8_t> encodeTqf16(const Tqf16Picture& picture, const Tqf16EncodeOptions& options = {},
                                 Tqf16CodeCounts* counts = nullptr);

// Writes codes one by one, exactly as asked, for hand-made fixtures. `count` is the count
// byte n: the code fills n + 1 lines (2 * (n + 1) for pairs). Nothing is validated.
class Tqf16CodeWriter {
 public:
  Tqf16CodeWriter& copyLeft(uint8_t count);                      // 00 n
  Tqf16CodeWriter& run(uint8_t count, uint8_t value);            // 01 n v
  Tqf16CodeWriter& pairs(uint8_t count, uint8_t a, uint8_t b);   // 02 n a b
  Tqf16CodeWriter& copyPlane(unsigned plane, uint8_t count);     // 03/04/05 n; plane 0-2 (3+ as 2)
  Tqf16CodeWriter& invertNext();                                 // 06
  Tqf16CodeWriter& escaped(uint8_t value);                       // 07 v
  Tqf16CodeWriter& literal(uint8_t value);  // one line: the byte itself, or 07 v below 0x08
  Tqf16CodeWriter& raw(std::initializer_list<uint8_t> bytes);    // verbatim
  Tqf16CodeWriter& raw(std::span<const uint8_t> bytes);

  const std::vector<uint8_t>& stream() const { return stream_; }
  std::size_t size() const { return stream_.size(); }

 private:
  std::vector<uint8_t> stream_;
};

}  // namespace pell::testsupport

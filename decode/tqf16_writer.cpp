// The shortest code sequence of a plane column, found exactly: cost[j] is the fewest bytes
// that fill the column's first j lines, and the codes that end at line j start at line i for a
// range of i that only moves forward as j grows (a fill needs equal bytes from i to j - 1, a
// copy bytes that match its source, pairs a period of 2, and no run is longer than its limit).
// So each kind of code keeps a sliding-window minimum of cost[i] over its range, and the whole
// search is linear in the lines.
//
// Copies read what the decoder's block holds at the moment they run. The writer keeps a mirror
// of that block, filled plane column by plane column as the decoder will fill it, and reads
// every copy source from the mirror at the decoder's own offsets: the byte just before the
// target for 0x00 (on byte column 0, the line above's last byte, not yet decoded, or on line 0
// the byte before the plane), the same place in plane 0-2 for 0x03-0x05 (still zero in the
// plane being coded and the later ones).
#include "pell/decode/tqf16_writer.h"

#include <cstring>

namespace pell {

namespace {

constexpr uint32_t kLongestRun = 256;      // a count byte n fills n + 1 lines
constexpr uint32_t kLongestPairRun = 512;  // pairs fill 2(n + 1)
constexpr uint8_t kFirstLiteral = 0x08;
constexpr uint8_t kCodeCopyLeft = 0x00;
constexpr uint8_t kCodeFill = 0x01;
constexpr uint8_t kCodePairs = 0x02;
constexpr uint8_t kCodeCopyPlane0 = 0x03;
constexpr uint8_t kCodeInvertNext = 0x06;
constexpr uint8_t kCodeEscape = 0x07;
constexpr uint32_t kMaxCopySources = 7;  // from the left, and planes 0-2 plain and inverted

// Line starts ordered by rising cost: the minimum of cost[] over a window whose both ends
// only move forward. Each start goes in once per clear, so the array never overflows.
class StartQueue {
 public:
  void clear() { head_ = tail_ = 0; }
  bool empty() const { return head_ == tail_; }
  uint16_t best() const { return starts_[head_]; }

  void push(uint16_t start, const uint32_t* cost) {
    // A later start with no higher cost stays usable longer: the earlier one can go.
    while (tail_ > head_ && cost[starts_[tail_ - 1]] >= cost[start]) --tail_;
    starts_[tail_++] = start;
  }
  void dropBefore(uint32_t first) {
    while (head_ < tail_ && starts_[head_] < first) ++head_;
  }

 private:
  uint16_t starts_[kScreenLines + 1];
  uint16_t head_ = 0, tail_ = 0;
};

enum class StepKind : uint8_t { kLiteral, kFill, kPairs, kCopy };

struct Step {
  uint16_t start;  // the line the code starts at; it ends just before the step's own line
  StepKind kind;
  uint8_t copy;  // which copy source
};

// A copy code and what it would put on each line of the column.
struct CopySource {
  uint8_t code;        // 0x00, or 0x03-0x05
  uint8_t mask;        // 0xFF with the invert prefix
  uint8_t codeLength;  // bytes, the prefix included
  uint8_t lines[kScreenLines];
};

class PlaneColumnCoder {
 public:
  // Gathers the column's bytes and what each copy would read, from the mirror, at the
  // decoder's offsets. `at` is the mirror offset of the column's first line.
  void gather(const uint8_t* planes, const uint8_t* mirror, uint32_t at, uint32_t plane,
              uint32_t lines) {
    lines_ = lines;
    copyCount_ = 0;
    CopySource& left = copies_[copyCount_++];
    setCopy(left, kCodeCopyLeft, 0x00);
    // Planes after the one being coded hold the same untouched zeros as this one: no copy
    // from them can do what the copy from this plane cannot.
    uint32_t lastPlane = plane < 2 ? plane : 2;
    for (uint32_t k = 0; k <= lastPlane; ++k) {
      auto code = static_cast<uint8_t>(kCodeCopyPlane0 + k);
      setCopy(copies_[copyCount_++], code, 0x00);
      setCopy(copies_[copyCount_++], code, 0xFF);
    }
    for (uint32_t y = 0; y < lines; ++y) {
      std::size_t offset = at + std::size_t{y} * kByteColumns;
      target_[y] = planes[offset];
      left.lines[y] = mirror[offset - 1];
      for (uint32_t c = 1; c < copyCount_; ++c) {
        std::size_t source = offset + (copies_[c].code - kCodeCopyPlane0) * std::size_t{kDecodedPlaneStride} -
                             plane * std::size_t{kDecodedPlaneStride};
        copies_[c].lines[y] = static_cast<uint8_t>(mirror[source] ^ copies_[c].mask);
      }
    }
  }

  static void setCopy(CopySource& copy, uint8_t code, uint8_t mask) {
    copy.code = code;
    copy.mask = mask;
    copy.codeLength = mask != 0 ? 3 : 2;
  }

  // Settles cost_[j] and step_[j] for every line j, first to last.
  void search() {
    fills_.clear();
    pairs_[0].clear();
    pairs_[1].clear();
    for (uint32_t c = 0; c < copyCount_; ++c) copyStarts_[c].clear();
    cost_[0] = 0;
    for (uint32_t j = 1; j <= lines_; ++j) settleLine(j);
  }

  // Writes the codes of the shortest sequence at `out`; returns the end of what it wrote.
  uint8_t* emit(uint8_t* out) const {
    uint16_t ends[kScreenLines];
    uint32_t count = 0;
    for (uint32_t j = lines_; j > 0; j = step_[j].start) ends[count++] = static_cast<uint16_t>(j);
    while (count > 0) out = emitStep(out, ends[--count]);
    return out;
  }

  uint32_t cost() const { return cost_[lines_]; }
  const uint8_t* target() const { return target_; }

 private:
  void consider(uint32_t& best, Step& chosen, uint32_t cost, Step step) const {
    if (cost < best) {
      best = cost;
      chosen = step;
    }
  }

  void settleLine(uint32_t j) {
    const uint32_t y = j - 1;
    const uint8_t value = target_[y];
    uint32_t best = cost_[y] + (value >= kFirstLiteral ? 1 : 2);
    Step chosen{static_cast<uint16_t>(y), StepKind::kLiteral, 0};

    if (y > 0 && value != target_[y - 1]) fills_.clear();
    fills_.push(static_cast<uint16_t>(y), cost_);
    fills_.dropBefore(j > kLongestRun ? j - kLongestRun : 0);
    consider(best, chosen, 3 + cost_[fills_.best()], {fills_.best(), StepKind::kFill, 0});

    // Pairs from i reach j when j - i is even and every line from i + 2 on repeats the one two
    // above it; a line that does not ends every pair run that would pass it.
    if (y >= 2 && value != target_[y - 2]) {
      pairs_[0].clear();
      pairs_[1].clear();
    }
    if (j >= 2) {
      StartQueue& pairs = pairs_[j & 1];
      pairs.push(static_cast<uint16_t>(j - 2), cost_);
      pairs.dropBefore(j > kLongestPairRun ? j - kLongestPairRun : 0);
      consider(best, chosen, 4 + cost_[pairs.best()], {pairs.best(), StepKind::kPairs, 0});
    }

    for (uint32_t c = 0; c < copyCount_; ++c) {
      StartQueue& starts = copyStarts_[c];
      if (copies_[c].lines[y] != value) {
        starts.clear();
        continue;
      }
      starts.push(static_cast<uint16_t>(y), cost_);
      starts.dropBefore(j > kLongestRun ? j - kLongestRun : 0);
      consider(best, chosen, copies_[c].codeLength + cost_[starts.best()],
               {starts.best(), StepKind::kCopy, static_cast<uint8_t>(c)});
    }
    cost_[j] = best;
    step_[j] = chosen;
  }

  uint8_t* emitStep(uint8_t* out, uint32_t end) const {
    const Step& step = step_[end];
    const uint32_t lines = end - step.start;
    const uint8_t value = target_[step.start];
    switch (step.kind) {
      case StepKind::kLiteral:
        if (value < kFirstLiteral) *out++ = kCodeEscape;
        *out++ = value;
        break;
      case StepKind::kFill:
        *out++ = kCodeFill;
        *out++ = static_cast<uint8_t>(lines - 1);
        *out++ = value;
        break;
      case StepKind::kPairs:
        *out++ = kCodePairs;
        *out++ = static_cast<uint8_t>(lines / 2 - 1);
        *out++ = value;
        *out++ = target_[step.start + 1];
        break;
      case StepKind::kCopy: {
        const CopySource& copy = copies_[step.copy];
        if (copy.mask != 0) *out++ = kCodeInvertNext;
        *out++ = copy.code;
        *out++ = static_cast<uint8_t>(lines - 1);
        break;
      }
    }
    return out;
  }

  uint32_t lines_ = 0;
  uint8_t target_[kScreenLines];
  CopySource copies_[kMaxCopySources];
  uint32_t copyCount_ = 0;
  StartQueue fills_;
  StartQueue pairs_[2];  // by the parity of the start
  StartQueue copyStarts_[kMaxCopySources];
  uint32_t cost_[kScreenLines + 1];
  Step step_[kScreenLines + 1];
};

bool rectFitsTheScreen(const Tqf16Rect& rect) {
  return rect.x0 < rect.x1 && rect.x1 <= kByteColumns && rect.y0 < rect.y1 && rect.y1 <= kScreenLines;
}

void putHeader(uint8_t* file, const DecodedPlanes* planes, const Tqf16Rect& rect) {
  putU16le(file + 0, static_cast<uint16_t>(rect.x0));
  putU16le(file + 2, static_cast<uint16_t>(rect.y0));
  putU16le(file + 4, static_cast<uint16_t>(rect.x1));
  putU16le(file + 6, static_cast<uint16_t>(rect.y1));
  putU16le(file + 8, 0);
  // The block holds green, red, blue; the file blue, red, green.
  for (int i = 0; i < 16; ++i) {
    file[10 + 3 * i + 0] = planes[3 * i + 2];
    file[10 + 3 * i + 1] = planes[3 * i + 1];
    file[10 + 3 * i + 2] = planes[3 * i + 0];
  }
}

// Codes every plane column in the decoder's order; returns the end of the stream.
uint8_t* writeCodeStream(const DecodedPlanes* planes, const Tqf16Rect& rect, uint8_t* mirror,
                         uint8_t* out) {
  PlaneColumnCoder coder;
  const uint32_t lines = rect.y1 - rect.y0;
  for (uint32_t column = rect.x0; column < rect.x1; ++column) {
    for (uint32_t plane = 0; plane < 4; ++plane) {
      const uint32_t at = kPlanePaletteLength + plane * kDecodedPlaneStride + rect.y0 * kByteColumns + column;
      coder.gather(planes, mirror, at, plane, lines);
      coder.search();
      out = coder.emit(out);
      for (uint32_t y = 0; y < lines; ++y) mirror[at + y * kByteColumns] = coder.target()[y];
    }
  }
  return out;
}

}  // namespace

uint32_t tqf16WorstCaseLength(const Tqf16Rect& rect) {
  if (!rectFitsTheScreen(rect)) return kTqf16HeaderLength;
  return kTqf16HeaderLength + 2 * 4 * (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
}

uint8_t* writeTqf16Planes(const DecodedPlanes* planes, const Tqf16Rect& rect, uint32_t* byteCount) {
  *byteCount = 0;
  if (planes == nullptr || !rectFitsTheScreen(rect)) return nullptr;
  auto* mirror = static_cast<uint8_t*>(allocateBlock(kDecodedPlanesLength));
  if (mirror == nullptr) return nullptr;
  auto* file = static_cast<uint8_t*>(allocateBlock(tqf16WorstCaseLength(rect)));
  if (file == nullptr) {
    freeBlock(mirror);
    return nullptr;
  }
  std::memcpy(mirror, planes, kPlanePaletteLength);
  putHeader(file, planes, rect);
  uint8_t* end = writeCodeStream(planes, rect, mirror, file + kTqf16HeaderLength);
  freeBlock(mirror);
  *byteCount = static_cast<uint32_t>(end - file);
  return file;
}

int paletteLevelOf(uint8_t value) {
  if (value % 16 == 0) return value / 16;
  if (value % 17 == 0) return value / 17;
  return -1;
}

namespace {

// The picture's palette as levels in the block's order (green, red, blue); false when an
// entry is off the levels.
bool putPaletteLevels(const ImageHeader* header, uint8_t* block) {
  for (int i = 0; i < 16; ++i) {
    PaletteEntry entry = header->paletteEntry(i);
    int red = paletteLevelOf(entry.red), green = paletteLevelOf(entry.green), blue = paletteLevelOf(entry.blue);
    if (red < 0 || green < 0 || blue < 0) return false;
    block[3 * i + 0] = static_cast<uint8_t>(green);
    block[3 * i + 1] = static_cast<uint8_t>(red);
    block[3 * i + 2] = static_cast<uint8_t>(blue);
  }
  return true;
}

// Splits the 4-bit rows (bottom-up) into the block's planes at the rectangle.
void splitIntoPlanes(const PixelBuffer* pixels, const ImageHeader* header, const Tqf16Rect& rect,
                     uint8_t* block) {
  const uint32_t stride = rowStride(*header);
  const uint32_t height = rect.y1 - rect.y0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + std::size_t{height - 1 - y} * stride;
    for (uint32_t column = rect.x0; column < rect.x1; ++column) {
      const uint8_t* quad = row + 4 * (column - rect.x0);  // eight pixels in four bytes
      uint8_t bits[4] = {0, 0, 0, 0};
      for (uint32_t p = 0; p < 8; ++p) {
        uint8_t colour = (p & 1) ? quad[p / 2] & 0x0F : quad[p / 2] >> 4;
        for (uint32_t k = 0; k < 4; ++k) bits[k] |= static_cast<uint8_t>(((colour >> k) & 1) << (7 - p));
      }
      const std::size_t at = std::size_t{rect.y0 + y} * kByteColumns + column;
      for (uint32_t k = 0; k < 4; ++k) block[kPlanePaletteLength + k * kDecodedPlaneStride + at] = bits[k];
    }
  }
}

}  // namespace

uint8_t* writeTqf16Picture(const PixelBuffer* pixels, const ImageHeader* header, uint32_t column,
                           uint32_t line, uint32_t* byteCount) {
  *byteCount = 0;
  if (pixels == nullptr || header == nullptr || header->bitsPerPixel() != 4) return nullptr;
  const uint32_t width = header->width(), height = header->height();
  if (width == 0 || width % 8 != 0 || height == 0 || width / 8 > kByteColumns || height > kScreenLines)
    return nullptr;
  const Tqf16Rect rect{column, line, column + width / 8, line + height};
  if (column > kByteColumns || line > kScreenLines || !rectFitsTheScreen(rect)) return nullptr;

  auto* block = static_cast<uint8_t*>(allocateBlock(kDecodedPlanesLength));
  if (block == nullptr) return nullptr;
  uint8_t* file = nullptr;
  if (putPaletteLevels(header, block)) {
    splitIntoPlanes(pixels, header, rect, block);
    file = writeTqf16Planes(block, rect, byteCount);
  }
  freeBlock(block);
  return file;
}

}  // namespace pell

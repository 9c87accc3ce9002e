// The shortest code sequence of a plane column, found exactly: cost[j] is the fewest bytes
// that fill the column's first j lines, and a code that ends at line j may start at any line i
// of a range [lo, j) whose both ends only move forward as j grows (a fill needs equal bytes
// from i to j - 1, a copy bytes that match its source, pairs a period of 2 and an even length,
// and no run is longer than its limit). So cost[j] is a constant plus the least cost[i] over
// such a range, for each kind of code.
//
// That least cost is found in constant time: no line after i costs less than cost[i] - 2 (cut
// the best sequence for a later line at i: a fill or a copy just gets shorter, and only a pair
// run cut at an odd length needs a literal more, 2 bytes at most), so the least cost over
// [lo, j) is cost[lo] - 2, cost[lo] - 1 or cost[lo], and the last line of each cost tells
// which. The whole search is linear in the lines.
//
// Copies read what the decoder's block holds at the moment they run; the coder reads each
// copy source where the decoder will, and the exhaustive test checks it against the blocks of
// a decoder caught at the start of every plane column.
#include "pell/decode/tqf16/writer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace pell {

namespace {

constexpr uint32_t kMaxCopySources = 7;  // from the left, and planes 0-2 plain and inverted

// What the search weighs, in bytes, from the format's table.
constexpr uint32_t kLiteralCost = tqf16CodeLength(kFirstLiteral);
constexpr uint32_t kEscapedCost = tqf16CodeLength(kCodeEscape);
constexpr uint32_t kPlainCopyCost = tqf16CodeLength(kCodeCopyLeft);
constexpr uint32_t kFillCost = tqf16CodeLength(kCodeFill);
constexpr uint32_t kInvertedCopyCost = tqf16CodeLength(kCodeInvertNext) + tqf16CodeLength(kCodeCopyPlane0);
constexpr uint32_t kPairsCost = tqf16CodeLength(kCodePairs);
constexpr uint32_t kMaxCost = kEscapedCost * kScreenLines;  // every line an escaped literal
// The search rests on these lengths: runs of one cost are weighed together, and the floor of
// cost[i] - 2 counts on a cut pair run needing one literal more, of at most 2 bytes.
static_assert(tqf16CodeLength(kCodeCopyPlane0) == kPlainCopyCost && kFillCost == kInvertedCopyCost);
static_assert(kLiteralCost == 1 && kEscapedCost == 2 && kPlainCopyCost == 2 && kFillCost == 3 && kPairsCost == 4);

// Codes of one cost that fill runs are weighed together: a run of 2 bytes is a plain copy, a run
// of 3 bytes a fill or an inverted copy. Which one is settled when the code is written.
enum class StepKind : uint8_t { kLiteral, kRunOf2, kRunOf3, kPairs };

struct Step {
  uint16_t start;  // the line the code starts at; it ends just before the step's own line
  StepKind kind;
};

// A copy code and what it reads on each line of the column (before the mask).
struct CopySource {
  const uint8_t* lines;
  uint8_t mask;        // 0xFF with the invert prefix
  uint8_t code;        // 0x00, or 0x03-0x05
  uint8_t codeLength;  // bytes, the prefix included
};

// Whether the copy matches two lines in a row somewhere.
bool matchesTwoLinesInARow(const CopySource& copy, const uint8_t* target, uint32_t lines) {
  uint8_t match[kScreenLines] = {};
  for (uint32_t y = 0; y < lines; ++y) match[y] = (copy.lines[y] ^ copy.mask) == target[y];
  uint8_t found = 0;
  for (uint32_t y = 1; y < lines; ++y) found |= match[y - 1] & match[y];
  return found != 0;
}

class PlaneColumnCoder {
 public:
  // The column to code and the copies that may help it. A copy of one line costs at least the
  // 2 bytes of an escaped literal, so a copy that never matches two lines in a row is never
  // needed.
  void prepare(const uint8_t* target, uint32_t lines, const CopySource* copies, uint32_t copyCount) {
    target_ = target;
    lines_ = lines;
    copyCount_ = 0;
    for (uint32_t length : {kPlainCopyCost, kInvertedCopyCost}) {
      if (length == kInvertedCopyCost) plainCopies_ = copyCount_;
      for (uint32_t c = 0; c < copyCount; ++c)
        if (copies[c].codeLength == length && matchesTwoLinesInARow(copies[c], target, lines))
          copies_[copyCount_++] = copies[c];
    }
  }

  // Settles cost_[j] and step_[j] for every line j, first to last.
  void search() {
    ++serial_;
    fillStart_ = 0;
    pairStart_ = 0;
    for (uint32_t c = 0; c < copyCount_; ++c) copyStart_[c] = 0;
    cost_[0] = 0;
    noteCost(0);
    for (uint32_t j = 1; j <= lines_; ++j) {
      settleLine(j);
      noteCost(j);
    }
  }

  // Writes the codes of the shortest sequence at `out`; returns the end of what it wrote.
  uint8_t* emit(uint8_t* out) const {
    uint16_t ends[kScreenLines];
    uint32_t count = 0;
    for (uint32_t j = lines_; j > 0; j = step_[j].start) ends[count++] = static_cast<uint16_t>(j);
    while (count > 0) out = emitStep(out, ends[--count]);
    return out;
  }


 private:
  // The last line of each cost, tagged with the column's serial so that nothing needs
  // clearing between columns; by line parity too, for pair runs.
  void noteCost(uint32_t j) {
    const uint32_t tagged = serial_ << 16 | j;
    lastOfCost_[cost_[j] + 2] = tagged;
    lastOfCostByParity_[j & 1][cost_[j] + 2] = tagged;
  }

  // The line of least cost from `lo` to the last settled line (of lo's parity, with
  // `lastOfCost` by parity), knowing that none costs less than cost_[lo] - 2.
  uint32_t cheapestStart(uint32_t lo, const uint32_t* lastOfCost) const {
    const uint32_t floor = serial_ << 16 | lo;
    const uint32_t c = cost_[lo];
    const uint32_t twoLess = lastOfCost[c], oneLess = lastOfCost[c + 1];
    const uint32_t start = twoLess >= floor ? twoLess : oneLess >= floor ? oneLess : floor;
    return start & 0xFFFF;
  }

  // A candidate as one number: cost in the high half, so that the least wins; the step in the
  // low half (which also makes ties come out the same every time).
  static uint64_t candidate(uint32_t cost, uint32_t start, StepKind kind) {
    return uint64_t{cost} << 32 | start | uint32_t{static_cast<uint8_t>(kind)} << 16;
  }

  // Each copy may start at the first line of its current match; the codes of one cost may
  // start wherever any of them may.
  void settleLine(uint32_t j) {
    const uint32_t y = j - 1;
    const uint8_t value = target_[y];
    const uint32_t runFloor = j > kTqf16LongestRun ? j - kTqf16LongestRun : 0;
    uint64_t best = candidate(cost_[y] + (value >= kFirstLiteral ? kLiteralCost : kEscapedCost), y, StepKind::kLiteral);

    uint32_t runOf2 = j;
    for (uint32_t c = 0; c < plainCopies_; ++c) {
      copyStart_[c] = (copies_[c].lines[y] ^ copies_[c].mask) == value ? copyStart_[c] : j;
      runOf2 = std::min(runOf2, copyStart_[c]);
    }
    fillStart_ = y > 0 && value != target_[y - 1] ? y : fillStart_;
    uint32_t runOf3 = fillStart_;
    for (uint32_t c = plainCopies_; c < copyCount_; ++c) {
      copyStart_[c] = (copies_[c].lines[y] ^ copies_[c].mask) == value ? copyStart_[c] : j;
      runOf3 = std::min(runOf3, copyStart_[c]);
    }
    if (runOf2 < j) {
      const uint32_t start = cheapestStart(std::max(runOf2, runFloor), lastOfCost_);
      best = std::min(best, candidate(kPlainCopyCost + cost_[start], start, StepKind::kRunOf2));
    }
    uint32_t start = cheapestStart(std::max(runOf3, runFloor), lastOfCost_);
    best = std::min(best, candidate(kFillCost + cost_[start], start, StepKind::kRunOf3));

    // Pairs may start at i when j - i is even and every line from i + 2 on repeats the one two
    // above it: a line that does not bars every start before the line above it.
    if (j >= 2) {
      pairStart_ = y >= 2 && value != target_[y - 2] ? y - 1 : pairStart_;
      uint32_t lo = std::max(pairStart_, j > kTqf16LongestPairRun ? j - kTqf16LongestPairRun : 0);
      lo += (lo ^ j) & 1;
      start = cheapestStart(lo, lastOfCostByParity_[j & 1]);
      best = std::min(best, candidate(kPairsCost + cost_[start], start, StepKind::kPairs));
    }
    cost_[j] = static_cast<uint32_t>(best >> 32);
    step_[j] = {static_cast<uint16_t>(best), static_cast<StepKind>(best >> 16)};
  }

  // A copy of that many bytes that gives every line from `start` to `end` - 1.
  const CopySource& copyFor(uint32_t codeLength, uint32_t start, uint32_t end) const {
    uint32_t c = codeLength == kPlainCopyCost ? 0 : plainCopies_;
    const uint32_t last = (codeLength == kPlainCopyCost ? plainCopies_ : copyCount_) - 1;  // the one left
    for (; c < last; ++c) {
      uint32_t y = start;
      while (y < end && (copies_[c].lines[y] ^ copies_[c].mask) == target_[y]) ++y;
      if (y == end) break;
    }
    return copies_[c];
  }

  bool sameFrom(uint32_t start, uint32_t end) const {
    for (uint32_t y = start + 1; y < end; ++y)
      if (target_[y] != target_[start]) return false;
    return true;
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
      case StepKind::kRunOf3:
        if (sameFrom(step.start, end)) {
          *out++ = kCodeFill;
          *out++ = static_cast<uint8_t>(lines - 1);
          *out++ = value;
          break;
        }
        [[fallthrough]];
      case StepKind::kRunOf2: {
        const uint32_t length = step.kind == StepKind::kRunOf2 ? kPlainCopyCost : kInvertedCopyCost;
        const CopySource& copy = copyFor(length, step.start, end);
        if (copy.mask != 0) *out++ = kCodeInvertNext;
        *out++ = copy.code;
        *out++ = static_cast<uint8_t>(lines - 1);
        break;
      }
      case StepKind::kPairs:
        *out++ = kCodePairs;
        *out++ = static_cast<uint8_t>(lines / 2 - 1);
        *out++ = value;
        *out++ = target_[step.start + 1];
        break;
    }
    return out;
  }

  const uint8_t* target_ = nullptr;
  uint32_t lines_ = 0;
  CopySource copies_[kMaxCopySources];
  uint32_t copyCount_ = 0;
  uint32_t plainCopies_ = 0;  // copies_ holds the plain ones first
  uint32_t fillStart_ = 0, pairStart_ = 0;  // the first line each may start at, bar the limits
  uint32_t copyStart_[kMaxCopySources];
  uint32_t serial_ = 0;
  // Indexed by cost + 2, so that cost_[lo] indexes cost_[lo] - 2.
  uint32_t lastOfCost_[kMaxCost + 3] = {};
  uint32_t lastOfCostByParity_[2][kMaxCost + 3] = {};
  uint32_t cost_[kScreenLines + 1] = {};
  Step step_[kScreenLines + 1];
};

void putHeader(uint8_t* file, const DecodedPlanes* planes, const Tqf16Rect& rect) {
  putTqf16Rect(file, rect);
  putU16le(file + kTqf16FifthWordOffset, 0);
  // The block holds green, red, blue.
  for (uint32_t i = 0; i < kTqf16PaletteEntries; ++i) {
    file[tqf16PaletteByte(i, kTqf16GreenByte)] = planes[3 * i + 0];
    file[tqf16PaletteByte(i, kTqf16RedByte)] = planes[3 * i + 1];
    file[tqf16PaletteByte(i, kTqf16BlueByte)] = planes[3 * i + 2];
  }
}

// Codes the plane columns of a rectangle in the decoder's order, keeping the byte column
// being coded and the one before it, top line first.
class StreamWriter {
 public:
  StreamWriter(const DecodedPlanes* planes, const Tqf16Rect& rect) : planes_(planes), rect_(rect) {}

  // Returns the end of the stream.
  uint8_t* write(uint8_t* out) {
    const uint32_t lines = rect_.y1 - rect_.y0;
    for (uint32_t column = rect_.x0; column < rect_.x1; ++column) {
      gatherByteColumn(column);
      for (uint32_t plane = 0; plane < 4; ++plane) {
        CopySource copies[kMaxCopySources];
        uint32_t copyCount = listCopies(column, plane, copies);
        coder_.prepare(bytes_[column & 1][plane], lines, copies, copyCount);
        coder_.search();
        out = coder_.emit(out);
      }
    }
    return out;
  }

 private:
  void gatherByteColumn(uint32_t column) {
    for (uint32_t plane = 0; plane < 4; ++plane) {
      const uint8_t* top = planes_ + kPlanePaletteLength + plane * kDecodedPlaneStride + rect_.y0 * kByteColumns + column;
      uint8_t* lines = bytes_[column & 1][plane];
      for (uint32_t y = 0; y < rect_.y1 - rect_.y0; ++y) lines[y] = top[y * kByteColumns];
    }
  }

  // What each copy reads when the decoder runs it.
  uint32_t listCopies(uint32_t column, uint32_t plane, CopySource* copies) {
    uint32_t count = 0;
    // 0x00 reads the byte just before the target: the byte column to the left, complete by
    // then, or nothing of the picture at its first byte column. There, at byte column 0, it is
    // the line above's last byte, not decoded yet; on line 0 the byte before the plane: the
    // palette's last byte for plane 0, the unused end of the plane before for the others.
    const uint8_t* left = zeros_;
    if (column > rect_.x0) {
      left = bytes_[(column - 1) & 1][plane];
    } else if (column == 0 && rect_.y0 == 0 && plane == 0) {
      firstLineEdge_[0] = planes_[kPlanePaletteLength - 1];
      left = firstLineEdge_;
    }
    copies[count++] = {left, 0x00, kCodeCopyLeft, kPlainCopyCost};
    // 0x03-0x05 read plane 0-2 at the same place: complete below the plane being coded, still
    // zero in it and after it. Copies from the later planes would do nothing that the copy from
    // this one does not, and this one inverted gives runs of 0xFF, as a fill does as cheaply.
    for (uint32_t k = 0; k < 3 && k <= plane; ++k) {
      auto code = static_cast<uint8_t>(kCodeCopyPlane0 + k);
      if (k == plane) {
        copies[count++] = {zeros_, 0x00, code, kPlainCopyCost};
      } else {
        copies[count++] = {bytes_[column & 1][k], 0x00, code, kPlainCopyCost};
        copies[count++] = {bytes_[column & 1][k], 0xFF, code, kInvertedCopyCost};
      }
    }
    return count;
  }

  const DecodedPlanes* planes_;
  Tqf16Rect rect_;
  uint8_t bytes_[2][4][kScreenLines];  // by the byte column's parity, then plane
  uint8_t zeros_[kScreenLines] = {};
  uint8_t firstLineEdge_[kScreenLines] = {};
  PlaneColumnCoder coder_;
};

}  // namespace

uint32_t tqf16WorstCaseLength(const Tqf16Rect& rect) {
  if (!tqf16RectFits(rect)) return kTqf16HeaderLength;
  return kTqf16HeaderLength + kEscapedCost * 4 * (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
}

uint8_t* writeTqf16Planes(const DecodedPlanes* planes, const Tqf16Rect& rect, uint32_t* byteCount) {
  *byteCount = 0;
  if (planes == nullptr || !tqf16RectFits(rect)) return nullptr;
  auto* file = static_cast<uint8_t*>(allocateBlock(tqf16WorstCaseLength(rect)));
  if (file == nullptr) return nullptr;
  putHeader(file, planes, rect);
  uint8_t* end = StreamWriter(planes, rect).write(file + kTqf16HeaderLength);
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
  if (column > kByteColumns || line > kScreenLines || !tqf16RectFits(rect)) return nullptr;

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

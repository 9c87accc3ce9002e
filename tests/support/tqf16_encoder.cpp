// The compressor: one plane column at a time, the shortest code sequence by dynamic
// programming over the column's lines, against a mirror of what a decoder holds at that
// moment (so copies read exactly what the decoder will read).
#include "support/tqf16_encoder.h"

#include <algorithm>

namespace pell::testsupport {
namespace {

// The decoder's block: palette as green, red, blue, then planes 32768 bytes apart.
constexpr std::size_t kMirrorPlaneStride = kDecodedPlaneStride;
constexpr std::size_t kMirrorBytes = kDecodedPlanesLength;

enum class StepKind : uint8_t { literal, copyLeft, run, pairs, copyPlane, invertedCopy };

struct Step {
  StepKind kind;
  uint8_t plane;   // for plane copies
  uint16_t lines;  // lines filled
};

// What each line of one plane column could be copied from, and what it must become.
struct ColumnSources {
  std::vector<uint8_t> target;
  std::vector<uint8_t> left;
  std::array<std::vector<uint8_t>, 3> plane;
};

bool pictureIsEncodable(const Tqf16Picture& picture) {
  const Tqf16Header& h = picture.header;
  for (const auto& plane : picture.planes)
    if (plane.size() < kPlaneBytes) return false;
  return tqf16RectFits({h.x0, h.y0, h.x1, h.y1});
}

// m[i]: how many lines from i on equal the source XOR mask.
std::vector<uint16_t> matchLengths(const std::vector<uint8_t>& target, const std::vector<uint8_t>& source,
                                   std::size_t length, uint8_t mask) {
  std::vector<uint16_t> m(length + 1, 0);
  for (std::size_t i = length; i-- > 0;)
    m[i] = target[i] == (source[i] ^ mask) ? static_cast<uint16_t>(m[i + 1] + 1) : 0;
  return m;
}

// equal[i]: lines from i on holding target[i]; period[i]: lines from i on that repeat with
// period 2 (how far an a, b, a, b... run can reach).
void runLengths(const std::vector<uint8_t>& t, std::size_t length, std::vector<uint16_t>& equal,
                std::vector<uint16_t>& period) {
  equal.assign(length + 1, 0);
  period.assign(length + 1, 0);
  for (std::size_t i = length; i-- > 0;) {
    equal[i] = i + 1 < length && t[i + 1] == t[i] ? static_cast<uint16_t>(equal[i + 1] + 1) : 1;
    period[i] = i + 2 < length && t[i + 2] == t[i] ? static_cast<uint16_t>(period[i + 1] + 1)
                                                   : static_cast<uint16_t>(std::min<std::size_t>(2, length - i));
  }
}

class ColumnPlanner {
 public:
  ColumnPlanner(const ColumnSources& s, std::size_t length, const Tqf16EncodeOptions& o)
      : s_(s), length_(length), options_(o), cost_(length + 1, 0), choice_(length) {}

  std::vector<Step> plan() {
    computeMatches();
    for (std::size_t i = length_; i-- > 0;) chooseAt(i);
    std::vector<Step> steps;
    for (std::size_t i = 0; i < length_; i += choice_[i].lines) steps.push_back(choice_[i]);
    return steps;
  }

 private:
  void computeMatches() {
    runLengths(s_.target, length_, equal_, period_);
    left_ = matchLengths(s_.target, s_.left, length_, 0x00);
    for (int q = 0; q < 3; ++q) {
      plain_[q] = matchLengths(s_.target, s_.plane[q], length_, 0x00);
      inverted_[q] = matchLengths(s_.target, s_.plane[q], length_, 0xFF);
    }
  }

  // Runs may stop at any line they reach, so every length up to the cap is weighed;
  // longest first, so that ties keep the longer run.
  void consider(std::size_t i, Step step, uint8_t code, std::size_t reach, unsigned prefixBytes = 0) {
    const unsigned codeBytes = prefixBytes + tqf16CodeLength(code);
    const unsigned stride = tqf16CodeLines(code, 0);
    const std::size_t cap = tqf16CodeLines(code, options_.maxCount);
    reach = std::min(reach, cap) / stride * stride;
    for (std::size_t lines = reach; lines >= stride; lines -= stride) {
      const std::size_t c = codeBytes + cost_[i + lines];
      if (c < cost_[i]) {
        cost_[i] = c;
        step.lines = static_cast<uint16_t>(lines);
        choice_[i] = step;
      }
    }
  }

  void chooseAt(std::size_t i) {
    const bool escape = s_.target[i] < kFirstLiteral || options_.escapeEveryLiteral;
    cost_[i] = tqf16CodeLength(escape ? kCodeEscape : kFirstLiteral) + cost_[i + 1];
    choice_[i] = Step{StepKind::literal, 0, 1};
    if (options_.useCopyLeft) consider(i, {StepKind::copyLeft, 0, 0}, kCodeCopyLeft, left_[i]);
    if (options_.useRuns) consider(i, {StepKind::run, 0, 0}, kCodeFill, equal_[i]);
    if (options_.usePairs) consider(i, {StepKind::pairs, 0, 0}, kCodePairs, period_[i]);
    for (uint8_t q = 0; q < 3; ++q) {
      const auto code = static_cast<uint8_t>(kCodeCopyPlane0 + q);
      if (options_.usePlaneCopies) consider(i, {StepKind::copyPlane, q, 0}, code, plain_[q][i]);
      if (options_.usePlaneCopies && options_.useInvertedCopies)
        consider(i, {StepKind::invertedCopy, q, 0}, code, inverted_[q][i], tqf16CodeLength(kCodeInvertNext));
    }
  }

  const ColumnSources& s_;
  std::size_t length_;
  const Tqf16EncodeOptions& options_;
  std::vector<std::size_t> cost_;  // cost_[i]: fewest bytes for lines i..end
  std::vector<Step> choice_;
  std::vector<uint16_t> equal_, period_, left_;
  std::array<std::vector<uint16_t>, 3> plain_, inverted_;
};

class StreamEncoder {
 public:
  StreamEncoder(const Tqf16Picture& picture, const Tqf16EncodeOptions& options, Tqf16CodeCounts& counts)
      : picture_(picture), header_(picture.header), options_(options), counts_(counts), mirror_(kMirrorBytes, 0) {
    for (uint32_t i = 0; i < kTqf16PaletteEntries; ++i) {  // the block keeps green, red, blue
      mirror_[3 * i + 0] = header_.palette[3 * i + kTqf16GreenByte];
      mirror_[3 * i + 1] = header_.palette[3 * i + kTqf16RedByte];
      mirror_[3 * i + 2] = header_.palette[3 * i + kTqf16BlueByte];
    }
  }

  std::vector<uint8_t> encode() {
    for (unsigned column = header_.x0; column < header_.x1; ++column)
      for (unsigned plane = 0; plane < 4; ++plane) encodePlaneColumn(column, plane);
    return std::move(stream_);
  }

 private:
  std::size_t mirrorOffset(unsigned plane, unsigned line, unsigned column) const {
    return kPlanePaletteLength + plane * kMirrorPlaneStride + static_cast<std::size_t>(line) * kByteColumns + column;
  }

  ColumnSources gatherSources(unsigned column, unsigned plane) const {
    ColumnSources s;
    for (unsigned line = header_.y0; line < header_.y1; ++line) {
      const std::size_t at = mirrorOffset(plane, line, column);
      s.target.push_back(picture_.planes[plane][static_cast<std::size_t>(line) * kByteColumns + column]);
      // The byte just before the target: on byte column 0 that is the end of the line
      // above, and on line 0 of plane 0 the last palette byte.
      s.left.push_back(mirror_[at - 1]);
      for (unsigned q = 0; q < 3; ++q) s.plane[q].push_back(mirror_[mirrorOffset(q, line, column)]);
    }
    return s;
  }

  // The column's last equal bytes, which become one run past the end line when asked.
  std::size_t overshootRunLength(const std::vector<uint8_t>& target) const {
    if (options_.overshootLines == 0) return 0;
    const std::size_t over = std::min(options_.overshootLines, 255u);
    std::size_t run = 0;
    while (run < target.size() && run + over < 256 && target[target.size() - 1 - run] == target.back()) ++run;
    return run;
  }

  void encodePlaneColumn(unsigned column, unsigned plane) {
    const ColumnSources s = gatherSources(column, plane);
    const std::size_t overshootRun = overshootRunLength(s.target);
    std::size_t line = 0;
    for (const Step& step : ColumnPlanner(s, s.target.size() - overshootRun, options_).plan()) {
      emit(step, s.target, line);
      line += step.lines;
    }
    if (overshootRun > 0) {
      const std::size_t lines = overshootRun + std::min(options_.overshootLines, 255u);
      putCode({kCodeFill, static_cast<uint8_t>(lines - 1), s.target.back()});
    }
    line = 0;
    for (const uint8_t value : s.target) mirror_[mirrorOffset(plane, header_.y0 + line++, column)] = value;
  }

  void emit(const Step& step, const std::vector<uint8_t>& target, std::size_t line) {
    const std::size_t runs = step.kind == StepKind::pairs ? step.lines / 2 : step.lines;
    const uint8_t count = static_cast<uint8_t>(runs - 1);
    const uint8_t value = target[line];
    switch (step.kind) {
      case StepKind::literal:
        if (value < kFirstLiteral || options_.escapeEveryLiteral)
          putCode({kCodeEscape, value});
        else
          putCode({value});
        break;
      case StepKind::copyLeft: putCode({kCodeCopyLeft, count}); break;
      case StepKind::run: putCode({kCodeFill, count, value}); break;
      case StepKind::pairs: putCode({kCodePairs, count, value, target[line + 1]}); break;
      case StepKind::invertedCopy: putInvertMask(); [[fallthrough]];
      case StepKind::copyPlane:
        putCode({static_cast<uint8_t>(kCodeCopyPlane0 + step.plane), count});
        maskInsertAt_ = stream_.size();
        break;
    }
  }

  // Anywhere after the previous plane copy the mask reaches the same copy: no other
  // code looks at it, and column ends do not clear it.
  void putInvertMask() {
    if (options_.maskPlacement == InvertMaskPlacement::afterPreviousCopy)
      stream_.insert(stream_.begin() + static_cast<std::ptrdiff_t>(maskInsertAt_), kCodeInvertNext);
    else
      stream_.push_back(kCodeInvertNext);
    ++counts_.code[kCodeInvertNext];
  }

  void putCode(std::initializer_list<uint8_t> bytes) {
    const uint8_t first = *bytes.begin();
    if (first < kFirstLiteral)
      ++counts_.code[first];
    else
      ++counts_.literal;
    stream_.insert(stream_.end(), bytes.begin(), bytes.end());
  }

  const Tqf16Picture& picture_;
  const Tqf16Header& header_;
  const Tqf16EncodeOptions& options_;
  Tqf16CodeCounts& counts_;
  std::vector<uint8_t> mirror_;
  std::vector<uint8_t> stream_;
  std::size_t maskInsertAt_ = 0;  // stream position just after the last plane copy
};

}  // namespace

std::vector<uint8_t> encodeTqf16Stream(const Tqf16Picture& picture, const Tqf16EncodeOptions& options,
                                       Tqf16CodeCounts* counts) {
  Tqf16CodeCounts local;
  Tqf16CodeCounts& tally = counts ? *counts : local;
  tally = {};
  if (!pictureIsEncodable(picture)) return {};
  std::vector<uint8_t> stream = StreamEncoder(picture, options, tally).encode();
  if (options.truncateStreamTo && *options.truncateStreamTo < stream.size()) stream.resize(*options.truncateStreamTo);
  stream.insert(stream.end(), options.trailingBytes.begin(), options.trailingBytes.end());
  return stream;
}

std::vector<uint8_t> encodeTqf16(const Tqf16Picture& picture, const Tqf16EncodeOptions& options,
                                 Tqf16CodeCounts* counts) {
  if (!pictureIsEncodable(picture)) return {};
  const std::vector<uint8_t> stream = encodeTqf16Stream(picture, options, counts);
  return assembleTqf16(picture.header, stream);
}

}  // namespace pell::testsupport

// The first guess of a palette: a histogram of the picture's colours, one cell per level
// colour (the colours that round to it), cut into boxes of similar colours, the box that
// spreads most cut first. Inside the colours room only.
#pragma once
#include <cstdint>

#include "pell/toolkit/colours/levels.h"
#include "pell/toolkit/colours/rgb_image.h"

namespace pell::colours {

constexpr uint32_t kBins = 16 * 16 * 16;  // a cell for each level colour

// An occupied cell of the histogram: the exact mean of its pixels, how many there are, and
// the level colour they round to (red << 8 | green << 4 | blue, in levels).
struct Bin {
  double mean[3];
  double weight;
  uint32_t level;
};

inline LevelColour levelColourOf(uint32_t level) {
  return {static_cast<uint8_t>(level >> 8), static_cast<uint8_t>(level >> 4 & 15), static_cast<uint8_t>(level & 15)};
}

// A box of bins (a range of the bin array) and how far its colours spread.
struct Box {
  uint32_t begin, end;
  double error;  // weighted squared distance to its mean
  int channel;   // the channel it spreads most along
};

// The occupied cells of the histogram into `bins` (room for kBins), with the levels of that
// scale; their count, 0 when none or when no memory was had.
uint32_t collectBins(const RgbImage& image, bool fullRange, Bin* bins);

// Where a box splits along its widest channel: at the weighted median, or where its two halves
// hold the least squared error. Each is the better start on some pictures.
enum class BoxSplit : uint8_t { kAtMedian, kLeastError };

// Median cut: the box with the largest error splits by `rule` along its widest channel, until
// there are `wanted` boxes or none can split. Sorts ranges of `bins`; returns the number of
// boxes.
uint32_t medianCut(Bin* bins, uint32_t binCount, uint32_t wanted, BoxSplit rule, Box* boxes);

}  // namespace pell::colours

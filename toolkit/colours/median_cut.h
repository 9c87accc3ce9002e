// The first guess of a palette: a histogram of the picture's colours cut into boxes of
// similar colours, the box that spreads most cut first. Inside the colours room only.
#pragma once
#include <cstdint>

#include "pell/toolkit/colours/rgb_image.h"

namespace pell::colours {

constexpr uint32_t kBinBits = 4;  // per channel, for the colour histogram
constexpr uint32_t kBins = 1u << (3 * kBinBits);

// An occupied cell of the histogram: the exact mean of its pixels and how many there are.
struct Bin {
  double mean[3];
  double weight;
};

// A box of bins (a range of the bin array) and how far its colours spread.
struct Box {
  uint32_t begin, end;
  double error;  // weighted squared distance to its mean
  int channel;   // the channel it spreads most along
};

// The occupied bins of the histogram into `bins` (room for kBins); their count, 0 when none
// or when no memory was had.
uint32_t collectBins(const RgbImage& image, Bin* bins);

// Median cut: the box with the largest error splits at the weighted median of its widest
// channel, until there are `wanted` boxes or none can split. Sorts ranges of `bins`; returns
// the number of boxes.
uint32_t medianCut(Bin* bins, uint32_t binCount, uint32_t wanted, Box* boxes);

}  // namespace pell::colours

/*
 * Chooses the palette by k-means over histogram bins instead of pixels, so a round costs the same
 * however large the picture is. Median cut gives the starting boxes, their means become the
 * centres, and the centres are refined first as free colours and then on the levels. The last step
 * turns them into levels and sorts them. The centres array is the shared state that each step
 * changes in place, so the order of the steps matters.
 */
#include "pell/toolkit/colours/palette_choice.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

#include "pell/toolkit/colours/median_cut.h"

namespace pell {

namespace {

using colours::Bin;
using colours::Box;
using colours::kBins;

// Upper limits only: either series of rounds ends earlier once no centre moves.
constexpr int kKMeansRounds = 12;
constexpr int kLatticeRounds = 8;

using BinsOwner = std::unique_ptr<Bin, FreeBlockOf<struct BinsTag>>;
using Centres = double[16][3];

struct Cluster {
  double sum[3] = {0, 0, 0};
  double weight = 0;
};

// Of equally near centres the first wins, so when two centres coincide the later one gets no bins.
uint32_t nearestCentre(const double* colour, const Centres& centres, uint32_t count) {
  uint32_t best = 0;
  double bestDistance = 1e30;
  for (uint32_t k = 0; k < count; ++k) {
    const double r = colour[0] - centres[k][0], g = colour[1] - centres[k][1], b = colour[2] - centres[k][2];
    const double d = r * r + g * g + b * b;
    if (d < bestDistance) bestDistance = d, best = k;
  }
  return best;
}

// On the full range 130 becomes level 8 and so 136; on the 16 scale it becomes 128. The value must
// not be negative, which holds for means of channel values.
double onLattice(double value, bool fullRange) {
  return levelValue(nearestLevel(static_cast<uint32_t>(std::lround(value)), fullRange), fullRange);
}

// One round of Lloyd's method over the bins; false when no centre moved.
bool moveCentres(const Bin* bins, uint32_t binCount, Centres& centres, uint32_t count, bool fullRange,
                 bool onLevels) {
  Cluster clusters[16];
  for (uint32_t i = 0; i < binCount; ++i) {
    // Every bin is assigned before any centre moves, so the result does not depend on the order of
    // the centres.
    Cluster& cluster = clusters[nearestCentre(bins[i].mean, centres, count)];
    cluster.weight += bins[i].weight;
    for (int c = 0; c < 3; ++c) cluster.sum[c] += bins[i].weight * bins[i].mean[c];
  }
  bool moved = false;
  for (uint32_t k = 0; k < count; ++k) {
    // An empty cluster has no mean, and dividing by its weight would make the centre NaN. Left in
    // place, it may win bins in a later round when the others have moved.
    if (clusters[k].weight == 0) continue;  // keeps its place
    for (int c = 0; c < 3; ++c) {
      double mean = clusters[k].sum[c] / clusters[k].weight;
      // On the level lattice the best place for a cluster is its mean rounded per channel.
      if (onLevels) mean = onLattice(mean, fullRange);
      // The tolerance keeps floating-point noise from counting as movement.
      if (std::fabs(mean - centres[k][c]) > 1e-9) moved = true;
      centres[k][c] = mean;
    }
  }
  return moved;
}

// The weighted mean of each box's bins.
void boxCentres(const Bin* bins, const Box* boxes, uint32_t count, Centres& centres) {
  for (uint32_t k = 0; k < count; ++k) {
    const Box& box = boxes[k];
    double weight = 0, sum[3] = {0, 0, 0};
    for (uint32_t i = box.begin; i < box.end; ++i) {
      weight += bins[i].weight;
      for (int c = 0; c < 3; ++c) sum[c] += bins[i].weight * bins[i].mean[c];
    }
    for (int c = 0; c < 3; ++c) centres[k][c] = sum[c] / weight;
  }
}

// Lloyd's rounds in free colour, then on the level lattice itself, where the colours must end
// up.
void refineCentres(const Bin* bins, uint32_t binCount, Centres& centres, uint32_t count, bool fullRange) {
  for (int round = 0; round < kKMeansRounds && moveCentres(bins, binCount, centres, count, fullRange, false); ++round) {
  }
  // Needed before the second series, because a centre whose cluster stays empty is never moved
  // there and would otherwise remain off the levels. Two centres may round to the same colour, so
  // the palette can hold duplicates.
  for (uint32_t k = 0; k < count; ++k)
    for (int c = 0; c < 3; ++c) centres[k][c] = onLattice(centres[k][c], fullRange);
  for (int round = 0; round < kLatticeRounds && moveCentres(bins, binCount, centres, count, fullRange, true); ++round) {
  }
}

// The centres as level colours, dark to light, so that the same picture gets the same order
// every time.
void paletteOfCentres(const Centres& centres, uint32_t count, bool fullRange, LevelPalette* palette) {
  *palette = {};
  palette->count = count;
  // The centres are whole level values by now, so the casts drop no fraction and nearestLevel
  // gives back the exact level.
  for (uint32_t k = 0; k < count; ++k)
    palette->colours[k] = {nearestLevel(static_cast<uint32_t>(centres[k][0]), fullRange),
                           nearestLevel(static_cast<uint32_t>(centres[k][1]), fullRange),
                           nearestLevel(static_cast<uint32_t>(centres[k][2]), fullRange)};
  std::sort(palette->colours, palette->colours + count, [](const LevelColour& a, const LevelColour& b) {
    // A rough brightness with green weighing most. Ties are settled channel by channel: levels (0,
    // 0, 2) and (1, 0, 0) both score 2, and the first goes ahead for its lower red.
    const int la = 2 * a.red + 5 * a.green + a.blue, lb = 2 * b.red + 5 * b.green + b.blue;
    return la != lb ? la < lb : std::tie(a.red, a.green, a.blue) < std::tie(b.red, b.green, b.blue);
  });
}

}  // namespace

bool choosePalette(const RgbImage& image, bool fullRange, LevelPalette* palette) {
  BinsOwner bins(static_cast<Bin*>(allocateBlock(sizeof(Bin) * kBins)));
  if (bins == nullptr) return false;
  const uint32_t binCount = colours::collectBins(image, bins.get());
  if (binCount == 0) return false;
  Box boxes[16];
  // Fewer than 16 boxes come back when the picture fills fewer bins, and the palette is then that
  // much shorter.
  const uint32_t count = colours::medianCut(bins.get(), binCount, 16, boxes);
  Centres centres;
  // Must follow the cut directly in meaning: the boxes are ranges of the bins in the order
  // medianCut left them.
  boxCentres(bins.get(), boxes, count, centres);
  refineCentres(bins.get(), binCount, centres, count, fullRange);
  paletteOfCentres(centres, count, fullRange, palette);
  return true;
}

}  // namespace pell

#include "pell/toolkit/colours/palette_choice.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

#include "pell/toolkit/colours/median_cut.h"
#include "pell/toolkit/colours/nearest_colour.h"

namespace pell {

namespace {

using colours::Bin;
using colours::Box;
using colours::kBins;
using colours::levelColourOf;

constexpr int kKMeansRounds = 12;
constexpr int kLatticeRounds = 16;
constexpr int kSearchRounds = 24;
constexpr int kPixelRounds = 4;
// How many of the worst-served cells are tried as new places for an entry.
constexpr uint32_t kPlacesTried = 24;

using Centres = double[16][3];

// How near a cell's mean lies to the palette: its nearest entry, that distance and the next
// one (what the cell would pay if its entry went elsewhere).
struct Nearness {
  double first, second;
  uint32_t index;
};

using ChoiceOwner = std::unique_ptr<uint8_t, FreeBlockOf<struct ChoiceTag>>;

double squaredDistance(const double* a, const double* b) {
  const double r = a[0] - b[0], g = a[1] - b[1], bl = a[2] - b[2];
  return r * r + g * g + bl * bl;
}

uint32_t nearestCentre(const double* colour, const Centres& centres, uint32_t count) {
  uint32_t best = 0;
  double bestDistance = 1e30;
  for (uint32_t k = 0; k < count; ++k) {
    const double d = squaredDistance(colour, centres[k]);
    if (d < bestDistance) bestDistance = d, best = k;
  }
  return best;
}

uint32_t latticePointNearest(const double* colour, bool fullRange) {
  return uint32_t{nearestLevelToMean(colour[0], fullRange)} << 8 | uint32_t{nearestLevelToMean(colour[1], fullRange)} << 4 |
         uint32_t{nearestLevelToMean(colour[2], fullRange)};
}

void valuesOfPoint(uint32_t point, bool fullRange, double* values) {
  const LevelColour c = levelColourOf(point);
  values[0] = levelValue(c.red, fullRange);
  values[1] = levelValue(c.green, fullRange);
  values[2] = levelValue(c.blue, fullRange);
}

// The free-colour start: the weighted mean of each box's cells.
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

// Lloyd's rounds in free colour, from the median cut's boxes: a good start for the lattice.
void refineFreely(const Bin* bins, uint32_t binCount, Centres& centres, uint32_t count) {
  for (int round = 0; round < kKMeansRounds; ++round) {
    double sums[16][4] = {};
    for (uint32_t i = 0; i < binCount; ++i) {
      double* sum = sums[nearestCentre(bins[i].mean, centres, count)];
      for (int c = 0; c < 3; ++c) sum[c] += bins[i].weight * bins[i].mean[c];
      sum[3] += bins[i].weight;
    }
    bool moved = false;
    for (uint32_t k = 0; k < count; ++k) {
      if (sums[k][3] == 0) continue;  // keeps its place; the lattice search re-seeds it
      for (int c = 0; c < 3; ++c) {
        const double mean = sums[k][c] / sums[k][3];
        moved = moved || std::fabs(mean - centres[k][c]) > 1e-9;
        centres[k][c] = mean;
      }
    }
    if (!moved) return;
  }
}

// Sixteen distinct points of the level lattice and how near every cell lies to them. The error
// it lowers is the picture's squared error, less what lies inside the cells (which no choice
// changes).
class LatticeSearch {
 public:
  LatticeSearch(const Bin* bins, Nearness* nearness, uint32_t binCount, bool fullRange)
      : bins_(bins), nearness_(nearness), binCount_(binCount), fullRange_(fullRange) {}

  // The free centres brought to the lattice, an entry whose point is taken re-seeded.
  void start(const Centres& centres, uint32_t count) {
    std::fill(points_, points_ + 16, kNoPoint);
    bool taken[16] = {};
    for (uint32_t k = 0; k < 16; ++k) {
      const uint32_t point = latticePointNearest(centres[k < count ? k : 0], fullRange_);
      taken[k] = holds(point, k);
      place(k, point);
    }
    measure();
    for (uint32_t k = 0; k < 16; ++k)
      if (taken[k]) moveToBestPlace(k, true);
  }

  // Lloyd's rounds on the lattice, then single moves of one entry, until neither helps.
  void improve() {
    for (int round = 0; round < kSearchRounds; ++round) {
      for (int step = 0; step < kLatticeRounds && moveToMeans(); ++step) {
      }
      bool moved = false;
      for (uint32_t k = 0; k < 16; ++k) moved = moveToBestPlace(k, false) || moved;
      if (!moved) return;
    }
  }

  uint32_t point(uint32_t k) const { return points_[k]; }
  double error() const { return error_; }

 private:
  bool holds(uint32_t point, uint32_t except) const {
    for (uint32_t k = 0; k < 16; ++k)
      if (k != except && points_[k] == point) return true;
    return false;
  }

  void place(uint32_t k, uint32_t point) {
    points_[k] = point;
    valuesOfPoint(point, fullRange_, values_[k]);
  }

  void measure() {
    error_ = 0;
    for (uint32_t i = 0; i < binCount_; ++i) {
      Nearness n{1e30, 1e30, 0};
      for (uint32_t k = 0; k < 16; ++k) {
        const double d = squaredDistance(bins_[i].mean, values_[k]);
        if (d < n.first) {
          n.second = n.first, n.first = d, n.index = k;
        } else if (d < n.second) {
          n.second = d;
        }
      }
      nearness_[i] = n;
      error_ += bins_[i].weight * n.first;
    }
  }

  // The error if entry k stood at `values` instead.
  double errorWithMove(uint32_t k, const double* values) const {
    double error = 0;
    for (uint32_t i = 0; i < binCount_; ++i) {
      const Nearness& n = nearness_[i];
      const double rest = n.index == k ? n.second : n.first;
      error += bins_[i].weight * std::min(rest, squaredDistance(bins_[i].mean, values));
    }
    return error;
  }

  // The points of the cells that cost most where they are and that no entry holds: where a
  // spare entry lowers the error most is nearly always among them.
  uint32_t worstServed(uint32_t* points) const {
    double costs[kPlacesTried];
    uint32_t found = 0;
    for (uint32_t i = 0; i < binCount_; ++i) {
      const double cost = bins_[i].weight * nearness_[i].first;
      if (cost <= 0 || (found == kPlacesTried && cost <= costs[found - 1]) || holds(bins_[i].level, 16)) continue;
      uint32_t at = found < kPlacesTried ? found++ : found - 1;
      for (; at > 0 && costs[at - 1] < cost; --at) costs[at] = costs[at - 1], points[at] = points[at - 1];
      costs[at] = cost, points[at] = bins_[i].level;
    }
    return found;
  }

  // Entry k moved to the best of its lattice neighbours and the worst-served cells, if that
  // lowers the error (or, for an entry that must move, wherever it costs least).
  bool moveToBestPlace(uint32_t k, bool mustMove) {
    uint32_t places[26 + kPlacesTried];
    uint32_t count = worstServed(places);
    const LevelColour at = levelColourOf(points_[k]);
    for (int dr = -1; dr <= 1; ++dr)
      for (int dg = -1; dg <= 1; ++dg)
        for (int db = -1; db <= 1; ++db) {
          const int r = at.red + dr, g = at.green + dg, b = at.blue + db;
          if ((dr | dg | db) == 0 || r < 0 || g < 0 || b < 0 || r > 15 || g > 15 || b > 15) continue;
          const uint32_t point = uint32_t(r) << 8 | uint32_t(g) << 4 | uint32_t(b);
          if (!holds(point, k)) places[count++] = point;
        }
    double bestError = mustMove ? 1e300 : error_ * (1 - 1e-12);
    uint32_t best = points_[k];
    for (uint32_t p = 0; p < count; ++p) {
      double values[3];
      valuesOfPoint(places[p], fullRange_, values);
      const double error = errorWithMove(k, values);
      if (error < bestError) bestError = error, best = places[p];
    }
    if (best == points_[k]) return false;
    place(k, best);
    measure();
    return true;
  }

  // One of Lloyd's rounds on the lattice: each entry to the best point for its cells, its mean
  // rounded per channel, unless another entry stands there; an entry left with no cells is
  // re-seeded. False when nothing moved.
  bool moveToMeans() {
    double sums[16][4] = {};
    for (uint32_t i = 0; i < binCount_; ++i) {
      double* sum = sums[nearness_[i].index];
      for (int c = 0; c < 3; ++c) sum[c] += bins_[i].weight * bins_[i].mean[c];
      sum[3] += bins_[i].weight;
    }
    bool moved = false;
    for (uint32_t k = 0; k < 16; ++k) {
      if (sums[k][3] == 0) continue;
      const double mean[3] = {sums[k][0] / sums[k][3], sums[k][1] / sums[k][3], sums[k][2] / sums[k][3]};
      const uint32_t point = latticePointNearest(mean, fullRange_);
      if (point == points_[k] || holds(point, k)) continue;
      place(k, point);
      moved = true;
    }
    if (moved) measure();
    for (uint32_t k = 0; k < 16; ++k)
      if (sums[k][3] == 0) moved = moveToBestPlace(k, true) || moved;
    return moved;
  }

  static constexpr uint32_t kNoPoint = 0xFFFF;

  const Bin* bins_;
  Nearness* nearness_;
  uint32_t binCount_;
  bool fullRange_;
  uint32_t points_[16] = {};
  double values_[16][3] = {};
  double error_ = 0;
};

LevelPalette paletteInOrder(const uint32_t* points) {
  LevelPalette palette;
  palette.count = 16;
  for (uint32_t k = 0; k < 16; ++k) palette.colours[k] = levelColourOf(points[k]);
  return palette;
}

// Lloyd's rounds over the pixels themselves: a cell's mean stands for all its pixels only
// where the cell lies wholly on one side of the border between two entries. Each round moves
// an entry to its pixels' mean rounded, unless another entry stands there; the points that
// gave the least error are kept.
void refineOnPixels(const RgbImage& image, bool fullRange, uint32_t* points) {
  uint64_t bestError = UINT64_MAX;
  uint32_t best[16];
  for (int round = 0; round < kPixelRounds; ++round) {
    const colours::PaletteValues values = colours::valuesOf(paletteInOrder(points), fullRange);
    colours::NearestSearch search(values);
    uint64_t sums[16][4] = {}, error = 0;
    const uint64_t pixels = uint64_t{image.width} * image.height;
    for (uint64_t i = 0; i < pixels; ++i) {
      const uint8_t* p = image.pixels + 3 * i;
      const int colour[3] = {p[0], p[1], p[2]};
      const uint8_t k = search.nearest(colour);
      for (int c = 0; c < 3; ++c) {
        const int64_t d = colour[c] - values.colours[k][c];
        error += uint64_t(d * d);
        sums[k][c] += p[c];
      }
      sums[k][3] += 1;
    }
    if (error >= bestError) break;
    bestError = error;
    std::copy(points, points + 16, best);
    bool moved = false;
    for (uint32_t k = 0; k < 16; ++k) {
      if (sums[k][3] == 0) continue;
      const double n = static_cast<double>(sums[k][3]);
      const double mean[3] = {sums[k][0] / n, sums[k][1] / n, sums[k][2] / n};
      const uint32_t point = latticePointNearest(mean, fullRange);
      if (point == points[k] || std::find(points, points + 16, point) != points + 16) continue;
      points[k] = point;
      moved = true;
    }
    if (!moved) break;
  }
  std::copy(best, best + 16, points);
}

// Sixteen distinct lattice points for the cells, from the boxes that `rule` cuts (which sorts
// the cells; their order matters to nothing else), and the cells' error with them.
double searchFrom(colours::BoxSplit rule, Bin* bins, Nearness* nearness, uint32_t binCount, bool fullRange,
                  uint32_t* points) {
  Box boxes[16];
  const uint32_t count = colours::medianCut(bins, binCount, 16, rule, boxes);
  Centres centres;
  boxCentres(bins, boxes, count, centres);
  refineFreely(bins, binCount, centres, count);
  LatticeSearch search(bins, nearness, binCount, fullRange);
  search.start(centres, count);
  search.improve();
  for (uint32_t k = 0; k < 16; ++k) points[k] = search.point(k);
  return search.error();
}

// The lattice points as a palette, dark to light, so that the same picture gets the same order
// every time.
void paletteOfPoints(const uint32_t* points, uint32_t count, LevelPalette* palette) {
  *palette = {};
  palette->count = count;
  for (uint32_t k = 0; k < count; ++k) palette->colours[k] = levelColourOf(points[k]);
  std::sort(palette->colours, palette->colours + count, [](const LevelColour& a, const LevelColour& b) {
    const int la = 2 * a.red + 5 * a.green + a.blue, lb = 2 * b.red + 5 * b.green + b.blue;
    return la != lb ? la < lb : std::tie(a.red, a.green, a.blue) < std::tie(b.red, b.green, b.blue);
  });
}

}  // namespace

bool choosePalette(const RgbImage& image, bool fullRange, LevelPalette* palette) {
  ChoiceOwner block(static_cast<uint8_t*>(allocateBlock((sizeof(Bin) + sizeof(Nearness)) * kBins)));
  if (block == nullptr) return false;
  Bin* bins = reinterpret_cast<Bin*>(block.get());
  Nearness* nearness = reinterpret_cast<Nearness*>(block.get() + sizeof(Bin) * kBins);
  const uint32_t binCount = colours::collectBins(image, fullRange, bins);
  if (binCount == 0) return false;
  uint32_t points[16];
  if (binCount <= 16) {
    // Every pixel's own rounding fits: nothing is closer.
    for (uint32_t i = 0; i < binCount; ++i) points[i] = bins[i].level;
    paletteOfPoints(points, binCount, palette);
    return true;
  }
  // Each start settles in a different place on some pictures: the closer of the two is kept.
  double bestError = 1e300;
  for (colours::BoxSplit rule : {colours::BoxSplit::kAtMedian, colours::BoxSplit::kLeastError}) {
    uint32_t found[16];
    const double error = searchFrom(rule, bins, nearness, binCount, fullRange, found);
    if (error < bestError) bestError = error, std::copy(found, found + 16, points);
  }
  refineOnPixels(image, fullRange, points);
  paletteOfPoints(points, 16, palette);
  return true;
}

}  // namespace pell

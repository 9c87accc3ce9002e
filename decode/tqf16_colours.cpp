/*
 * Reduces a picture to at most 16 colours whose channels sit on 16 evenly spaced levels, and gives
 * each pixel the index of its colour. Pixels are first unpacked to top-down RGB and can be resized
 * by area averaging. A picture that already has few enough on-level colours can be indexed without
 * loss; otherwise a palette is picked by histogram, median cut and k-means, and the pixels are
 * then mapped to it, with or without dithering. The fullRange flag selects a level step of 17 or
 * 16 and must be the same for choosing and for mapping. The functions share no state between
 * calls, and failures come back as false or as an image without pixels.
 */
#include "pell/decode/tqf16_colours.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <tuple>

namespace pell {

namespace {

constexpr uint32_t kBinBits = 4;  // per channel, for the colour histogram
// 4096 bins, which is also the number of Bin slots that the array passed to collectBins must have,
// since every bin may be occupied.
constexpr uint32_t kBins = 1u << (3 * kBinBits);
// Both round counts are upper limits: the loops in choosePalette end sooner when moveCentres
// reports that nothing moved.
constexpr int kKMeansRounds = 12;
constexpr int kLatticeRounds = 8;

// The size is worked out in 64 bits because width x height can wrap in 32: 65536 x 65536 would
// come out as 0 and pass the limit. Null for an empty rectangle, one over the limit, or when the
// allocation fails.
uint8_t* allocateRgb(uint32_t width, uint32_t height) {
  const uint64_t bytes = uint64_t{width} * height * 3;
  if (width == 0 || height == 0 || bytes > kMaxImageBytes) return nullptr;
  return static_cast<uint8_t*>(allocateBlock(static_cast<std::size_t>(bytes)));
}

int squaredDistance(const uint8_t* a, const uint8_t* b) {
  const int r = a[0] - b[0], g = a[1] - b[1], bl = a[2] - b[2];
  return r * r + g * g + bl * bl;
}

// ---- the histogram and the clusters ---------------------------------------------------

struct Bin {
  // The mean is that of the bin's own pixels, not the middle of its cell, and the weight is their
  // number. The later steps work on bins alone, so their cost does not grow with the picture.
  double mean[3];
  double weight;
};

struct Cluster {
  double sum[3] = {0, 0, 0};
  double weight = 0;
};

// The occupied bins of the histogram, each with the exact mean of its pixels.
uint32_t collectBins(const RgbImage& image, Bin* bins) {
  // Four counters per bin: pixels, then the sums of red, green and blue. Nothing here clears them,
  // so the counts depend on allocateBlock handing out zeroed memory. The 0 returned on failure
  // looks the same as an empty image, and choosePalette treats both as failure.
  auto* totals = static_cast<uint32_t*>(allocateBlock(sizeof(uint32_t) * 4 * kBins));
  if (totals == nullptr) return 0;
  const uint64_t pixels = uint64_t{image.width} * image.height;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels + 3 * i;
    constexpr uint32_t kDrop = 8 - kBinBits;
    // The top four bits of each channel, red highest: (200, 100, 50) gives 12, 6 and 3, so key 12
    // x 256 + 6 x 16 + 3 = 3171.
    const uint32_t key = (uint32_t{p[0]} >> kDrop) << (2 * kBinBits) | (uint32_t{p[1]} >> kDrop) << kBinBits | p[2] >> kDrop;
    uint32_t* t = totals + 4 * key;
    t[0] += 1;
    t[1] += p[0];
    t[2] += p[1];
    t[3] += p[2];
  }
  uint32_t count = 0;
  for (uint32_t key = 0; key < kBins; ++key) {
    const uint32_t* t = totals + 4 * key;
    if (t[0] == 0) continue;
    const double w = t[0];
    bins[count++] = {{t[1] / w, t[2] / w, t[3] / w}, w};
  }
  freeBlock(totals);
  return count;
}

// A box of bins (a range of the bin array) and how far its colours spread.
struct Box {
  uint32_t begin, end;
  double error;  // weighted squared distance to its mean
  int channel;   // the channel it spreads most along
};

// Takes the spread from running sums, as the sum of w·m² less (sum of w·m)² / W. Two bins of
// weight 1 at 0 and 10 give 100 - 10² / 2 = 50, which is 25 + 25 around the mean 5. The range must
// not be empty, or the division is 0 / 0. Spread inside a single bin is not counted.
Box measureBox(const Bin* bins, uint32_t begin, uint32_t end) {
  double weight = 0, sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
  for (uint32_t i = begin; i < end; ++i) {
    weight += bins[i].weight;
    for (int c = 0; c < 3; ++c) {
      sum[c] += bins[i].weight * bins[i].mean[c];
      squares[c] += bins[i].weight * bins[i].mean[c] * bins[i].mean[c];
    }
  }
  Box box{begin, end, 0, 0};
  // Starts below zero so that a box with no spread at all still settles on a channel.
  double widest = -1;
  for (int c = 0; c < 3; ++c) {
    const double spread = squares[c] - sum[c] * sum[c] / weight;
    box.error += spread;
    if (spread > widest) widest = spread, box.channel = c;
  }
  return box;
}

// Median cut: the box with the largest error splits at the weighted median of its widest
// channel, until there are `wanted` boxes or none can split.
uint32_t medianCut(Bin* bins, uint32_t binCount, uint32_t wanted, Box* boxes) {
  // Needs at least one bin, and room in `boxes` for `wanted` entries. The boxes always partition
  // the bin array: sorting moves bins only within the box being split, so the ranges of the others
  // stay valid.
  uint32_t count = 1;
  boxes[0] = measureBox(bins, 0, binCount);
  while (count < wanted) {
    Box* worst = nullptr;
    for (uint32_t b = 0; b < count; ++b)
      if (boxes[b].end - boxes[b].begin > 1 && (worst == nullptr || boxes[b].error > worst->error)) worst = &boxes[b];
    // A box of one bin cannot be split, and splitting one without error gains nothing, so fewer
    // than `wanted` boxes may come back.
    if (worst == nullptr || worst->error <= 0) break;
    const int c = worst->channel;
    std::sort(bins + worst->begin, bins + worst->end,
              [c](const Bin& a, const Bin& b) { return a.mean[c] < b.mean[c]; });
    double total = 0, half = 0;
    for (uint32_t i = worst->begin; i < worst->end; ++i) total += bins[i].weight;
    uint32_t split = worst->begin + 1;
    // Stopping one bin short of the end leaves both halves with at least one bin, as measureBox
    // needs. Weights 6, 1, 1 split after the first bin, since 6 >= 4; weights 1, 1, 6 never reach
    // 4 before the last bin, so the split falls just in front of it.
    for (uint32_t i = worst->begin; i + 1 < worst->end; ++i) {
      half += bins[i].weight;
      split = i + 1;
      if (half >= total / 2) break;
    }
    // Kept aside because the next statement overwrites *worst, and the old end is still needed for
    // the second half.
    const uint32_t begin = worst->begin, end = worst->end;
    *worst = measureBox(bins, begin, split);
    boxes[count++] = measureBox(bins, split, end);
  }
  return count;
}

// The comparison is strict, so of equally near centres the first wins.
uint32_t nearestCentre(const double* colour, const double (*centres)[3], uint32_t count) {
  uint32_t best = 0;
  double bestDistance = 1e30;
  for (uint32_t k = 0; k < count; ++k) {
    const double r = colour[0] - centres[k][0], g = colour[1] - centres[k][1], b = colour[2] - centres[k][2];
    const double d = r * r + g * g + b * b;
    if (d < bestDistance) bestDistance = d, best = k;
  }
  return best;
}

// One round of Lloyd's method over the bins; false when no centre moved.
bool moveCentres(const Bin* bins, uint32_t binCount, double (*centres)[3], uint32_t count, bool fullRange,
                 bool onLevels) {
  // Bounds `count` at 16. All bins are assigned against the old centres before any centre moves,
  // so the order of the bins does not affect who gets them.
  Cluster clusters[16];
  for (uint32_t i = 0; i < binCount; ++i) {
    Cluster& cluster = clusters[nearestCentre(bins[i].mean, centres, count)];
    cluster.weight += bins[i].weight;
    for (int c = 0; c < 3; ++c) cluster.sum[c] += bins[i].weight * bins[i].mean[c];
  }
  bool moved = false;
  for (uint32_t k = 0; k < count; ++k) {
    // A centre can be left without bins, for instance when it sits on the same level colour as an
    // earlier one, which wins every tie. Skipping it avoids a division by zero.
    if (clusters[k].weight == 0) continue;  // keeps its place
    for (int c = 0; c < 3; ++c) {
      double mean = clusters[k].sum[c] / clusters[k].weight;
      // On the level lattice the best place for a cluster is its mean rounded per channel.
      if (onLevels) mean = levelValue(nearestLevel(static_cast<uint32_t>(std::lround(mean)), fullRange), fullRange);
      // Compares with a small tolerance so that rounding noise in the unrounded rounds does not
      // count as movement.
      if (std::fabs(mean - centres[k][c]) > 1e-9) moved = true;
      centres[k][c] = mean;
    }
  }
  return moved;
}

// ---- mapping --------------------------------------------------------------------------

struct PaletteValues {
  uint8_t colours[16][3];
  // The same, one array per channel, with unused entries repeating entry 0 so that every
  // search looks at 16 (and the loop can run on vector lanes).
  int32_t red[16], green[16], blue[16];
};

PaletteValues valuesOf(const LevelPalette& palette, bool fullRange) {
  PaletteValues values{};
  // Clamped to 1-16, so an empty palette acts as if it had entry 0 alone. The repeats of entry 0
  // in the unused places can never be chosen: they tie with entry 0, and the lower index wins.
  const uint32_t count = std::max<uint32_t>(1, std::min<uint32_t>(palette.count, 16));
  for (uint32_t i = 0; i < 16; ++i) {
    values.colours[i][0] = levelValue(palette.colours[i].red, fullRange);
    values.colours[i][1] = levelValue(palette.colours[i].green, fullRange);
    values.colours[i][2] = levelValue(palette.colours[i].blue, fullRange);
    const uint32_t from = i < count ? i : 0;
    values.red[i] = levelValue(palette.colours[from].red, fullRange);
    values.green[i] = levelValue(palette.colours[from].green, fullRange);
    values.blue[i] = levelValue(palette.colours[from].blue, fullRange);
  }
  return values;
}

// The nearest entry; of equally near ones the first. Distance and index go into one number
// (the distance is below 2^18), so the search is a plain minimum.
uint8_t nearestIndex(const int* colour, const PaletteValues& values) {
  int32_t best = INT32_MAX;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t r = colour[0] - values.red[i], g = colour[1] - values.green[i], b = colour[2] - values.blue[i];
    // With channels in 0-255 the distance is at most 3 x 255² = 195075, so the shifted value fits
    // easily in 32 bits. Distance 50 at entry 3 gives 803 and at entry 7 gives 807; the minimum is
    // 803, and its low four bits return entry 3.
    best = std::min(best, (r * r + g * g + b * b) << 4 | i);
  }
  return static_cast<uint8_t>(best & 0x0F);
}

// The same search over only the entries that can be nearest anywhere in the colour's cell of
// 16 x 16 x 16 values: an entry whose nearest point of the cell lies farther than another
// entry's farthest point never wins there. Worked out for each cell when first met.
class NearestSearch {
 public:
  explicit NearestSearch(const PaletteValues& values) : values_(values) {}

  uint8_t nearest(const int* colour) {
    // Channels must be within 0-255, or the cell number runs past the table; the dithering callers
    // clamp for this reason.
    const uint32_t cell = uint32_t(colour[0] >> 4) << 8 | uint32_t(colour[1] >> 4) << 4 | uint32_t(colour[2] >> 4);
    uint32_t candidates = candidates_[cell];
    // Zero can stand for "not worked out yet" because findCandidates always keeps at least one
    // entry. Filling the table here makes a lookup a write, so one search object must not be used
    // by several threads at once.
    if (candidates == 0) candidates = candidates_[cell] = findCandidates(cell);
    int32_t best = INT32_MAX;
    // Visits the set bits from the lowest up, clearing each in turn: mask 10010 in binary tries
    // entries 1 and 4.
    for (; candidates != 0; candidates &= candidates - 1) {
      const int32_t i = __builtin_ctz(candidates);
      const int32_t r = colour[0] - values_.red[i], g = colour[1] - values_.green[i], b = colour[2] - values_.blue[i];
      best = std::min(best, (r * r + g * g + b * b) << 4 | i);
    }
    return static_cast<uint8_t>(best & 0x0F);
  }

 private:
  uint16_t findCandidates(uint32_t cell) const {
    const int32_t low[3] = {int32_t(cell >> 8) * 16, int32_t((cell >> 4) & 15) * 16, int32_t(cell & 15) * 16};
    const int32_t* channels[3] = {values_.red, values_.green, values_.blue};
    int32_t nearest[16], farthest[16], bound = INT32_MAX;
    for (int i = 0; i < 16; ++i) {
      nearest[i] = farthest[i] = 0;
      for (int c = 0; c < 3; ++c) {
        const int32_t v = channels[c][i], lo = low[c], hi = low[c] + 15;
        // Distance along one channel from the entry to the closest and the farthest value in the
        // cell. For a cell spanning 192-207, an entry at 170 has near 22 and far 37; an entry at
        // 200 lies inside, with near 0 and far 8.
        const int32_t near = v < lo ? lo - v : v > hi ? v - hi : 0;
        const int32_t far = std::max(v - lo, hi - v);
        nearest[i] += near * near;
        farthest[i] += far * far;
      }
      // The smallest farthest distance: wherever the colour lies in the cell, some entry is at
      // least this close.
      bound = std::min(bound, farthest[i]);
    }
    // The test below keeps equality so that a tied entry with a lower index is not lost and the
    // result agrees with nearestIndex. The entry that set the bound always passes, so the mask is
    // never 0.
    uint16_t mask = 0;
    for (int i = 0; i < 16; ++i)
      if (nearest[i] <= bound) mask = static_cast<uint16_t>(mask | 1u << i);
    return mask;
  }

  // Held by reference, so the palette values must outlive the search.
  const PaletteValues& values_;
  uint16_t candidates_[4096] = {};
};

// Checks for a distance of zero to the nearest entry and stops at the first pixel that fails, so
// pictures that need dithering usually cost little here.
bool allInPalette(const RgbImage& image, const PaletteValues& values) {
  const uint64_t pixels = uint64_t{image.width} * image.height;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels + 3 * i;
    const int colour[3] = {p[0], p[1], p[2]};
    if (squaredDistance(p, values.colours[nearestIndex(colour, values)]) != 0) return false;
  }
  return true;
}

void mapNearest(const RgbImage& image, const PaletteValues& values, uint8_t* indexes) {
  NearestSearch search(values);
  const uint64_t pixels = uint64_t{image.width} * image.height;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels + 3 * i;
    const int colour[3] = {p[0], p[1], p[2]};
    indexes[i] = search.nearest(colour);
  }
}

// Floyd-Steinberg, along the lines in turn left to right and right to left so that the error
// does not drift one way. Errors are kept in sixteenths.
bool mapFloydSteinberg(const RgbImage& image, const PaletteValues& values, uint8_t* indexes) {
  const uint32_t width = image.width;
  // Two lines of errors, three channels each, with a spare cell at both ends so that the
  // neighbours of the first and last pixel can be written without a test. Only later lines are
  // cleared below, so the first one depends on zeroed memory from allocateBlock.
  auto* errors = static_cast<int*>(allocateBlock(sizeof(int) * 2 * 3 * (width + 2)));
  if (errors == nullptr) return false;
  int* current = errors;
  int* next = errors + 3 * (width + 2);
  NearestSearch search(values);
  for (uint32_t y = 0; y < image.height; ++y) {
    const bool forward = y % 2 == 0;
    const int step = forward ? 1 : -1;
    for (uint32_t n = 0; n < width; ++n) {
      const uint32_t x = forward ? n : width - 1 - n;
      const uint8_t* p = image.pixels + 3 * (uint64_t{y} * width + x);
      int* here = current + 3 * (x + 1);
      int colour[3];
      // Rounds the sixteenths to the nearest whole value, halves away from zero: 24 adds 2 and -24
      // subtracts 2. The clamp keeps the colour within the range NearestSearch needs, and whatever
      // it cuts off is not passed on.
      for (int c = 0; c < 3; ++c) colour[c] = std::clamp(p[c] + (here[c] + (here[c] >= 0 ? 8 : -8)) / 16, 0, 255);
      const uint8_t index = search.nearest(colour);
      indexes[uint64_t{y} * width + x] = index;
      // The shares 7, 3, 5 and 1 add up to 16, so the whole error is handed on. An error of 4
      // leaves 28 for the next pixel, which rounds to 2, and 12, 20 and 4 below. Using `step`
      // mirrors the pattern on lines that run right to left.
      for (int c = 0; c < 3; ++c) {
        const int error = colour[c] - values.colours[index][c];
        here[3 * step + c] += error * 7;
        next[3 * (x + 1 - step) + c] += error * 3;
        next[3 * (x + 1) + c] += error * 5;
        next[3 * (x + 1 + step) + c] += error;
      }
    }
    // The line just used becomes the one below the next and must be emptied, or its old errors
    // would be added a second time.
    std::swap(current, next);
    std::memset(next, 0, sizeof(int) * 3 * (width + 2));
  }
  freeBlock(errors);
  return true;
}

// An 8 x 8 ordered threshold: each pixel is nudged by up to half a level step either way.
void mapBayer(const RgbImage& image, const PaletteValues& values, bool fullRange, uint8_t* indexes) {
  // Each threshold from 0 to 63 occurs once, so a flat area is spread evenly over the offsets in
  // every 8 x 8 tile.
  static constexpr uint8_t kMatrix[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
      {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
  const int levelStep = fullRange ? 17 : 16;
  NearestSearch search(values);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* p = image.pixels + 3 * (uint64_t{y} * image.width + x);
      // Runs from -8 to 7 for a step of 16 and from -8 to 8 for a step of 17. All three channels
      // get the same nudge, so it shifts brightness rather than hue, apart from clamping.
      const int nudge = ((2 * kMatrix[y % 8][x % 8] + 1) * levelStep) / 128 - levelStep / 2;
      const int colour[3] = {std::clamp(p[0] + nudge, 0, 255), std::clamp(p[1] + nudge, 0, 255),
                             std::clamp(p[2] + nudge, 0, 255)};
      indexes[uint64_t{y} * image.width + x] = search.nearest(colour);
    }
  }
}

}  // namespace

uint8_t nearestLevel(uint32_t value, bool fullRange) {
  const uint32_t step = fullRange ? 17 : 16;
  // Rounds to the nearest level and caps at 15: with a step of 16, 24 gives level 2, while 250
  // would give 16 without the cap.
  return static_cast<uint8_t>(std::min<uint32_t>(15, (value + step / 2) / step));
}

RgbImage rgbImageOf(const PixelBuffer* pixels, const ImageHeader* header) {
  RgbImage image;
  const uint32_t bits = header->bitsPerPixel();
  // Other depths, missing pixels and failed allocations all return the default image. The header
  // itself must not be null, as it has already been read.
  if (pixels == nullptr || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) return image;
  uint8_t* rgb = allocateRgb(header->width(), header->height());
  if (rgb == nullptr) return image;
  image = {header->width(), header->height(), rgb};
  const uint32_t stride = rowStride(*header);
  for (uint32_t y = 0; y < image.height; ++y) {
    // The source rows are stored bottom-up, and the result is top-down.
    const uint8_t* row = pixels + std::size_t{image.height - 1 - y} * stride;
    uint8_t* out = rgb + 3 * std::size_t{y} * image.width;
    for (uint32_t x = 0; x < image.width; ++x, out += 3) {
      if (bits >= 24) {
        const uint8_t* px = row + x * (bits / 8);
        // Source pixels are ordered blue, green, red; at 32 bits the fourth byte is ignored.
        out[0] = px[2], out[1] = px[1], out[2] = px[0];
        continue;
      }
      // Packed pixels start at the high end of the byte: at 4 bits, x = 5 is the low half of byte
      // 2; at 1 bit, x = 10 is bit 5 of byte 1.
      uint32_t index = bits == 8 ? row[x] : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                                      : (row[x / 8] >> (7 - x % 8)) & 1;
      PaletteEntry e = header->paletteEntry(index);
      out[0] = e.red, out[1] = e.green, out[2] = e.blue;
    }
  }
  return image;
}

RgbImage scaleByAreaAverage(const RgbImage& source, uint32_t width, uint32_t height) {
  RgbImage image;
  uint8_t* rgb = allocateRgb(width, height);
  if (rgb == nullptr || source.pixels == nullptr) {
    freeBlock(rgb);
    return image;
  }
  // Holds one target line averaged vertically but still at source width. It stays in floating
  // point so that rounding happens only once, after the horizontal pass.
  auto* row = static_cast<double*>(allocateBlock(sizeof(double) * 3 * source.width));
  if (row == nullptr) {
    freeBlock(rgb);
    return image;
  }
  image = {width, height, rgb};
  const double xScale = double(source.width) / width, yScale = double(source.height) / height;
  for (uint32_t ty = 0; ty < height; ++ty) {
    // The source lines this line covers, each weighed by how much of it lies inside.
    std::fill(row, row + 3 * source.width, 0.0);
    const double top = ty * yScale, bottom = (ty + 1) * yScale;
    for (uint32_t sy = static_cast<uint32_t>(top); sy < source.height && sy < bottom; ++sy) {
      const double weight = (std::min(bottom, sy + 1.0) - std::max(top, double(sy))) / yScale;
      const uint8_t* line = source.pixels + 3 * std::size_t{sy} * source.width;
      for (uint32_t i = 0; i < 3 * source.width; ++i) row[i] += weight * line[i];
    }
    for (uint32_t tx = 0; tx < width; ++tx) {
      const double left = tx * xScale, right = (tx + 1) * xScale;
      double sum[3] = {0, 0, 0};
      for (uint32_t sx = static_cast<uint32_t>(left); sx < source.width && sx < right; ++sx) {
        const double weight = (std::min(right, sx + 1.0) - std::max(left, double(sx))) / xScale;
        for (int c = 0; c < 3; ++c) sum[c] += weight * row[3 * sx + c];
      }
      for (int c = 0; c < 3; ++c)
        rgb[3 * (std::size_t{ty} * width + tx) + c] = static_cast<uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
    }
  }
  freeBlock(row);
  return image;
}

bool findExactColours(const RgbImage& image, bool fullRange, LevelPalette* palette, uint8_t* indexes) {
  const uint32_t step = fullRange ? 17 : 16;
  uint8_t found[16][3];
  uint32_t count = 0, last = 0;
  const uint64_t pixels = uint64_t{image.width} * image.height;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels + 3 * i;
    // Tries the colour of the previous pixel first, so runs skip the search. The count test keeps
    // the first pixel from being compared with an unset entry.
    if (count == 0 || std::memcmp(found[last], p, 3) != 0) {
      last = 0;
      while (last < count && std::memcmp(found[last], p, 3) != 0) ++last;
      if (last == count) {
        // A 17th colour, or a channel off the levels, ends the attempt: 100 is a multiple of
        // neither 16 nor 17. By then part of `indexes` has been written, but the palette is
        // untouched.
        if (count == 16) return false;
        for (int c = 0; c < 3; ++c)
          if (p[c] % step != 0 || p[c] / step > 15) return false;
        std::memcpy(found[count++], p, 3);
      }
    }
    indexes[i] = static_cast<uint8_t>(last);
  }
  *palette = {};
  // Entries stay in order of first appearance, unlike those of choosePalette, because `indexes`
  // already refers to them.
  palette->count = count;
  for (uint32_t k = 0; k < count; ++k)
    palette->colours[k] = {static_cast<uint8_t>(found[k][0] / step), static_cast<uint8_t>(found[k][1] / step),
                           static_cast<uint8_t>(found[k][2] / step)};
  return true;
}

bool choosePalette(const RgbImage& image, bool fullRange, LevelPalette* palette) {
  auto* bins = static_cast<Bin*>(allocateBlock(sizeof(Bin) * kBins));
  if (bins == nullptr) return false;
  const uint32_t binCount = collectBins(image, bins);
  if (binCount == 0) {
    freeBlock(bins);
    return false;
  }
  Box boxes[16];
  // Fewer than 16 boxes come back when the picture has few distinct bins. The box means are the
  // starting centres for the k-means rounds.
  const uint32_t count = medianCut(bins, binCount, 16, boxes);
  double centres[16][3];
  for (uint32_t k = 0; k < count; ++k) {
    const Box& box = boxes[k];
    double weight = 0, sum[3] = {0, 0, 0};
    for (uint32_t i = box.begin; i < box.end; ++i) {
      weight += bins[i].weight;
      for (int c = 0; c < 3; ++c) sum[c] += bins[i].weight * bins[i].mean[c];
    }
    for (int c = 0; c < 3; ++c) centres[k][c] = sum[c] / weight;
  }
  // The body is empty because moveCentres does the work in the condition. These rounds leave the
  // centres free, so that they settle before being forced onto levels.
  for (int round = 0; round < kKMeansRounds && moveCentres(bins, binCount, centres, count, fullRange, false); ++round) {
  }
  // Then on the level lattice itself, where the colours must end up.
  for (uint32_t k = 0; k < count; ++k)
    for (int c = 0; c < 3; ++c)
      centres[k][c] = levelValue(nearestLevel(static_cast<uint32_t>(std::lround(centres[k][c])), fullRange), fullRange);
  for (int round = 0; round < kLatticeRounds && moveCentres(bins, binCount, centres, count, fullRange, true); ++round) {
  }
  freeBlock(bins);

  *palette = {};
  palette->count = count;
  // The centres are whole level values by now, so the casts lose nothing and nearestLevel recovers
  // the level behind each one.
  for (uint32_t k = 0; k < count; ++k)
    palette->colours[k] = {nearestLevel(static_cast<uint32_t>(centres[k][0]), fullRange),
                           nearestLevel(static_cast<uint32_t>(centres[k][1]), fullRange),
                           nearestLevel(static_cast<uint32_t>(centres[k][2]), fullRange)};
  // Dark to light, so that the same picture gets the same order every time.
  std::sort(palette->colours, palette->colours + count, [](const LevelColour& a, const LevelColour& b) {
    // Green counts most and blue least. Equal sums fall back on the channels: levels (1, 0, 3) and
    // (0, 1, 0) both give 5, and the second goes first for its lower red.
    const int la = 2 * a.red + 5 * a.green + a.blue, lb = 2 * b.red + 5 * b.green + b.blue;
    return la != lb ? la < lb : std::tie(a.red, a.green, a.blue) < std::tie(b.red, b.green, b.blue);
  });
  return true;
}

bool mapToPalette(const RgbImage& image, const LevelPalette& palette, bool fullRange, DitherMethod dither,
                  uint8_t* indexes) {
  const PaletteValues values = valuesOf(palette, fullRange);
  // A picture already made of palette colours skips dithering, since the ordered nudge could spoil
  // it: with a step of 16, 32 less 8 is 24, as near to 16 as to 32.
  if (dither == DitherMethod::kNone || allInPalette(image, values)) {
    mapNearest(image, values, indexes);
    return true;
  }
  if (dither == DitherMethod::kBayer) {
    mapBayer(image, values, fullRange, indexes);
    return true;
  }
  // Any remaining method gets error diffusion, the only path that can return false, when its error
  // lines cannot be allocated.
  return mapFloydSteinberg(image, values, indexes);
}

}  // namespace pell

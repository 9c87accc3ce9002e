#include "pell/toolkit/colours/median_cut.h"

#include <algorithm>
#include <memory>

namespace pell::colours {

namespace {

// 64 bits: a cell of a large picture can hold more than 2^32 / 255 pixels.
using BinTotals = std::unique_ptr<uint64_t, FreeBlockOf<struct BinTotalsTag>>;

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
  double widest = -1;
  for (int c = 0; c < 3; ++c) {
    // The squared distance to the mean without a second pass: two bins of weight 1 at 10 and 20
    // give 500 - 30 * 30 / 2 = 50.
    const double spread = squares[c] - sum[c] * sum[c] / weight;
    box.error += spread;
    if (spread > widest) widest = spread, box.channel = c;
  }
  return box;
}

// The box with the largest error of those that can split; null when none can.
Box* worstBox(Box* boxes, uint32_t count) {
  Box* worst = nullptr;
  for (uint32_t b = 0; b < count; ++b)
    if (boxes[b].end - boxes[b].begin > 1 && (worst == nullptr || boxes[b].error > worst->error)) worst = &boxes[b];
  return worst;
}

// Where a box sorted along its widest channel splits: after the bin that brings the weight
// to half.
uint32_t medianOf(const Bin* bins, const Box& box) {
  double total = 0, half = 0;
  for (uint32_t i = box.begin; i < box.end; ++i) total += bins[i].weight;
  uint32_t split = box.begin + 1;
  // The loop stops before the last bin so that both halves keep at least one: weights 1, 1, 6
  // never reach half of 8 before it, and the split leaves the heavy bin alone on the right.
  for (uint32_t i = box.begin; i + 1 < box.end; ++i) {
    half += bins[i].weight;
    split = i + 1;
    if (half >= total / 2) break;
  }
  return split;
}

// Where a box sorted along its widest channel splits so that its two halves hold the least
// squared error: after the bin where the halves' weighted squared means add up to the most.
uint32_t leastErrorSplit(const Bin* bins, const Box& box) {
  double totalWeight = 0, total[3] = {0, 0, 0};
  for (uint32_t i = box.begin; i < box.end; ++i) {
    totalWeight += bins[i].weight;
    for (int c = 0; c < 3; ++c) total[c] += bins[i].weight * bins[i].mean[c];
  }
  double weight = 0, sum[3] = {0, 0, 0}, best = -1;
  uint32_t split = box.begin + 1;
  for (uint32_t i = box.begin; i + 1 < box.end; ++i) {
    weight += bins[i].weight;
    double score = 0;
    for (int c = 0; c < 3; ++c) {
      sum[c] += bins[i].weight * bins[i].mean[c];
      const double rest = total[c] - sum[c];
      score += sum[c] * sum[c] / weight + rest * rest / (totalWeight - weight);
    }
    if (score > best) best = score, split = i + 1;
  }
  return split;
}

}  // namespace

uint32_t collectBins(const RgbImage& image, bool fullRange, Bin* bins) {
  BinTotals owner(static_cast<uint64_t*>(allocateBlock(sizeof(uint64_t) * 4 * kBins)));
  if (owner == nullptr) return 0;
  uint64_t* totals = owner.get();
  uint8_t levelOf[256];
  for (uint32_t v = 0; v < 256; ++v) levelOf[v] = nearestLevel(v, fullRange);
  const uint64_t pixels = uint64_t{image.width} * image.height;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels + 3 * i;
    const uint32_t key = uint32_t{levelOf[p[0]]} << 8 | uint32_t{levelOf[p[1]]} << 4 | levelOf[p[2]];
    uint64_t* t = totals + 4 * key;
    t[0] += 1;
    t[1] += p[0];
    t[2] += p[1];
    t[3] += p[2];
  }
  uint32_t count = 0;
  for (uint32_t key = 0; key < kBins; ++key) {
    const uint64_t* t = totals + 4 * key;
    if (t[0] == 0) continue;
    const double w = static_cast<double>(t[0]);
    bins[count++] = {{t[1] / w, t[2] / w, t[3] / w}, w, key};
  }
  return count;
}

uint32_t medianCut(Bin* bins, uint32_t binCount, uint32_t wanted, BoxSplit rule, Box* boxes) {
  uint32_t count = 1;
  boxes[0] = measureBox(bins, 0, binCount);
  while (count < wanted) {
    Box* worst = worstBox(boxes, count);
    if (worst == nullptr || worst->error <= 0) break;
    const int c = worst->channel;
    std::sort(bins + worst->begin, bins + worst->end,
              [c](const Bin& a, const Bin& b) { return a.mean[c] < b.mean[c]; });
    const uint32_t begin = worst->begin, end = worst->end, split = rule == BoxSplit::kAtMedian ? medianOf(bins, *worst) : leastErrorSplit(bins, *worst);
    *worst = measureBox(bins, begin, split);
    boxes[count++] = measureBox(bins, split, end);
  }
  return count;
}

}  // namespace pell::colours

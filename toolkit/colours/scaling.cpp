#include "pell/toolkit/colours/scaling.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace pell {

namespace {

using LineSums = std::unique_ptr<double, FreeBlockOf<struct LineSumsTag>>;

// The source lines target line `ty` covers, each weighed by how much of it lies inside, summed
// into `sums` (3 x the source's width).
void sumCoveredLines(const RgbImage& source, uint32_t ty, double yScale, double* sums) {
  std::fill(sums, sums + 3 * source.width, 0.0);
  const double top = ty * yScale, bottom = (ty + 1) * yScale;
  for (uint32_t sy = static_cast<uint32_t>(top); sy < source.height && sy < bottom; ++sy) {
    const double weight = (std::min(bottom, sy + 1.0) - std::max(top, double(sy))) / yScale;
    const uint8_t* line = source.pixels + 3 * std::size_t{sy} * source.width;
    for (uint32_t i = 0; i < 3 * source.width; ++i) sums[i] += weight * line[i];
  }
}

// The same across: each target pixel of the line from the columns of `sums` it covers.
void averageAcross(const double* sums, uint32_t sourceWidth, double xScale, uint32_t width, uint8_t* out) {
  for (uint32_t tx = 0; tx < width; ++tx) {
    const double left = tx * xScale, right = (tx + 1) * xScale;
    double sum[3] = {0, 0, 0};
    for (uint32_t sx = static_cast<uint32_t>(left); sx < sourceWidth && sx < right; ++sx) {
      const double weight = (std::min(right, sx + 1.0) - std::max(left, double(sx))) / xScale;
      for (int c = 0; c < 3; ++c) sum[c] += weight * sums[3 * sx + c];
    }
    for (int c = 0; c < 3; ++c)
      out[3 * std::size_t{tx} + c] = static_cast<uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
  }
}

}  // namespace

RgbImage scaleByAreaAverage(const RgbImage& source, uint32_t width, uint32_t height) {
  RgbImageOwner image(allocateRgbImage(width, height));
  if (!image || source.pixels == nullptr) return {};
  LineSums sums(static_cast<double*>(allocateBlock(sizeof(double) * 3 * source.width)));
  if (sums == nullptr) return {};
  const double xScale = double(source.width) / width, yScale = double(source.height) / height;
  for (uint32_t ty = 0; ty < height; ++ty) {
    sumCoveredLines(source, ty, yScale, sums.get());
    averageAcross(sums.get(), source.width, xScale, width, image.pixels() + 3 * std::size_t{ty} * width);
  }
  return image.release();
}

}  // namespace pell

#include "pell/extras/fractal.h"

namespace pell {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr double kEscapeRadiusSquared = 4.0;

struct Complex {
  double re;
  double im;
};

// The iteration in which the orbit of z under z^2 + c leaves the radius-2 disc, or -1 when
// it stays inside through iteration `limit`. A NaN compares false and so never escapes.
int32_t escapeIteration(Complex z, Complex c, uint32_t limit) {
  for (uint32_t i = 0; i <= limit; ++i) {
    double nextRe = z.re * z.re - z.im * z.im + c.re;
    double nextIm = z.re * 2.0 * z.im + c.im;
    if (nextRe * nextRe + nextIm * nextIm > kEscapeRadiusSquared) return static_cast<int32_t>(i);
    z = {nextRe, nextIm};
  }
  return -1;
}

void lightenPixel(PixelContext* context, Point point, uint8_t weight) {
  setColour(context, blendColour(getPixel(context, point), kWhite, weight));
  putPixel(context, point);
}

}  // namespace

uint8_t escapeWeight(uint32_t iteration, uint32_t limit) {
  // The formula would give -1 in the last iteration; such a pixel keeps its colour.
  if (iteration >= limit) return 0;
  return static_cast<uint8_t>(255 - (256 * iteration) / limit);
}

uint32_t blendColour(uint32_t a, uint32_t b, uint8_t weight) {
  uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int32_t from = static_cast<int32_t>((a >> shift) & 0xFF);
    int32_t to = static_cast<int32_t>((b >> shift) & 0xFF);
    int32_t byte = from + ((to - from) * weight) / 256;
    result |= static_cast<uint32_t>(byte) << shift;
  }
  return result;
}

uint32_t renderFractal(PixelContext* context) {
  const uint16_t mode = context->fractalMode;
  if (mode != kFractalJulia && mode != kFractalMandelbrot) return 0;
  const int32_t width = static_cast<int32_t>(context->header->width());
  const int32_t height = static_cast<int32_t>(context->header->height());
  if (width <= 0 || height <= 0) return 0;
  const double stepRe = (context->reMax - context->reMin) / width;
  const double stepIm = (context->imMax - context->imMin) / height;
  const uint32_t limit = context->iterationLimit;
  const Complex julia{context->juliaRe, context->juliaIm};

  // Column by column, each column from the bottom row up.
  for (int32_t x = 0; x < width; ++x) {
    for (int32_t y = 0; y < height; ++y) {
      Complex point{x * stepRe + context->reMin, y * stepIm + context->imMin};
      int32_t escape = mode == kFractalJulia ? escapeIteration(point, julia, limit)
                                             : escapeIteration({0.0, 0.0}, point, limit);
      if (escape >= 0)
        lightenPixel(context, {x, y}, escapeWeight(static_cast<uint32_t>(escape), limit));
    }
  }
  return 0;
}

}  // namespace pell

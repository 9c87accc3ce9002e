// The fractal renderer and its colour blend. The renderings are checked against a second
// computation written here from the rules alone (row by row, on raw bytes) and pinned.
#include "pell/extras/fractal.h"

#include <gtest/gtest.h>

#include "bitmap_fixture.h"

namespace pell::test {
namespace {

struct Context {
  PixelContext* context;
  explicit Context(Bitmap& b) : context(createPixelContext(b.pixels.get(), &b.header)) {}
  ~Context() { releasePixelContext(context); }
  PixelContext* operator->() { return context; }
};

TEST(BlendColour, MovesEachByteByWeightOver256) {
  const struct {
    uint32_t a, b;
    uint8_t weight;
    uint32_t expected;
  } cases[] = {
      {0x000000, 0xFFFFFF, 255, 0xFEFEFE},
      {0x80FEFF, 0xFFFFFF, 255, 0xFEFEFF},
      {0x000000, 0xFFFFFF, 4, 0x030303},
      {0x123456, 0xFFFFFF, 0, 0x123456},
      {0x00FF10, 0xFF0020, 128, 0x7F8018},  // 0xFF - 127.5 truncates to 0x80
      // Towards a smaller byte the quotient truncates towards zero, not downwards.
      {0xFFFFFF, 0x000000, 1, 0xFFFFFF},
      {0xFFFFFF, 0x000000, 2, 0xFEFEFE},
      {0xAB000000, 0xCDFFFFFF, 0, 0x000000},  // bits 24-31 never reach the result
  };
  for (const auto& c : cases)
    EXPECT_EQ(blendColour(c.a, c.b, c.weight), c.expected)
        << std::hex << c.a << " -> " << c.b << " by " << std::dec << int{c.weight};
}

TEST(EscapeWeight, FallsFrom255TowardsZero) {
  const std::pair<uint32_t, int> cases[] = {{0, 255}, {1, 251}, {15, 191}, {30, 127},
                                            {45, 63}, {58, 8},  {59, 4},   {60, 0}};
  for (auto [iteration, weight] : cases)
    EXPECT_EQ(escapeWeight(iteration, 60), weight) << iteration;
  EXPECT_EQ(escapeWeight(0, 1), 255);
  EXPECT_EQ(escapeWeight(0, 0), 0);  // a zero limit: the only iteration is the last
}

TEST(RenderFractal, OtherModesAndEmptyBitmapsDrawNothing) {
  for (uint16_t mode : {0, 3, 0xFFFF}) {
    Bitmap b(8, 8, 24);
    Context c(b);
    c->fractalMode = mode;
    c->reMin = -10;  // every pixel would escape at once
    EXPECT_EQ(renderFractal(c.context), 0u);
    EXPECT_EQ(b.rgbTopFirst(), std::vector<uint32_t>(64, 0)) << mode;
  }
  for (auto [w, h] : {std::pair<uint16_t, uint16_t>{0, 5}, {5, 0}}) {
    Bitmap b(w, h, 24);
    Context c(b);
    c->reMin = -10;
    EXPECT_EQ(renderFractal(c.context), 0u);
    EXPECT_EQ(c->colour[0], 0);
  }
}

// Mandelbrot mode on one pixel at c = (2, 0): the first iterate has squared magnitude
// exactly 4.0, which does not escape; the second escapes.
TEST(RenderFractal, ExactlyFourIsNotAnEscape) {
  Bitmap b(1, 1, 24);
  Context c(b);
  c->fractalMode = kFractalMandelbrot;
  c->reMin = 2.0;
  c->imMin = 0.0;
  EXPECT_EQ(renderFractal(c.context), 0u);
  EXPECT_EQ(b.value(0, 0), 0xFAFAFAu);  // weight 251 from iteration 1, not 0xFEFEFE

  // With the limit 1 the same escape falls in the last iteration: weight 0, colour kept,
  // and the context's colour is what was written.
  b.setValue(0, 0, 0x123456);
  c->iterationLimit = 1;
  EXPECT_EQ(renderFractal(c.context), 0u);
  EXPECT_EQ(b.value(0, 0), 0x123456u);
  EXPECT_EQ(getPixel(c.context, {0, 0}),
            (uint32_t{c->colour[2]} << 16) | (uint32_t{c->colour[1]} << 8) | c->colour[0]);
}

TEST(RenderFractal, EscapeAtOnceOverBlackGivesFEFEFE) {
  Bitmap b(2, 2, 24);
  Context c(b);
  c->reMin = -10;
  c->reMax = -9;
  ASSERT_EQ(renderFractal(c.context), 0u);
  EXPECT_EQ(b.rgbTopFirst(), std::vector<uint32_t>(4, 0xFEFEFE));
}

// The rules worked out a second time: row-major, straight on the bytes of the buffer.
void referenceRender(Bitmap& b, uint16_t mode, uint32_t limit) {
  const int w = static_cast<int>(b.width()), h = static_cast<int>(b.height());
  const double stepRe = (0.3 - -0.3) / w, stepIm = (0.3 - -0.3) / h;
  const uint32_t bits = b.header.bitsPerPixel();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double pr = x * stepRe + -0.3, pi = y * stepIm + -0.3;
      double zr = mode == 1 ? pr : 0.0, zi = mode == 1 ? pi : 0.0;
      double cr = mode == 1 ? -0.64 : pr, ci = mode == 1 ? -0.405 : pi;
      int escape = -1;
      for (uint32_t i = 0; i <= limit && escape < 0; ++i) {
        double nr = zr * zr - zi * zi + cr;
        double ni = 2.0 * zr * zi + ci;
        if (nr * nr + ni * ni > 4.0) escape = static_cast<int>(i);
        zr = nr;
        zi = ni;
      }
      if (escape < 0) continue;
      int weight =
          escape == static_cast<int>(limit) ? 0 : 255 - 256 * escape / static_cast<int>(limit);
      auto lighten = [&](uint32_t v) { return v + (((255 - v) * weight) >> 8); };
      if (bits == 24) {
        for (uint32_t k = 0; k < 3; ++k)
          b.row(y)[3 * x + k] = static_cast<uint8_t>(lighten(b.row(y)[3 * x + k]));
      } else {
        b.setValue(x, y, lighten(b.value(x, y)) & ((1u << bits) - 1));
      }
    }
  }
}

uint64_t fnv1a(const uint8_t* bytes, std::size_t count) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

TEST(RenderFractal, CreationValuesRenderingIsPinned) {
  const struct {
    uint16_t mode, bits;
    uint64_t checksum;
  } cases[] = {
      {kFractalJulia, 24, 0xb84e6ae69cb77d4bull},
      {kFractalMandelbrot, 24, 0xdd6fc7984fbe94fcull},
      {kFractalJulia, 8, 0xd17eaeb7f7fb4f2bull},
      {kFractalJulia, 4, 0x231dc9e3acda1304ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.bits << " bits");
    Bitmap rendered(64, 40, c.bits), expected(64, 40, c.bits);
    // Over a background that is not black, so that kept and lightened pixels both show.
    fillPattern(rendered);
    fillPattern(expected);
    Context context(rendered);
    context->fractalMode = c.mode;
    ASSERT_EQ(renderFractal(context.context), 0u);
    referenceRender(expected, c.mode, 60);
    const std::size_t size = rendered.header.imageSize();
    ASSERT_EQ(std::vector<uint8_t>(rendered.pixels.get(), rendered.pixels.get() + size),
              std::vector<uint8_t>(expected.pixels.get(), expected.pixels.get() + size));
    EXPECT_EQ(fnv1a(rendered.pixels.get(), size), c.checksum) << std::hex << fnv1a(rendered.pixels.get(), size);
  }
}

TEST(RenderFractal, JuliaOverBlackIsGreyWithTheOriginKept) {
  Bitmap b(64, 40, 24);
  Context c(b);
  ASSERT_EQ(renderFractal(c.context), 0u);
  int lightened = 0;
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      uint32_t v = b.value(x, y);
      EXPECT_EQ(v, (v & 0xFF) * 0x010101u) << x << "," << y;
      lightened += v != 0;
    }
  EXPECT_EQ(b.value(32, 20), 0u);
  EXPECT_GT(lightened, 0);
}

TEST(RenderFractal, MandelbrotEscapesOnlyNearThePositiveRealAxis) {
  Bitmap b(60, 60, 24);
  Context c(b);
  c->fractalMode = kFractalMandelbrot;
  ASSERT_EQ(renderFractal(c.context), 0u);
  int lightened = 0;
  for (uint32_t y = 0; y < 60; ++y)
    for (uint32_t x = 0; x < 60; ++x) {
      if (b.value(x, y) == 0) continue;
      ++lightened;
      EXPECT_GT(x * 0.01 - 0.3, 0.25) << x << "," << y;
      EXPECT_LE(std::abs(static_cast<int>(y) - 30), 1) << x << "," << y;
    }
  EXPECT_GT(lightened, 0);
}

}  // namespace
}  // namespace pell::test

// renderFractal over a 640 x 400 24-bit bitmap with the values of a new context (the Julia
// set of -0.64 - 0.405i in the window -0.3..0.3, 60 iterations), and the Mandelbrot set of
// the same window for comparison. Each rendering starts from black again, as it is in use.
#include <benchmark/benchmark.h>

#include <cstring>

#include "pell/extras/fractal.h"
#include "pell/toolkit/image_header.h"
#include "pell/toolkit/pixel_context.h"

namespace {

void renderOverBlack(benchmark::State& state, uint16_t mode) {
  pell::ImageHeader header;
  std::memset(header.bytes, 0, sizeof header.bytes);
  pell::PixelBuffer* pixels = pell::allocatePixelBuffer(&header, 640, 400, 24);
  pell::PixelContext* context = pell::createPixelContext(pixels, &header);
  if (pixels == nullptr || context == nullptr) {
    state.SkipWithError("no memory for the bitmap");
    return;
  }
  context->fractalMode = mode;
  for (auto _ : state) {
    state.PauseTiming();
    std::memset(pixels, 0, header.imageSize());
    state.ResumeTiming();
    benchmark::DoNotOptimize(pell::renderFractal(context));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 400);  // pixels
  pell::releasePixelContext(context);
  pell::freeBlock(pixels);
}

void BM_RenderFractalJulia640x400x24(benchmark::State& state) {
  renderOverBlack(state, pell::kFractalJulia);
}
void BM_RenderFractalMandelbrot640x400x24(benchmark::State& state) {
  renderOverBlack(state, pell::kFractalMandelbrot);
}

BENCHMARK(BM_RenderFractalJulia640x400x24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFractalMandelbrot640x400x24)->Unit(benchmark::kMillisecond);

}  // namespace

// Writing TQF16: the shortest-stream writer on full-screen 16-colour pictures (the sample,
// decoded, and noise, where every line of every plane column is a search of its own), and the
// colour side on a full-screen 24-bit picture: choosing 16 colours and mapping to them with
// each dithering, and the whole road from picture to file. Items are pixels.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pell/decode/tqf16/picture_to_tqf16.h"
#include "pell/decode/tqf16/writer.h"
#include "pell/toolkit/colours/colours.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/memory.h"

namespace {

constexpr int64_t kFullScreenPixels = int64_t{pell::kScreenWidth} * pell::kScreenLines;

// A sample that does not decode gives zeroed planes of the same length, so the benchmark still
// runs, but its figures are then those of all-zero planes.
std::vector<uint8_t> decodedSample(const char* relative) {
  std::ifstream in(std::string(PELL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  pell::SourceKind kind = 0;
  pell::DecodedPlanesOwner block(pell::decodeSource(file.data(), static_cast<uint32_t>(file.size()), &kind, nullptr));
  if (block == nullptr) return std::vector<uint8_t>(pell::kDecodedPlanesLength, 0);
  // Copied out because the owner frees the block on return.
  return std::vector<uint8_t>(block.get(), block.get() + pell::kDecodedPlanesLength);
}

std::vector<uint8_t> noisePlanes() {
  // The fixed seed gives the same noise in every run, so the figures of two runs compare.
  std::mt19937 random(3);
  std::vector<uint8_t> planes(pell::kDecodedPlanesLength, 0);
  // The first 48 bytes stay within 0 to 15; the rest take any byte value.
  for (int i = 0; i < 48; ++i) planes[i] = static_cast<uint8_t>(random() % 16);
  for (std::size_t i = 48; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(random());
  return planes;
}

// The total for the whole process since it started, so callers use the difference of two readings.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults per call beside the times: a fresh page costs more than many lines of search.
void countFaults(benchmark::State& state, long faultsBefore) {
  // kAvgIterations divides by the iterations: 600 new faults over 200 rounds show as 3.
  state.counters["faults"] = benchmark::Counter(static_cast<double>(minorFaults() - faultsBefore),
                                                benchmark::Counter::kAvgIterations);
}

// Writing and freeing are both timed, and byteCount keeps the length from the last round. The
// rectangle is 80 byte columns of 8 pixels by 400 lines, the 256000 pixels counted as items.
void writeFullScreen(benchmark::State& state, const std::vector<uint8_t>& planes) {
  uint32_t byteCount = 0;
  const long faults = minorFaults();
  for (auto _ : state) {
    uint8_t* file = pell::writeTqf16Planes(planes.data(), {0, 0, 80, 400}, &byteCount);
    benchmark::DoNotOptimize(file);
    pell::freeBlock(file);
  }
  countFaults(state, faults);
  state.counters["file_bytes"] = byteCount;
  state.SetItemsProcessed(state.iterations() * kFullScreenPixels);
}

void BM_WriteTqf16_Sunset(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the decoding is done once.
  static const std::vector<uint8_t> planes = decodedSample("samples/sunset.tqf");
  writeFullScreen(state, planes);
}
BENCHMARK(BM_WriteTqf16_Sunset)->Unit(benchmark::kMillisecond);

void BM_WriteTqf16_Noise(benchmark::State& state) {
  static const std::vector<uint8_t> planes = noisePlanes();
  writeFullScreen(state, planes);
}
BENCHMARK(BM_WriteTqf16_Noise)->Unit(benchmark::kMillisecond);

// A photograph's kind of picture: smooth shading in every hue, with grain.
const pell::RgbImage& photoLikePicture() {
  // Made on first use and shared by the quantising and the 24-bit benchmarks.
  static const pell::RgbImage image = [] {
    std::mt19937 random(7);
    pell::RgbImage made{pell::kScreenWidth, pell::kScreenLines,
                        static_cast<uint8_t*>(pell::allocateBlock(3 * kFullScreenPixels))};
    for (uint32_t y = 0; y < made.height; ++y)
      for (uint32_t x = 0; x < made.width; ++x) {
        uint8_t* p = made.pixels + 3 * (y * made.width + x);
        // From -8 to 8, and the same for all three channels, so it shifts brightness more than
        // hue. The cast comes before the subtraction, since the unsigned remainder would wrap
        // below zero.
        const double grain = static_cast<double>(random() % 17) - 8;
        // The wave runs from 7 to 247 and the grain can carry it from -1 to 255; the clamp keeps
        // values below 0 out of the cast to a byte.
        p[0] = static_cast<uint8_t>(std::clamp(127 + 120 * std::sin(x * 0.011 + y * 0.004) + grain, 0.0, 255.0));
        p[1] = static_cast<uint8_t>(std::clamp(127 + 120 * std::sin(y * 0.013 - x * 0.003 + 2) + grain, 0.0, 255.0));
        p[2] = static_cast<uint8_t>(std::clamp(127 + 120 * std::cos((x + y) * 0.007) + grain, 0.0, 255.0));
      }
    return made;
  }();
  return image;
}

// Choosing the palette is timed along with the mapping. It is not given the dithering, so
// differences between the three benchmarks come from mapToPalette.
void quantise(benchmark::State& state, pell::DitherMethod dither) {
  const pell::RgbImage& image = photoLikePicture();
  // Filled with zeros before the first fault reading, so touching its pages is not counted.
  std::vector<uint8_t> indexes(kFullScreenPixels);
  const long faults = minorFaults();
  for (auto _ : state) {
    pell::LevelPalette palette;
    pell::choosePalette(image, false, &palette);
    pell::mapToPalette(image, palette, false, dither, indexes.data());
    benchmark::DoNotOptimize(indexes.data());
  }
  countFaults(state, faults);
  state.SetItemsProcessed(state.iterations() * kFullScreenPixels);
}

void BM_Quantise_FloydSteinberg(benchmark::State& state) { quantise(state, pell::DitherMethod::kFloydSteinberg); }
BENCHMARK(BM_Quantise_FloydSteinberg)->Unit(benchmark::kMillisecond);
void BM_Quantise_Bayer(benchmark::State& state) { quantise(state, pell::DitherMethod::kBayer); }
BENCHMARK(BM_Quantise_Bayer)->Unit(benchmark::kMillisecond);
void BM_Quantise_NoDither(benchmark::State& state) { quantise(state, pell::DitherMethod::kNone); }
BENCHMARK(BM_Quantise_NoDither)->Unit(benchmark::kMillisecond);

// From a 24-bit picture in the standard form to the file, as pelltool encode does it.
void BM_EncodePicture_24Bit(benchmark::State& state) {
  const pell::RgbImage& image = photoLikePicture();
  pell::ImageHeader header{};
  pell::PixelBufferOwner pixels(pell::allocatePixelBuffer(&header, 640, 400, 24));
  for (uint32_t y = 0; y < 400; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      const uint8_t* from = image.pixels + 3 * (y * 640 + x);
      uint8_t* to = pixels.get() + (399 - y) * pell::rowStride(header) + 3 * x;
      to[0] = from[2], to[1] = from[1], to[2] = from[0];
    }
  const long faults = minorFaults();
  uint32_t byteCount = 0;
  for (auto _ : state) {
    pell::PictureToTqf16Result result = pell::encodePictureToTqf16(pixels.get(), &header, {});
    byteCount = result.byteCount;
    pell::freeBlock(result.file);
  }
  countFaults(state, faults);
  state.counters["file_bytes"] = byteCount;
  state.SetItemsProcessed(state.iterations() * kFullScreenPixels);
}
BENCHMARK(BM_EncodePicture_24Bit)->Unit(benchmark::kMillisecond);

}  // namespace

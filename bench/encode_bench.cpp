// Writing TQF16: the shortest-stream writer on full-screen 16-colour pictures (the sample,
// decoded, and noise, where every line of every plane column is a search of its own).
// Items are pixels.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pell/decode/tqf16_decoder.h"
#include "pell/decode/tqf16_writer.h"
#include "pell/platform/memory.h"

namespace {

constexpr int64_t kFullScreenPixels = int64_t{pell::kScreenWidth} * pell::kScreenLines;

std::vector<uint8_t> decodedSample(const char* relative) {
  std::ifstream in(std::string(PELL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  pell::SourceKind kind = 0;
  uint8_t* block = pell::decodeSource(file.data(), static_cast<uint32_t>(file.size()), &kind, nullptr);
  if (block == nullptr) return std::vector<uint8_t>(pell::kDecodedPlanesLength, 0);
  std::vector<uint8_t> planes(block, block + pell::kDecodedPlanesLength);
  pell::freeBlock(block);
  return planes;
}

std::vector<uint8_t> noisePlanes() {
  std::mt19937 random(3);
  std::vector<uint8_t> planes(pell::kDecodedPlanesLength, 0);
  for (int i = 0; i < 48; ++i) planes[i] = static_cast<uint8_t>(random() % 16);
  for (std::size_t i = 48; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(random());
  return planes;
}

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Page faults per call beside the times: a fresh page costs more than many lines of search.
void countFaults(benchmark::State& state, long faultsBefore) {
  state.counters["faults"] = benchmark::Counter(static_cast<double>(minorFaults() - faultsBefore),
                                                benchmark::Counter::kAvgIterations);
}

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
  static const std::vector<uint8_t> planes = decodedSample("samples/sunset.tqf");
  writeFullScreen(state, planes);
}
BENCHMARK(BM_WriteTqf16_Sunset)->Unit(benchmark::kMillisecond);

void BM_WriteTqf16_Noise(benchmark::State& state) {
  static const std::vector<uint8_t> planes = noisePlanes();
  writeFullScreen(state, planes);
}
BENCHMARK(BM_WriteTqf16_Noise)->Unit(benchmark::kMillisecond);

}  // namespace

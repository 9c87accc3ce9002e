// The strip merge's kernels beside the same steps written once with Highway (libhwy-dev),
// compiled for each of its x86 targets and chosen at run time: what one portable source
// would cost against the hand-written kernels. Built only where Highway is installed; not
// part of the library.
//
// Each benchmark merges every band of sixteen lines of a full screen (5 x 25 bands of one
// strip, 128,000 pixels); the Highway kernel is checked against the avx2 one before timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pell/decode/byte_transpose.h"
#include "pell/decode/cores.h"
#include "pell/decode/strip_merge.h"
#include "pell/decode/tqf16_strips.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "highway_merge.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace pell::bench::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The avx2 kernel's steps: the planes' bytes of a line interleaved into a word per byte
// column, four exchanges of bit positions, a byte swap per word.
template <class D, class V>
HWY_INLINE V pixelsOf(D d, V words, V reverse) {
  const hn::Repartition<uint32_t, D> d32;
  auto x = hn::BitCast(d32, words);
#define PELL_SWAP(shift, low)                                                      \
  do {                                                                             \
    auto t = hn::And(hn::Xor(hn::ShiftRight<shift>(x), x), hn::Set(d32, low));     \
    x = hn::Xor(x, hn::Xor(t, hn::ShiftLeft<shift>(t)));                           \
  } while (0)
  PELL_SWAP(12, 0x0000F0F0u);
  PELL_SWAP(6, 0x00CC00CCu);
  PELL_SWAP(3, 0x0A0A0A0Au);
  PELL_SWAP(1, 0x22222222u);
#undef PELL_SWAP
  return hn::TableLookupBytes(hn::BitCast(d, x), reverse);
}

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
// Without 128-bit vectors there is nothing to weigh; these targets are not timed.
void mergeSixteenLines(const PlaneStrip&, const MergeTarget&, uint32_t) {}
#else
void mergeSixteenLines(const PlaneStrip& strip, const MergeTarget& target, uint32_t first) {
  alignas(16) uint8_t lines[4][16 * 16];
  const std::ptrdiff_t columnStride = 4 * static_cast<std::ptrdiff_t>(strip.lines);
  for (uint32_t plane = 0; plane < 4; ++plane)
    transpose16(strip.bytes + plane * strip.lines + first, columnStride, lines[plane], 16);
  alignas(16) static constexpr uint8_t kReverse[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
  const hn::Full128<uint8_t> d8;
  const hn::Full128<uint16_t> d16;
  for (uint32_t i = 0; i < 16; ++i) {
    auto p0 = hn::Load(d8, lines[0] + 16 * i), p1 = hn::Load(d8, lines[1] + 16 * i);
    auto p2 = hn::Load(d8, lines[2] + 16 * i), p3 = hn::Load(d8, lines[3] + 16 * i);
    auto low01 = hn::BitCast(d16, hn::InterleaveLower(d8, p0, p1));
    auto high01 = hn::BitCast(d16, hn::InterleaveUpper(d8, p0, p1));
    auto low23 = hn::BitCast(d16, hn::InterleaveLower(d8, p2, p3));
    auto high23 = hn::BitCast(d16, hn::InterleaveUpper(d8, p2, p3));
    auto w0 = hn::BitCast(d8, hn::InterleaveLower(d16, low01, low23));
    auto w1 = hn::BitCast(d8, hn::InterleaveUpper(d16, low01, low23));
    auto w2 = hn::BitCast(d8, hn::InterleaveLower(d16, high01, high23));
    auto w3 = hn::BitCast(d8, hn::InterleaveUpper(d16, high01, high23));
    uint8_t* out = mergeRowOf(target, strip, first + i);
#if HWY_CAP_GE256
    const hn::Full256<uint8_t> d;
    const auto reverse = hn::LoadDup128(d, kReverse);
    hn::StoreU(pixelsOf(d, hn::Combine(d, w1, w0), reverse), d, out);
    hn::StoreU(pixelsOf(d, hn::Combine(d, w3, w2), reverse), d, out + 32);
#else
    const auto reverse = hn::LoadDup128(d8, kReverse);
    hn::StoreU(pixelsOf(d8, w0, reverse), d8, out);
    hn::StoreU(pixelsOf(d8, w1, reverse), d8, out + 16);
    hn::StoreU(pixelsOf(d8, w2, reverse), d8, out + 32);
    hn::StoreU(pixelsOf(d8, w3, reverse), d8, out + 48);
#endif
  }
}
#endif

}  // namespace pell::bench::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pell::bench {
HWY_EXPORT(mergeSixteenLines);

namespace {

using Kernel = void (*)(const PlaneStrip&, const MergeTarget&, uint32_t);

struct Screen {
  std::vector<uint8_t> strip = std::vector<uint8_t>(4 * 16 * 400 + 64);
  std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 400);
  Screen() {
    std::mt19937 random(7);
    for (auto& byte : strip) byte = static_cast<uint8_t>(random());
  }
  void merge(Kernel kernel) {
    PlaneStrip planes{strip.data(), 0, 16, 400};
    for (uint32_t column = 0; column < 80; column += 16) {
      MergeTarget target{pixels.data(), 320, 399, column};
      planes.firstColumn = column;
      for (uint32_t band = 0; band < 400; band += 16) kernel(planes, target, band);
    }
  }
};

void run(benchmark::State& state, Kernel kernel, Kernel reference) {
  Screen screen, expected;
  if (reference != nullptr) {
    screen.merge(kernel);
    expected.merge(reference);
    if (screen.pixels != expected.pixels) return state.SkipWithError("not the avx2 kernel's pixels");
  }
  for (auto _ : state) {
    screen.merge(kernel);
    benchmark::DoNotOptimize(screen.pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 400);
}

void plainMerge(const PlaneStrip& strip, const MergeTarget& target, uint32_t first) {
  mergeStripLines(strip, target, first, 16, Core::plain);
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_StripMerge/plain", [](benchmark::State& s) { run(s, plainMerge, nullptr); })
      ->Unit(benchmark::kMicrosecond);
  for (Core core : allCores())
    if (Kernel kernel = coreKernels(core).mergeSixteenLines; coreAvailable(core) && kernel != nullptr)
      benchmark::RegisterBenchmark((std::string("BM_StripMerge/") + coreName(core)).c_str(),
                                   [kernel](benchmark::State& s) { run(s, kernel, nullptr); })
          ->Unit(benchmark::kMicrosecond);
  Kernel avx2 = coreAvailable(Core::avx2) ? coreKernels(Core::avx2).mergeSixteenLines : nullptr;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    if (target == HWY_SCALAR || target == HWY_EMU128) continue;
    benchmark::RegisterBenchmark((std::string("BM_StripMerge/highway-") + hwy::TargetName(target)).c_str(),
                                 [target, avx2](benchmark::State& s) {
                                   // The target's own function, not the stub that chooses on each call.
                                   hwy::SetSupportedTargetsForTest(target);
                                   hwy::GetChosenTarget().Update(hwy::SupportedTargets());
                                   Kernel kernel = HWY_DYNAMIC_DISPATCH(mergeSixteenLines);
                                   hwy::SetSupportedTargetsForTest(0);
                                   run(s, kernel, avx2);
                                 })
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
}  // namespace pell::bench
#endif

// Planning a batch over a chain of folders N deep with one TQF16 file at every level: the
// walk opens each folder once from its parent, so the cost grows with N, not N squared
// (Google Benchmark fits the complexity; see BigO in its report).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pelltool/batch_convert.h"

namespace {

std::string makeChain(int depth) {
  char pattern[] = "/tmp/pell-bench-chain-XXXXXX";
  std::string root = ::mkdtemp(pattern);
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth; ++level) {
    ::close(::openat(folder, "p.tqf", O_WRONLY | O_CREAT, 0644));
    ::mkdirat(folder, "d", 0755);
    int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
  }
  ::close(folder);
  return root;
}

void BM_PlanDeepChain(benchmark::State& state) {
  std::string root = makeChain(static_cast<int>(state.range(0)));
  pell::BatchOptions options;
  options.outputFolder = root + "-out";
  for (auto _ : state) {
    pell::BatchPlan plan = pell::planBatch({root}, options);
    benchmark::DoNotOptimize(plan.items.data());
  }
  state.SetComplexityN(state.range(0));
  std::system(("rm -rf " + root + " " + root + "-out").c_str());
}
BENCHMARK(BM_PlanDeepChain)->RangeMultiplier(2)->Range(256, 4096)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

#!/usr/bin/env bash
# The decoder's cores side by side: the stage benchmarks of the decoder, the plane merge and
# convertSource (bench/convert_bench.cpp) on each core, forced with PELL_CPU.
#
#   bench/compare_cores.sh [ROUNDS] [CORES...]
#
# ROUNDS (default 5) rounds each run the benchmarks once per core, the order rotating from
# round to round, so that load changes on the shared machine fall on every core alike. Each
# run takes the median of 5 repetitions of each benchmark, in CPU time and wall time. Printed
# per core and benchmark: the range of those medians over the rounds (CPU, then wall), the
# decoder's as decimal GB/s of decoded plane bytes as well (128,000 bytes, a full screen); per
# core the user + system CPU time and minor page faults of its whole runs (medians); and the
# load average before and after. CORES default to every core this machine runs; PELL_BENCH
# names the benchmark program (default build/bench/pell_bench, from a build with
# -DPELL_BUILD_BENCH=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
shift || true
bench="$(realpath "${PELL_BENCH:-build/bench/pell_bench}")"
cores=("$@")
if [ ${#cores[@]} -eq 0 ]; then
  for core in plain avx2 avx512; do
    PELL_CPU=$core "$bench" --benchmark_list_tests >/dev/null 2>&1 && cores+=("$core")
  done
fi
python3 - "$bench" "$rounds" "${cores[@]}" <<'EOF'
import json, os, resource, statistics, subprocess, sys, tempfile

bench, rounds, cores = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
pattern = "^(BM_Decode|BM_MergePlanes|BM_ConvertSource)"
print("load before:", " ".join(f"{x:.2f}" for x in os.getloadavg()))
medians = {}  # (core, benchmark) -> [(cpu, wall) per round] in microseconds
runs = {core: [] for core in cores}  # (cpu seconds, minor faults) per run
for r in range(rounds):
    for core in cores[r % len(cores):] + cores[:r % len(cores)]:
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            subprocess.run([bench, f"--benchmark_filter={pattern}", "--benchmark_repetitions=5",
                            "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.2",
                            f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                           env=dict(os.environ, PELL_CPU=core), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            runs[core].append((after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime,
                               after.ru_minflt - before.ru_minflt))
            for b in json.load(open(out.name))["benchmarks"]:
                if b.get("aggregate_name") != "median":
                    continue
                scale = {"us": 1, "ns": 1e-3, "ms": 1e3}[b["time_unit"]]
                medians.setdefault((core, b["run_name"]), []).append((b["cpu_time"] * scale, b["real_time"] * scale))
print("load after: ", " ".join(f"{x:.2f}" for x in os.getloadavg()))
for core in cores:
    cpu = statistics.median(t for t, _ in runs[core])
    faults = statistics.median(f for _, f in runs[core])
    print(f"\n== {core}: each run {cpu:.1f} s of CPU, {faults:.0f} minor page faults (medians of {rounds})")
    for (c, name), values in medians.items():
        if c != core:
            continue
        cpus = [v[0] for v in values]
        walls = [v[1] for v in values]
        line = f"{name:48s} CPU {min(cpus):7.1f}-{max(cpus):7.1f} us   wall {min(walls):7.1f}-{max(walls):7.1f} us"
        if name.startswith("BM_Decode"):
            line += f"   {128000 / max(cpus) / 1000:.2f}-{128000 / min(cpus) / 1000:.2f} GB/s"
        print(line)
EOF

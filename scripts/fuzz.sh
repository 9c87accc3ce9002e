#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer and
# runs each for SECONDS (default 60), seeded from the project's own fixtures. Findings are
# written to fuzz/findings/; the grown corpora stay in build-fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELL_FUZZ=ON -DPELL_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"
mkdir -p fuzz/findings
[ ${#targets[@]} -eq 0 ] && targets=($(cd build-fuzz/fuzz && ls fuzz_* | grep -v '\.'))
for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  # Seeds: the project's own fixtures of the kind the target reads, and earlier findings.
  case "$target" in
    fuzz_tqf16 | fuzz_tqf16_cores) seeds="tests/data/conformance/*.tqf samples/*.tqf tests/data/fuzz_corpus/tqf16_cores/*" ;;
    fuzz_image_read) seeds="tests/data/image_read/* tests/data/png/* tests/data/hostile/* tests/data/fuzz_regressions/*/*" ;;
    *) seeds="tests/data/${target#fuzz_}/*" ;;
  esac
  for seed in $seeds; do
    [ -f "$seed" ] && cp -n "$seed" "$corpus"/ 2>/dev/null || true
  done
  echo "== $target for ${seconds}s"
  ./build-fuzz/fuzz/"$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -artifact_prefix=fuzz/findings/"$target"- -print_final_stats=1 2>&1 | tail -n 12
done

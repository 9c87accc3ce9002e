#!/usr/bin/env bash
# Files per second of `pelltool convert` over the bundled samples.
#
#   bench/batch_throughput.sh [COPIES] [pelltool convert options...]
#
# Copies every samples/*.tqf COPIES times (default 100) into a fresh folder under $TMPDIR,
# converts the folder into another one, and prints the files per second of the mean run.
# Extra arguments go to pelltool convert (e.g. --to bmp, --aspect, -j 1). Timed with
# hyperfine when it is installed (1 warm-up, 5 runs), otherwise with date over 5 runs.
# PELLTOOL names the program (default build/pelltool).
set -euo pipefail
cd "$(dirname "$0")/.."
copies="${1:-100}"
shift || true
pelltool="${PELLTOOL:-build/pelltool}"
[ -x "$pelltool" ] || { echo "no $pelltool: build first" >&2; exit 1; }

samples=(samples/*.tqf)
[ -e "${samples[0]}" ] || samples=(tests/data/conformance/full_screen.tqf
                                   tests/data/conformance/plane_copies_and_mask.tqf)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for sample in "${samples[@]}"; do
  base="$(basename "$sample" .tqf)"
  for ((i = 0; i < copies; ++i)); do cp "$sample" "$work/in/$base-$i.tqf"; done
done
files=$(find "$work/in" -name '*.tqf' | wc -l)
command="$pelltool convert $work/in -o $work/out --overwrite $*"

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 5 --style none --export-json "$work/times.json" \
    --prepare "rm -rf $work/out" "$command" >/dev/null
  mean=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' \
    "$work/times.json")
else
  total=0
  for run in 1 2 3 4 5; do
    rm -rf "$work/out"
    start=$(date +%s.%N)
    $command >/dev/null
    end=$(date +%s.%N)
    total=$(echo "$total + $end - $start" | bc -l)
  done
  mean=$(echo "$total / 5" | bc -l)
fi
converted=$(find "$work/out" -type f | wc -l)
[ "$converted" -eq "$files" ] || { echo "only $converted of $files files converted" >&2; exit 1; }
echo "$files files (${#samples[@]} samples x $copies), options: ${*:-none}, cores: $(nproc)," \
  "folder on $(df -T "$work" | awk 'NR==2 {print $2}')"
awk -v n="$files" -v t="$mean" 'BEGIN { printf "mean %.3f s, %.0f files per second\n", t, n / t }'

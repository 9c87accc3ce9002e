#!/usr/bin/env bash
# What the kept worst inputs (tests/data/hostile/) cost a reader: pelltool reads each one
# ROUNDS times (default 5), the files taking turns, and the medians of wall time, CPU time
# (user + system), minor page faults and peak resident memory are printed per file.
#
#   bench/hostile_inputs.sh [ROUNDS]
#
# PELLTOOL names the program (default build/pelltool).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
pelltool="${PELLTOOL:-build/pelltool}"
[ -x "$pelltool" ] || { echo "no $pelltool: build first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

files=(tests/data/hostile/*.jpg tests/data/hostile/*.png tests/data/hostile/*.bmp)
for ((round = 0; round < rounds; ++round)); do
  for file in "${files[@]}"; do
    # expand reads the picture first; what it then does with it does not matter here.
    /usr/bin/time -a -o "$work/$(basename "$file").times" -f "%e %U %S %R %M" \
      "$pelltool" expand "$file" "$work/out.bmp" >/dev/null 2>&1 || true
  done
done
printf '%-30s %10s %10s %12s %10s\n' file "wall s" "CPU s" "page faults" "peak KB"
for file in "${files[@]}"; do
  python3 - "$work/$(basename "$file").times" "$(basename "$file")" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line[:1].isdigit()]
median = lambda values: statistics.median(values)
wall = median(float(r[0]) for r in rows)
cpu = median(float(r[1]) + float(r[2]) for r in rows)
faults = median(int(r[3]) for r in rows)
peak = median(int(r[4]) for r in rows)
print(f"{sys.argv[2]:30s} {wall:10.3f} {cpu:10.3f} {faults:12.0f} {peak:10.0f}")
EOF
done

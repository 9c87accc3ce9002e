#!/usr/bin/env bash
# What opening a picture through the TQF16 gdk-pixbuf loader costs, beside the same picture as
# pelltool's PNG through gdk-pixbuf's own PNG loader: GdkPixbuf.Pixbuf.new_from_file in
# Debian's Python, the two files taking turns, ROUNDS rounds (default 7) of 50 loads each;
# the medians of wall time and CPU time per load and the minor page faults per load.
#
#   bench/pixbuf_load.sh [ROUNDS]
#
# BUILD names the build folder (default build; the loader and pelltool must be built).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-7}"
build="${BUILD:-build}"
module="$build/pixbuf/libpixbufloader-tqf16.so"
[ -f "$module" ] && [ -x "$build/pelltool" ] || { echo "build pixbufloader-tqf16 and pelltool in $build first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash scripts/pixbuf-sandbox.sh "$work" "$module" --with-system-loaders
mkdir -p "$work/png"
"$build/pelltool" convert samples/sunset.tqf -o "$work/png" -q
GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" XDG_DATA_DIRS="$work/xdg:/usr/share" \
  /usr/bin/python3 - "$rounds" samples/sunset.tqf "$work/png/sunset.png" <<'PY'
import resource, statistics, sys, time
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
rounds, files = int(sys.argv[1]), {"TQF16": sys.argv[2], "PNG": sys.argv[3]}
loads = 50
wall = {k: [] for k in files}; cpu = {k: [] for k in files}; faults = {k: 0 for k in files}
for path in files.values():
    GdkPixbuf.Pixbuf.new_from_file(path)  # the module loaded once, before timing
for _ in range(rounds):
    for kind, path in files.items():
        before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        start, start_cpu = time.perf_counter(), time.process_time()
        for _ in range(loads):
            GdkPixbuf.Pixbuf.new_from_file(path)
        wall[kind].append((time.perf_counter() - start) / loads * 1e3)
        cpu[kind].append((time.process_time() - start_cpu) / loads * 1e3)
        faults[kind] += resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before
for kind in files:
    print("%-5s 640 x 400: wall %.2f ms, CPU %.2f ms, %.1f minor faults per load"
          % (kind, statistics.median(wall[kind]), statistics.median(cpu[kind]),
             faults[kind] / (rounds * loads)))
PY

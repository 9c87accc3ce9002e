#!/usr/bin/env bash
# Cross-compiles the tree for 64-bit Arm (aarch64) into build-arm64/ (or the folder given) and
# runs the whole suite under qemu-user on the core the build picks there (neon), the programs
# the tests start included. Speed under emulation means nothing;
# the results must be the same bytes as on any other processor.
# The Debian package's test (it would install an arm64 package on this machine) and the
# installed-consumer test (it would run a consumer built for arm64 without the emulator)
# belong to the native build and are left out, and so are the modules that this machine's own
# programs load (the Python module, the gdk-pixbuf loader).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-arm64}"
bash scripts/setup.sh
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELL_BUILD_TESTS=ON -DPELL_BUILD_PYTHON=OFF -DPELL_PIXBUF_LOADER=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" >/dev/null
cmake --build "$dir" -j "$(nproc)"
# The checks of the build's own structure (the layers' includes, the layer picture) are the same
# on every processor and run in the native build. The suite runs once, on the neon core; the
# plain core's own run of it (plain.*) is the native build's, and here the core tests still
# hold neon to plain on every edge stream and the fuzz corpus.
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" \
  -E '^(debian_package|install_and_build_consumer|layers_picture_is_current|.*_cannot_include_above|plain\..*)$'

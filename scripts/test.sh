#!/usr/bin/env bash
# Installs, builds and runs every test: the release build (with the Debian packages built,
# linted, installed and used), the aarch64 build's suite under qemu-user, the browser page in
# headless chromium, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then pellcvt's end-to-end runs under memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "== release build"
# The tests are built even where an earlier first build turned them off.
bash scripts/build.sh build -DPELL_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== aarch64 build under qemu-user"
bash scripts/test-arm64.sh

echo "== browser page"
bash scripts/test-web.sh build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
bash scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELL_SANITIZE=ON -DPELL_BUILD_TESTS=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
bash scripts/memcheck.sh build

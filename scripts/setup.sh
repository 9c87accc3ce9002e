#!/usr/bin/env bash
# Installs what the build, the browser page, the tests (the Arm build's among them), the
# package and the benchmarks need (Debian 12, as root).
#   bash scripts/setup.sh               everything
#   bash scripts/setup.sh --build-only  only what building the programs needs
set -euo pipefail
build=(cmake ninja-build g++ make pkg-config libjpeg62-turbo-dev libgif-dev libpng-dev
  libdeflate-dev)
packages=("${build[@]}" help2man dpkg-dev lintian
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pil python3-numpy python3-pytest python3-dev pybind11-dev imagemagick pngquant
  graphviz clang libclang-rt-14-dev valgrind hyperfine util-linux linux-perf libhwy-dev
  emscripten chromium chromium-driver python3-selenium
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info xdg-utils python3-gi
  gir1.2-gdkpixbuf-2.0 gir1.2-gtk-3.0 xvfb xauth
  g++-aarch64-linux-gnu qemu-user libstdc++6:arm64 libjpeg62-turbo-dev:arm64 libgif-dev:arm64
  libpng-dev:arm64 libdeflate-dev:arm64 zlib1g-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)
[ "${1:-}" = "--build-only" ] && packages=("${build[@]}")
if ! dpkg -s "${packages[@]}" >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # The Arm build (scripts/test-arm64.sh) takes the codecs and its run-times from Debian's
  # arm64 packages.
  if [ "${1:-}" != "--build-only" ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $SUDO dpkg --add-architecture arm64
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${packages[@]}"
fi

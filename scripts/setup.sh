#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need (Debian 12, as root).
set -euo pipefail
packages=(cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libgif-dev libpng-dev libdeflate-dev
  python3 python3-pil imagemagick graphviz clang libclang-rt-14-dev valgrind hyperfine util-linux)
if ! dpkg -s "${packages[@]}" >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${packages[@]}"
fi

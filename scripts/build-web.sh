#!/usr/bin/env bash
# Builds the browser page with Debian's Emscripten into web/dist/ (index.html, page.js,
# page.css and pell.js, the module inside it); the build itself goes into build-web/ (or the
# folder given).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-web}"
shift || true
# Emscripten's tools run with Debian's Python and, for their JavaScript steps, whichever node
# is first on the PATH; a node from elsewhere finds Debian's node modules only through
# NODE_PATH.
export EMSDK_PYTHON=/usr/bin/python3
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
emcmake cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"

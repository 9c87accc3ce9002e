#!/usr/bin/env bash
# Builds the browser page and tests it in headless chromium against the programs of a
# native build (build/ or the folder given; scripts/build.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
native="${1:-build}"
bash scripts/build-web.sh
/usr/bin/python3 tests/web/test_page.py --dist web/dist \
  --pellcvt "$native/pellcvt" --pelltool "$native/pelltool"

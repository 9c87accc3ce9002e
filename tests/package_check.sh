#!/usr/bin/env bash
# Builds the Debian package in a build of its own, installs it with dpkg, and uses what it
# installed: both programs, the manual pages, pelltool's bash completion, and the library
# from a program built with pkg-config and one built with CMake's find_package. Removes the
# package again at the end. Needs root (dpkg -i); exits 77 (skipped) otherwise.
#   tests/package_check.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir="$(realpath "$1")"
work="$2"
[ "$(id -u)" -eq 0 ] || { echo "not root: dpkg -i cannot run"; exit 77; }
command -v dpkg-deb >/dev/null || { echo "no dpkg here"; exit 77; }

# One package test at a time on this machine: they install the same package.
exec 9>/tmp/pell-package-check.lock
flock 9
if dpkg-query -W -f='${Status}' pell 2>/dev/null | grep -q "ok installed"; then
  echo "a pell package is installed already; not replacing it"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELL_DEBIAN_PACKAGE=ON \
  -DPELL_BUILD_TESTS=OFF -DPELL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$work/build" -j 2 >/dev/null
(cd "$work/build" && cpack -G DEB >/dev/null)
deb="$(ls "$work"/build/pell_*.deb)"
contents="$(dpkg-deb -c "$deb")"
for path in usr/bin/pellcvt usr/bin/pelltool usr/lib/x86_64-linux-gnu/libpelltoolkit.so.1 \
    usr/include/pell/toolkit/image_header.h usr/lib/x86_64-linux-gnu/cmake/pell/pellConfig.cmake \
    usr/lib/x86_64-linux-gnu/pkgconfig/pell.pc usr/share/man/man1/pelltool.1 usr/share/man/man1/pellcvt.1 \
    usr/share/bash-completion/completions/pelltool usr/share/doc/pell/copyright; do
  grep -q " \./$path" <<<"$contents" || { echo "not in the package: $path"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q libjpeg || { echo "no dependency on the JPEG library"; exit 1; }

trap 'dpkg --purge pell >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
dpkg -i "$deb" >/dev/null

cd "$work"
# The programs, with the codecs as shared libraries.
# Read whole first: with pipefail, grep -q leaving early can fail ldd on a broken pipe.
libraries="$(ldd /usr/bin/pelltool)"
grep -q 'libpng16.so' <<<"$libraries" || { echo "pelltool does not load libpng"; exit 1; }
grep -q 'libpelltoolkit.so.1 => /' <<<"$libraries" || { echo "pelltool does not load the library"; exit 1; }
grep -q 'Complite' <<<"$(/usr/bin/pellcvt "$source_dir/samples/sunset.tqf" sunset.bmp)"
[ -s sunset.bmp ]
grep -q '^pelltool ' <<<"$(/usr/bin/pelltool --version)"
mkdir in && cp "$source_dir/samples/"*.tqf in/
[ "$(/usr/bin/pelltool convert in -o out)" = "2 converted, 0 failed, 0 skipped" ]
[ -s out/sunset.png ]
man -w pelltool >/dev/null 2>&1 || [ -s /usr/share/man/man1/pelltool.1.gz ] || [ -s /usr/share/man/man1/pelltool.1 ]
grep -q 'COMMANDS' <(zcat -f /usr/share/man/man1/pelltool.1*)

# The bash completion, as bash calls it.
completion() {
  bash -c 'source /usr/share/bash-completion/completions/pelltool
           COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); _pelltool; echo "${COMPREPLY[*]}"' _ "$@"
}
[ "$(completion pelltool conv)" = "convert" ] || { echo "completion: $(completion pelltool conv)"; exit 1; }
[ "$(completion pelltool convert --overw)" = "--overwrite" ]
completion pelltool convert --to = "" | grep -q "png" || { echo "no formats completed after --to="; exit 1; }
completion pelltool convert --to "" | grep -q 'png' || { echo "no formats completed"; exit 1; }

# A program built against the installed library with pkg-config.
cat > consumer.cpp <<'CPP'
#include <cstdio>
#include <pell/decode/convert_source.h>
#include <pell/platform/files.h>
#include <pell/services/whole_file.h>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  uint32_t count = 0;
  pell::BlockOwner source(pell::loadWholeFile(argv[1], &count));
  pell::ImageHeader header{};
  pell::PixelBufferOwner pixels(pell::convertSourceQuietly(source.get(), count, &header));
  if (!pixels) return 1;
  std::printf("%u x %u\n", static_cast<unsigned>(header.width()), static_cast<unsigned>(header.height()));
  return 0;
}
CPP
g++ -std=c++20 -o consumer consumer.cpp $(pkg-config --cflags --libs pell)
[ "$(./consumer "$source_dir/samples/sunset.tqf")" = "640 x 400" ]

# And with CMake's find_package.
cmake -S "$source_dir/examples" -B examples -G Ninja >/dev/null
cmake --build examples >/dev/null
examples/render_julia julia.bmp >/dev/null
[ -s julia.bmp ]
echo "package installed, used and removed"

#!/usr/bin/env bash
# Builds the Debian packages in a build of its own, checks them with lintian (no error, no
# warning) and the library's exported symbols against tests/data/pelltoolkit.exports,
# installs them with dpkg, and uses what they installed: both programs, the manual pages,
# pelltool's bash completion, and the library from a program built with pkg-config and one
# built with CMake's find_package. Removes the packages again at the end. Needs root
# (dpkg -i); exits 77 (skipped) otherwise.
#   tests/package_check.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir="$(realpath "$1")"
work="$2"
[ "$(id -u)" -eq 0 ] || { echo "not root: dpkg -i cannot run"; exit 77; }
command -v dpkg-deb >/dev/null || { echo "no dpkg here"; exit 77; }

# One package test at a time on this machine: they install the same package.
exec 9>/tmp/pell-package-check.lock
flock 9
command -v lintian >/dev/null || { echo "no lintian: bash scripts/setup.sh installs it"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELL_DEBIAN_PACKAGE=ON \
  -DPELL_BUILD_TESTS=OFF -DPELL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$work/build" -j 2 >/dev/null
(cd "$work/build" && cpack -G DEB >/dev/null)
debs=("$work"/build/*.deb)
libdir=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# What goes where: "package: path" for each path a package must hold; and none holds another's.
expected="pell: usr/bin/pellcvt usr/bin/pelltool usr/share/man/man1/pelltool.1.gz
  usr/share/man/man1/pellcvt.1.gz usr/share/bash-completion/completions/pelltool
  usr/share/doc/pell/copyright usr/share/doc/pell/changelog.Debian.gz
libpelltoolkit1: $libdir/libpelltoolkit.so.1 $libdir/libpelltoolkit.so.1.0.0
  usr/share/doc/libpelltoolkit1/copyright
libpelltoolkit-dev: $libdir/libpelltoolkit.so usr/include/pell/toolkit/image_header.h
  usr/include/pell/platform/export.h $libdir/cmake/pell/pellConfig.cmake $libdir/pkgconfig/pell.pc
  usr/share/doc/libpelltoolkit-dev/copyright"
package=""
for word in $expected; do
  case "$word" in
    *:) package="${word%:}"
        contents="$(dpkg-deb -c "$work/build/${package}_"*.deb)" ;;
    *) grep -q " \./$word\( \|$\)" <<<"$contents" || { echo "not in $package: $word"; exit 1; } ;;
  esac
done
dpkg-deb -c "$work/build/pell_"*.deb | grep -q 'libpelltoolkit\|usr/include' && { echo "pell holds library files"; exit 1; }
dpkg-deb -c "$work/build/libpelltoolkit1_"*.deb | grep -q 'usr/include\|\.so$\|bin/' && { echo "libpelltoolkit1 holds more than the library"; exit 1; }
dpkg-deb -f "$work/build/libpelltoolkit1_"*.deb Depends | grep -q libjpeg || { echo "no dependency on the JPEG library"; exit 1; }
dpkg-deb -f "$work/build/pell_"*.deb Depends | grep -q 'libpelltoolkit1 (= ' || { echo "pell does not depend on its library"; exit 1; }
dpkg-deb --ctrl-tarfile "$work/build/libpelltoolkit1_"*.deb | tar -xO ./triggers | grep -qx 'activate-noawait ldconfig' \
  || { echo "no ldconfig trigger"; exit 1; }

# Debian's own checker: no error and no warning on any package built.
if ! report="$(lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" 2>&1)"; then
  grep -v 'root privileges' <<<"$report" || true
  echo "lintian reports errors or warnings"
  exit 1
fi

# The library shows its public API and nothing else; a change to that set is made on purpose.
exports="$(nm -D --defined-only "$work/build/libpelltoolkit.so.1" | awk '{print $3}' | sort)"
if [ "$exports" != "$(cat "$source_dir/tests/data/pelltoolkit.exports")" ]; then
  diff <(c++filt <"$source_dir/tests/data/pelltoolkit.exports") <(c++filt <<<"$exports") || true
  echo "the library's exported symbols changed: if on purpose, run"
  echo "  nm -D --defined-only BUILD/libpelltoolkit.so.1 | awk '{print \$3}' | sort > tests/data/pelltoolkit.exports"
  exit 1
fi

# Every package built is installed (the loader's and the Python module's too, when the build
# makes them), and removed again at the end, those that depend on the library first.
names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
# A package the machine has already is neither replaced nor purged afterwards.
for package in "${names[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    echo "the package $package is installed already; not replacing it"
    rm -rf "$work"
    exit 77
  fi
done
trap 'dpkg --purge "${names[@]}" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
dpkg -i "${debs[@]}" >/dev/null
ldconfig -p | grep -q 'libpelltoolkit.so.1 ' || { echo "ldconfig does not know the library"; exit 1; }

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
grep -q 'COMMANDS' <(zcat /usr/share/man/man1/pelltool.1.gz)
grep -q 'PNG' <(zcat /usr/share/man/man1/pellcvt.1.gz)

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
# The README's command for the example, writing PNG through the library's name road.
g++ -std=c++20 -o render_julia "$source_dir/examples/render_julia.cpp" $(pkg-config --cflags --libs pell)
./render_julia julia.png >/dev/null
[ "$(head -c 4 julia.png | od -An -tx1 | tr -d ' ')" = "89504e47" ] || { echo "render_julia wrote no PNG"; exit 1; }

# And with CMake's find_package.
cmake -S "$source_dir/examples" -B examples -G Ninja >/dev/null
cmake --build examples >/dev/null
examples/render_julia julia.bmp >/dev/null
[ -s julia.bmp ]
# The modules' packages, where the build made them: GTK's loaders see the TQF16 one once its
# trigger ran, and Debian's python3 imports the module with its Pillow plugin.
if [[ " ${names[*]} " == *" tqf16-pixbuf-loader "* ]]; then
  loaders="$("$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)" 2>/dev/null)"
  grep -q 'image/x-tqf16' <<<"$loaders" || { echo "the installed loader is not among gdk-pixbuf's"; exit 1; }
  gdk-pixbuf-thumbnailer -s 64 "$source_dir/samples/sunset.tqf" thumbnail.png
  [ -s thumbnail.png ] || { echo "no thumbnail through the installed loader"; exit 1; }
fi
if [[ " ${names[*]} " == *" python3-pell "* ]]; then
  place="$(cd / && env -u PYTHONPATH /usr/bin/python3 -c 'import pell.pillow; from PIL import Image; print(Image.open("'"$source_dir"'/samples/badge.tqf").info["rect"])')"
  [ "$place" = "(160, 80, 480, 320)" ] || { echo "the installed Python module gave: $place"; exit 1; }
fi
echo "packages checked, installed, used and removed"

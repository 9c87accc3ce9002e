#!/usr/bin/env bash
# Runs the built pellcvt under Valgrind's memcheck for the converter's end-to-end cases: every
# conformance fixture (good and broken) and every sample to every output extension, the usage
# screen, a missing source, an unsupported extension and an output folder that does not exist.
# Fails on any memory error, any definite or indirect leak, an unexpected exit code, or a file
# left behind that the case should not leave.
#
#   bash scripts/memcheck.sh [BUILD_FOLDER]      (default: build, a release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
# Valgrind watches the heap through the C library's allocator, which it cannot replace in a
# static program: a build that links pellcvt statically also makes pellcvt_dynamic.
program="$(realpath -m "$build/pellcvt")"
[ -x "$build/pellcvt_dynamic" ] && program="$(realpath "$build/pellcvt_dynamic")"
[ -x "$program" ] || { echo "memcheck: $program is not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "memcheck: valgrind is not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One case a line, fields separated by tabs: expected exit code, the output file the case
# leaves (- for none), then the arguments.
cases="$work/cases"
: >"$cases"
addCase() {
  local IFS=$'\t'
  echo "$*" >>"$cases"
}
extensions=(BMP JPG GIF RGB CGD CGX BLK IPF)
for source in tests/data/conformance/*.tqf samples/*.tqf; do
  name="$(basename "$source" .tqf)"
  # The manifest names each fixture's exit code; samples convert.
  expected="$(awk -v n="$name" '$1 == n && $2 == "exit" { print $3 }' tests/data/conformance/MANIFEST.txt)"
  expected="${expected:-0}"
  for extension in "${extensions[@]}"; do
    if [ "$expected" -eq 0 ]; then
      addCase 0 "out.$extension" "$PWD/$source" "out.$extension"
    elif [ "$extension" = BMP ] || [ "$extension" = GIF ]; then
      # A broken source ends before the output's extension is looked at: two suffice.
      addCase "$expected" - "$PWD/$source" "out.$extension"
    fi
  done
done
addCase 1 -
addCase 3 - "$PWD/tests/data/conformance/absent.tqf" out.BMP
addCase 5 - "$PWD/samples/badge.tqf" out.PNG
addCase 6 - "$PWD/samples/badge.tqf" missing/out.GIF
addCase 0 badge.BMP "$PWD/samples/badge.tqf"

runCase() {
  local number="$1" line
  line="$(sed -n "${number}p" "$work/cases")"
  local IFS=$'\t'
  local -a fields
  read -r -a fields <<<"$line"
  local expected="${fields[0]}" output="${fields[1]}"
  local -a arguments=("${fields[@]:2}")
  IFS=' '
  local shown="pellcvt ${arguments[*]}"
  local folder="$work/case$number"
  mkdir -p "$folder"
  local status=0
  (cd "$folder" && valgrind -q --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --log-file=../case$number.valgrind "$program" "${arguments[@]}" >../case$number.out 2>&1) ||
    status=$?
  local left
  left="$(cd "$folder" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')"
  local want=""
  [ "$output" != "-" ] && want="$output "
  if [ "$status" -ne "$expected" ] || [ "$left" != "$want" ] || [ -s "$work/case$number.valgrind" ]; then
    echo "FAIL: $shown: exit $status (expected $expected), left '${left}' (expected '${want}')"
    cat "$work/case$number.valgrind"
    return 1
  fi
  echo "ok: $shown"
}
export -f runCase
export work program

total="$(wc -l <"$cases")"
echo "== Valgrind memcheck: pellcvt, $total cases"
# The cases are independent; each runs in a folder of its own, one per core at a time.
if seq 1 "$total" | xargs -P "$(nproc)" -I{} bash -c 'runCase {}' >"$work/report"; then
  echo "memcheck: all $total cases clean"
else
  grep -v '^ok:' "$work/report" >&2 || true
  echo "memcheck: $(grep -c '^FAIL' "$work/report") of $total cases failed" >&2
  exit 1
fi

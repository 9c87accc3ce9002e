#!/usr/bin/env bash
# pellcvt and pelltool against ImageMagick and an empty program, side by side.
#
#   scripts/compare_speed.sh [ROUNDS] [BATCH_ROUNDS]
#   CORES="plain avx2 avx512" scripts/compare_speed.sh ...   (or CORES=all)
#
# Single pictures (ROUNDS rounds, default 41): pellcvt converts samples/sunset.tqf to BMP,
# GIF and JPEG and the worst picture (a code change on every line, made by make_samples
# --worst) to JPEG; ImageMagick's convert converts the same pictures, already as BMP files,
# to the same formats; an empty C++ program, dynamically linked, prints one line (and the same
# program linked statically, for the floor of a static one). Each writes over its previous
# round's output; the BMP conversions also run to a file that is not there yet ("-new").
#
# Batches (BATCH_ROUNDS rounds, default 5; 0 skips them): 1000 pictures (the two samples, 500
# copies each) converted by `pelltool convert` to PNG, GIF and BMP, and by ImageMagick's
# mogrify, from the same pictures as BMP files, to PNG and GIF. Then pelltool to PNG on 100
# and 4000 pictures, for its peak memory.
#
# Every round runs each command once, the order rotating from round to round, so that load
# changes on the shared machine fall on all of them alike, and the step through the list
# changing, so that each command follows a different one from round to round. Each run is timed by a small timer
# (posix_spawn, CLOCK_MONOTONIC, and from wait4 the child's user + system CPU time, minor
# page faults and peak resident memory). Medians are printed, and the load average before and
# after. PELLCVT and PELLTOOL name the programs (default build/pellcvt, build/pelltool);
# BEFORE_PELLCVT / BEFORE_PELLTOOL add another build of each to every comparison, e.g. one of
# main; CONVERT and MOGRIFY name ImageMagick's (default /usr/bin/convert, /usr/bin/mogrify).
#
# CORES lists the decoder's and merge's cores to run pellcvt and pelltool (and the builds
# before) on, each forced with PELL_CPU in their own environment only, all in the same
# rotation: every command of theirs is run once per core and round and named NAME-CORE; `all`
# is every core this machine runs. Without CORES they run on PELL_CPU as the caller set it, or
# on the core they pick by themselves. ImageMagick and the empty programs never get PELL_CPU.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-41}"
batchRounds="${2:-5}"
pellcvt="$(realpath "${PELLCVT:-build/pellcvt}")"
pelltool="$(realpath "${PELLTOOL:-build/pelltool}")"
makeSamples="$(realpath "${MAKE_SAMPLES:-build/make_samples}")"
convert="${CONVERT:-/usr/bin/convert}"
mogrify="${MOGRIFY:-/usr/bin/mogrify}"
for program in "$pellcvt" "$pelltool" "$makeSamples"; do
  [ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
done
[ -x "$convert" ] && [ -x "$mogrify" ] || { echo "no ImageMagick: apt-get install imagemagick" >&2; exit 1; }
read -r -a cores <<< "${CORES:-${PELL_CPU:-}}"
unset PELL_CPU
if [ "${cores[*]:-}" = all ]; then
  cores=()
  for core in plain avx2 avx512 neon; do
    PELL_CPU=$core "$pelltool" --version >/dev/null 2>&1 && cores+=("$core")
  done
fi
[ ${#cores[@]} -gt 0 ] || cores=("")  # the programs' own choice
for core in "${cores[@]}"; do
  [ -z "$core" ] || PELL_CPU=$core "$pelltool" --version >/dev/null ||
    { echo "core $core: not run here" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$makeSamples" --worst "$work" >/dev/null
cp samples/sunset.tqf samples/badge.tqf "$work/"

cat > "$work/empty.cpp" <<'CPP'
#include <cstdio>
int main() { std::puts("empty"); return 0; }
CPP
cat > "$work/timer.cpp" <<'CPP'
// timer [-e NAME=VALUE]... COMMAND ARGS...: runs the command with its output thrown away, each
// NAME set to VALUE in its environment only, and prints
// "<wall ns> <cpu ns> <minor faults> <peak resident KiB>"; exit code 1 when it failed.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>
extern char** environ;
int main(int argc, char** argv) {
  int first = 1;
  std::vector<char*> settings;
  for (; first + 1 < argc && std::strcmp(argv[first], "-e") == 0; first += 2) settings.push_back(argv[first + 1]);
  if (first >= argc) return 2;
  // The caller's environment less every name set here, then the settings: built before the
  // clock starts.
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (char* setting : settings) {
      std::size_t name = std::strcspn(setting, "=");
      replaced |= std::strncmp(*entry, setting, name + 1) == 0;
    }
    if (!replaced) environment.push_back(*entry);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  environment.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  if (posix_spawn(&pid, argv[first], &actions, nullptr, argv + first, environment.data()) != 0) return 1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  clock_gettime(CLOCK_MONOTONIC, &stop);
  long long wall = (stop.tv_sec - start.tv_sec) * 1000000000LL + (stop.tv_nsec - start.tv_nsec);
  long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
  std::printf("%lld %lld %ld %ld\n", wall, cpu, usage.ru_minflt, usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
CPP
g++ -O2 -o "$work/empty" "$work/empty.cpp"
g++ -O2 -static -o "$work/empty-static" "$work/empty.cpp"
g++ -O2 -o "$work/timer" "$work/timer.cpp"
# The programs timed are copies written here, as the empty programs are: how a program's file
# came into the page cache (just written, or read back from the disk) moves its start by a
# tenth, which would otherwise fall on one side of a comparison.
mkdir "$work/bin"
copyProgram() { cp "$1" "$work/bin/$2" && echo "$work/bin/$2"; }  # PROGRAM NAME
pellcvt="$(copyProgram "$pellcvt" pellcvt)"
pelltool="$(copyProgram "$pelltool" pelltool)"
[ -z "${BEFORE_PELLCVT:-}" ] || beforePellcvt="$(copyProgram "$(realpath "$BEFORE_PELLCVT")" before-pellcvt)"
[ -z "${BEFORE_PELLTOOL:-}" ] || beforePelltool="$(copyProgram "$(realpath "$BEFORE_PELLTOOL")" before-pelltool)"

# The pictures that ImageMagick starts from: the same ones, written by pellcvt as BMP.
for picture in sunset worst_code_every_line; do
  (cd "$work" && "$pellcvt" "$picture.tqf" "$picture.bmp" >/dev/null)
done

# Each core of the list gets its own commands of pellcvt and pelltool, named NAME-CORE; the
# empty entry stands for the core the program picks by itself, with plain names.
labelOf() { echo "$1${2:+-$2}"; }  # PROGRAM-NAME CORE

names=()
commands=()
settings=()  # the timer's -e options of each command: PELL_CPU for pellcvt and pelltool
add() { names+=("$1"); commands+=("$2"); settings+=("${3:+-e PELL_CPU=$3}"); }  # NAME COMMAND [CORE]
addPellcvt() {  # NAME PROGRAM [CORE]
  add "$1-bmp" "$2 $work/sunset.tqf $work/$1.bmp" "${3:-}"
  add "$1-gif" "$2 $work/sunset.tqf $work/$1.gif" "${3:-}"
  add "$1-jpg" "$2 $work/sunset.tqf $work/$1.jpg" "${3:-}"
  add "$1-worst-jpg" "$2 $work/worst_code_every_line.tqf $work/$1-worst.jpg" "${3:-}"
}

# Runs every command of names/commands once per round, rotating; the timings of command i
# go to $work/<name>.times. The step between commands changes from round to round (every step
# prime to the count, in turn), so that no command always runs after the same one: a program
# run after ImageMagick's largest ran up to a fifth slower than the same program run after
# another small one.
runRounds() {  # ROUNDS [PREPARE-FUNCTION]
  local count=${#names[@]} round k i step steps=()
  for ((step = 1; step < count || step == 1; ++step)); do
    local a=$step b=$count
    while ((b)); do local t=$((a % b)); a=$b; b=$t; done
    ((a == 1)) && steps+=("$step")
  done
  for name in "${names[@]}"; do : > "$work/$name.times"; done
  for ((round = 0; round < $1; ++round)); do
    step=${steps[$((round % ${#steps[@]}))]}
    for ((k = 0; k < count; ++k)); do
      i=$(( (round + k * step) % count ))
      [ $# -gt 1 ] && "$2" "${names[$i]}"
      # shellcheck disable=SC2086  # the command's words are split on purpose
      "$work/timer" ${settings[$i]} ${commands[$i]} >> "$work/${names[$i]}.times" ||
        { echo "${names[$i]} failed" >&2; exit 1; }
    done
  done
}

median() {  # TIMES-FILE COLUMN: the median of that column
  cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END {
    printf "%.0f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
declare -A wall cpu faults rss
summarise() {
  printf '%-26s %10s %10s %8s %9s\n' command "wall µs" "cpu µs" faults "peak KiB"
  for name in "${names[@]}"; do
    wall[$name]=$(( $(median "$work/$name.times" 1) / 1000 ))
    cpu[$name]=$(( $(median "$work/$name.times" 2) / 1000 ))
    faults[$name]=$(median "$work/$name.times" 3)
    rss[$name]=$(median "$work/$name.times" 4)
    printf '%-26s %10s %10s %8s %9s\n' "$name" "${wall[$name]}" "${cpu[$name]}" "${faults[$name]}" "${rss[$name]}"
  done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ratios() {  # LABEL NAME-A NAME-B: "LABEL  wall; cpu" of A over B
  printf '  %-34s %s; %s\n' "$1" "$(ratio "${wall[$2]}" "${wall[$3]}")" "$(ratio "${cpu[$2]}" "${cpu[$3]}")"
}
loadAverage() { cut -d' ' -f1-3 /proc/loadavg; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs); load average before: $(loadAverage)"
echo "pellcvt and pelltool cores: ${cores[*]:-their own choice}"

add empty "$work/empty"
add empty-static "$work/empty-static"
for core in "${cores[@]}"; do
  addPellcvt "$(labelOf pellcvt "$core")" "$pellcvt" "$core"
  [ -n "${BEFORE_PELLCVT:-}" ] && addPellcvt "$(labelOf before "$core")" "$beforePellcvt" "$core"
done
add convert-bmp "$convert $work/sunset.bmp $work/c.bmp"
add convert-gif "$convert $work/sunset.bmp $work/c.gif"
add convert-jpg "$convert $work/sunset.bmp -quality 95 -sampling-factor 1x1 $work/c.jpg"
add convert-worst-jpg "$convert $work/worst_code_every_line.bmp -quality 95 -sampling-factor 1x1 $work/c-worst.jpg"
# The same BMP conversions to a file that is not there yet (removed before each run, untimed):
# replacing a file costs the old one's removal (on a filesystem mounted with `discard`, a wait
# for the disk) and, on ext4, starting to write the new one out.
for core in "${cores[@]}"; do
  label="$(labelOf pellcvt "$core")"
  add "$label-bmp-new" "$pellcvt $work/sunset.tqf $work/$label-bmp-new.bmp" "$core"
  if [ -n "${BEFORE_PELLCVT:-}" ]; then
    label="$(labelOf before "$core")"
    add "$label-bmp-new" "$beforePellcvt $work/sunset.tqf $work/$label-bmp-new.bmp" "$core"
  fi
done
add convert-bmp-new "$convert $work/sunset.bmp $work/convert-bmp-new.bmp"
removeNewOutput() { case "$1" in *-new) rm -f "$work/$1.bmp" ;; esac; }
runRounds "$rounds" removeNewOutput
echo
echo "single pictures: $rounds rounds, medians"
summarise
echo
echo "ratios of medians (wall; cpu):"
ratios "empty-static / empty" empty-static empty
for core in "${cores[@]}"; do
  label="$(labelOf pellcvt "$core")"
  ratios "$label-bmp / empty" "$label-bmp" empty
  ratios "$label-bmp-new / empty" "$label-bmp-new" empty
  for format in bmp bmp-new gif jpg worst-jpg; do
    ratios "convert / $label, $format" "convert-$format" "$label-$format"
  done
  if [ -n "${BEFORE_PELLCVT:-}" ]; then
    ratios "$(labelOf before "$core")-bmp-new / empty" "$(labelOf before "$core")-bmp-new" empty
    for format in bmp bmp-new gif jpg worst-jpg; do
      ratios "$(labelOf before "$core") / $label, $format" "$(labelOf before "$core")-$format" "$label-$format"
    done
  fi
done
echo "load average after: $(loadAverage)"
[ "$batchRounds" -gt 0 ] || exit 0

# ---- batches
makeBatch() {  # FOLDER COPIES-OF-EACH-SAMPLE
  mkdir -p "$1"
  local sample i
  for sample in sunset badge; do
    # Copies, not links: pelltool takes a file reached by two names once.
    for ((i = 0; i < $2; ++i)); do cp "$work/$sample.tqf" "$1/$sample-$i.tqf"; done
  done
}
makeBatch "$work/in" 500
makeBatch "$work/in100" 50
makeBatch "$work/in4000" 2000
"$pelltool" convert "$work/in" -o "$work/bmp" --to bmp >/dev/null
bmps=("$work"/bmp/*.bmp)
files=$(( ${#bmps[@]} ))

names=()
commands=()
settings=()
addPelltool() {  # NAME PROGRAM [CORE]
  for format in png gif bmp; do
    add "$1-$format" "$2 convert $work/in -o $work/out-$1-$format --to $format" "${3:-}"
  done
}
for core in "${cores[@]}"; do
  addPelltool "$(labelOf pelltool "$core")" "$pelltool" "$core"
  [ -n "${BEFORE_PELLTOOL:-}" ] && addPelltool "$(labelOf before "$core")" "$beforePelltool" "$core"
done
add mogrify-png "$mogrify -path $work/out-mogrify-png -format png ${bmps[*]}"
add mogrify-gif "$mogrify -path $work/out-mogrify-gif -format gif ${bmps[*]}"
# Peak memory against the batch's size, on the first core of the list: it is the batch's plan.
memoryLabel="$(labelOf pelltool "${cores[0]}")"
add "$memoryLabel-png-100" "$pelltool convert $work/in100 -o $work/out-$memoryLabel-png-100 --to png" "${cores[0]}"
add "$memoryLabel-png-4000" "$pelltool convert $work/in4000 -o $work/out-$memoryLabel-png-4000 --to png" "${cores[0]}"
emptyOutput() { rm -rf "$work/out-$1"; mkdir -p "$work/out-$1"; }
runRounds "$batchRounds" emptyOutput
echo
echo "batches of $files pictures (the two samples, $(( files / 2 )) copies each): $batchRounds rounds, medians"
summarise
echo
echo "files per second (wall), and ratios:"
for name in "${names[@]}"; do
  case "$name" in *-100 | *-4000) continue ;; esac
  printf '  %-20s %6.0f files/s\n' "$name" "$(awk -v n="$files" -v t="${wall[$name]}" 'BEGIN { print n / (t / 1e6) }')"
done
for core in "${cores[@]}"; do
  label="$(labelOf pelltool "$core")"
  for format in png gif; do
    echo "  mogrify / $label, $format $(ratio "${wall[mogrify-$format]}" "${wall[$label-$format]}")" \
      "(cpu $(ratio "${cpu[mogrify-$format]}" "${cpu[$label-$format]}"))"
  done
done
echo "  peak memory, $memoryLabel to png: 100 files ${rss[$memoryLabel-png-100]} KiB," \
  "$files files ${rss[$memoryLabel-png]} KiB, 4000 files ${rss[$memoryLabel-png-4000]} KiB"
echo "file sizes, pelltool's PNG against ImageMagick's of the same picture:"
for core in "${cores[@]}"; do
  label="$(labelOf pelltool "$core")"
  for sample in sunset-0 badge-0; do
    printf '  %-24s %7s bytes  %7s bytes\n' "$label $sample" "$(stat -c %s "$work/out-$label-png/$sample.png")" \
      "$(stat -c %s "$work/out-mogrify-png/$sample.png")"
  done
done
echo "load average after: $(loadAverage)"

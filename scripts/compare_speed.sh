#!/usr/bin/env bash
# Wall time of one whole pellcvt run against ImageMagick's convert and an empty program.
#
#   scripts/compare_speed.sh [ROUNDS]
#
# Converts samples/sunset.tqf with pellcvt to BMP, GIF and JPEG; converts the same picture,
# already as a BMP (written by pellcvt), with ImageMagick's convert to the same formats; and
# runs an empty C++ program that prints one line. Every round runs each command once, the
# order rotating from round to round, so that load changes on the machine fall on all of
# them alike. Each run is timed by a small timer program (posix_spawn, CLOCK_MONOTONIC, and
# the child's user + system CPU time from wait4); the medians and ratios of medians are
# printed. ROUNDS defaults to 41. PELLCVT names the program (default build/pellcvt),
# CONVERT ImageMagick's (default /usr/bin/convert, Debian's package).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-41}"
pellcvt="$(realpath "${PELLCVT:-build/pellcvt}")"
convert="${CONVERT:-/usr/bin/convert}"
[ -x "$pellcvt" ] || { echo "no $pellcvt: build first" >&2; exit 1; }
[ -x "$convert" ] || { echo "no $convert: apt-get install imagemagick" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp samples/sunset.tqf "$work/sunset.tqf"

cat > "$work/empty.cpp" <<'CPP'
#include <cstdio>
int main() { std::puts("empty"); return 0; }
CPP
cat > "$work/timer.cpp" <<'CPP'
// timer COMMAND ARGS...: runs the command with its output thrown away and prints
// "<wall ns> <cpu ns>"; exit code 1 when the command failed.
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
extern char** environ;
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  if (posix_spawn(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0) return 1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  clock_gettime(CLOCK_MONOTONIC, &stop);
  long long wall = (stop.tv_sec - start.tv_sec) * 1000000000LL + (stop.tv_nsec - start.tv_nsec);
  long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
  std::printf("%lld %lld\n", wall, cpu);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
CPP
g++ -O2 -o "$work/empty" "$work/empty.cpp"
g++ -O2 -o "$work/timer" "$work/timer.cpp"

# The BMP that convert starts from: the same picture, written by pellcvt.
(cd "$work" && "$pellcvt" sunset.tqf sunset.bmp >/dev/null)

names=(empty pellcvt-bmp pellcvt-gif pellcvt-jpg convert-bmp convert-gif convert-jpg)
commands=(
  "$work/empty"
  "$pellcvt $work/sunset.tqf $work/p.bmp"
  "$pellcvt $work/sunset.tqf $work/p.gif"
  "$pellcvt $work/sunset.tqf $work/p.jpg"
  "$convert $work/sunset.bmp $work/c.bmp"
  "$convert $work/sunset.bmp $work/c.gif"
  "$convert $work/sunset.bmp $work/c.jpg"
)
count=${#names[@]}
for name in "${names[@]}"; do : > "$work/$name.times"; done
for ((round = 0; round < rounds; ++round)); do
  for ((k = 0; k < count; ++k)); do
    i=$(( (round + k) % count ))
    # shellcheck disable=SC2086  # the command's words are split on purpose
    "$work/timer" ${commands[$i]} >> "$work/${names[$i]}.times" ||
      { echo "${names[$i]} failed" >&2; exit 1; }
  done
done

median() {  # column 1 (wall) or 2 (cpu) of a times file, in microseconds
  cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.0f", m / 1000 }'
}
declare -A wall cpu
for name in "${names[@]}"; do
  wall[$name]=$(median "$work/$name.times" 1)
  cpu[$name]=$(median "$work/$name.times" 2)
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "rounds: $rounds, order rotating each round; medians in microseconds"
printf '%-12s %10s %10s\n' command wall cpu
for name in "${names[@]}"; do printf '%-12s %10s %10s\n' "$name" "${wall[$name]}" "${cpu[$name]}"; done
echo
echo "ratios of medians (wall):"
echo "  pellcvt-bmp / empty        $(ratio "${wall[pellcvt-bmp]}" "${wall[empty]}")"
for format in bmp gif jpg; do
  echo "  convert-$format / pellcvt-$format  $(ratio "${wall[convert-$format]}" "${wall[pellcvt-$format]}")"
done
echo "ratios of medians (cpu):"
echo "  pellcvt-bmp / empty        $(ratio "${cpu[pellcvt-bmp]}" "${cpu[empty]}")"
for format in bmp gif jpg; do
  echo "  convert-$format / pellcvt-$format  $(ratio "${cpu[convert-$format]}" "${cpu[pellcvt-$format]}")"
done

#!/usr/bin/env bash
# Report export memory: a whole-process simulation of fennrow-cli over a tree of FILES files keeps
# one report row per item; the same run with --export also writes the three report files. The
# export must add under 8 MB to the run's peak (it writes row by row). Figures only; nothing here
# fails on a number.
#
#   bash bench/run-export.sh            (FILES=1000000 by default; the tree lives on /dev/shm)
set -euo pipefail

cd "$(dirname "$0")/.."
FILES=${FILES:-1000000}
BUILD=build/release

if [ ! -x /usr/bin/time ]; then
  echo "needs /usr/bin/time (Debian package 'time'; scripts/install-deps.sh installs it)" >&2
  exit 1
fi
[ -f "$BUILD/build.ninja" ] || cmake --preset release >/dev/null
cmake --build "$BUILD" -j "${JOBS:-8}" --target fennrow_bench_report fennrow-cli >/dev/null

base=${BENCH_TMP:-/dev/shm}
work=$(mktemp -d "$base/fennrow-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/temp" "$work/reports"
echo "== export of a simulation over $FILES files (tree in $work)"
"$BUILD/bench/fennrow_bench_report" make-tree "$work/tree" "$FILES"

run() {
  # Peak resident set size in KiB, and the wall time.
  XDG_CONFIG_HOME="$work/config" TEMP="$work/temp" /usr/bin/time -f "%M %e" -o "$work/time.txt" \
    "$BUILD/fennrow-cli" --simulate --set SubDir=1 "$@" "$work/tree" >"$work/out.txt" 2>"$work/err.txt" || true
  cat "$work/time.txt"
}

read -r rows_kib rows_s < <(run)
read -r export_kib export_s < <(run --export "$work/reports")
rows=$(grep -c '' "$work"/reports/*"FW Success.txt" || true)
awk -v a="$rows_kib" -v b="$export_kib" -v sa="$rows_s" -v sb="$export_s" -v n="$rows" 'BEGIN {
  printf "peak RSS of the simulation: %d KiB (%.1f s); with the export of %d success lines: %d KiB (%.1f s)\n", a, sa, n, b, sb
  printf "the export adds %.1f MiB to the peak (target < 8 MiB)\n", (b - a) / 1024
}'

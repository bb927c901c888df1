#!/usr/bin/env bash
# Report benchmarks: the row store and its sort (Google Benchmark), then a whole-process simulation
# of fennrow-cli over a tree of FILES files, with and without report rows, to measure what a row
# costs in peak memory, and once more with --export, to measure what writing the three report
# files adds to the run's peak (they are written row by row). Figures only; nothing here fails on
# a number.
#
#   bash bench/run-report.sh            (FILES=1000000 by default; the tree lives on /dev/shm)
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
bench="$BUILD/bench/fennrow_bench_report"

echo "== row store and sorting (1,000,000 rows)"
"$bench" rows

base=${BENCH_TMP:-/dev/shm}
work=$(mktemp -d "$base/fennrow-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/temp" "$work/reports"
echo "== whole-process simulation over $FILES files (tree in $work)"
"$bench" make-tree "$work/tree" "$FILES"

run() {
  # Peak resident set size in KiB, and the wall time.
  XDG_CONFIG_HOME="$work/config" TEMP="$work/temp" /usr/bin/time -f "%M %e" -o "$work/time.txt" \
    "$BUILD/fennrow-cli" "$@" "$work/tree" >"$work/out.txt" 2>"$work/err.txt" || true
  cat "$work/time.txt"
}

# Without rows: a real run of the default profile (it changes nothing) with detailed logging off.
read -r base_kib base_s < <(run --set SubDir=1 --set DetailedLogging=0)
# With rows: a simulation keeps one row per item.
read -r rows_kib rows_s < <(run --simulate --set SubDir=1 --set DetailedLogging=1)
grep -E 'file\(s\) analysed' "$work/out.txt" || true
# With rows and their export.
read -r export_kib export_s < <(run --simulate --set SubDir=1 --set DetailedLogging=1 --export "$work/reports")
lines=$(cat "$work"/reports/*"FW Success.txt" | wc -l)

rows=$((FILES + FILES / 1000 + 1))
awk -v a="$base_kib" -v b="$rows_kib" -v n="$rows" -v sa="$base_s" -v sb="$rows_s" 'BEGIN {
  printf "peak RSS without rows: %d KiB (%.1f s); with %d rows: %d KiB (%.1f s)\n", a, sa, n, b, sb
  printf "report rows: %.1f bytes per row (target <= 200)\n", (b - a) * 1024 / n
}'
awk -v a="$rows_kib" -v b="$export_kib" -v s="$export_s" -v n="$lines" 'BEGIN {
  printf "with the export of %d success lines: %d KiB (%.1f s); the export adds %.1f MiB (target < 8)\n", n, b, s, (b - a) / 1024
}'

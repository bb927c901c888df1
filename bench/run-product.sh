#!/usr/bin/env bash
# The programs people run, timed as whole processes against the floor of the same work, in one
# interleaved run (A B B A ...; the ratio taken pair by pair, its median quoted), each figure beside
# its target:
#  1. fennrow-cli --simulate over 1,000,000 files in 1,000 folders against `find` over the tree:
#     wall <= 3x, CPU (user + system of all threads) <= 5x, peak memory <= 32 MiB; with --export,
#     <= 200 bytes per row above the run without it. A simulation that shows counts only needs
#     nothing of its files but their names; the same with a date alone (each file's time of day
#     kept) reads every file, and is shown beside it as a breakdown, against the same figures and
#     the floor of that work: `find` reading every file's modified time
#  2. fennrow-cli setting the modified time of 100,000 files against the C nftw + utimensat
#     baseline: wall <= 1.2x, CPU <= 2x
#  3. both again on two processors (taskset -c 0,1): no worse than on all of them
# FENNROW_BENCH_RUNS pairs each (default 9); FENNROW_BENCH_DIR chooses where the trees go (default:
# the build tree, shared with run-engine.sh); FENNROW_BENCH_PINNED=0 leaves out the two-processor
# rounds. The engine alone, without the program around it, is the breakdown in run-engine.sh.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
runs=${FENNROW_BENCH_RUNS:-9}
pinned=${FENNROW_BENCH_PINNED:-1}
when="2020-01-01 12:00:00"

bench_need_time
bench_build fennrow-cli
cli="$build/fennrow-cli"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fennrow-bench-product.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/state" "$scratch/temp" "$scratch/reports"

# measure FILE SETUP CMD...: one run of CMD after SETUP (untimed; "" for none), its figures
# appended to FILE as "wall cpu peak-KiB"
measure() {
  local file=$1 setup=$2
  shift 2
  if [ -n "$setup" ]; then $setup; fi
  XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" TEMP="$scratch/temp" \
    /usr/bin/time -f "%e %U %S %M" -o "$scratch/time.txt" "$@" >/dev/null 2>"$scratch/err.txt" || true
  awk '{printf "%.3f %.3f %d\n", $1, $2 + $3, $4}' "$scratch/time.txt" >>"$file"
  rm -f "$scratch/reports"/*
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
column_of() { awk -v c="$2" '{print $c}' "$1"; }
# The median of the pairwise ratios of column C of files A and B.
pair_ratio() { paste -d' ' "$1" "$2" | awk -v c="$3" '{n = NF / 2; printf "%.3f\n", $c / ($(c + n) > 0 ? $(c + n) : 1e-9)}' | median; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN {print (v <= t) ? "met" : "MISSED"}'; }

# compare LABEL SETUP WALL_TARGET CPU_TARGET 'BASELINE CMD' CMD...: the pairs interleaved, one
# warm-up each first; prints the medians and the pairwise ratios against their targets
compare() {
  local label=$1 setup=$2 wall_target=$3 cpu_target=$4 base=$5
  shift 5
  local a="$scratch/a.txt" b="$scratch/b.txt"
  : >"$a"
  : >"$b"
  measure /dev/null "$setup" "$@"
  measure /dev/null "$setup" $base
  # Every other pair runs the baseline first, so that neither side gains from its place.
  for i in $(seq "$runs"); do
    if ((i % 2)); then
      measure "$a" "$setup" "$@"
      measure "$b" "$setup" $base
    else
      measure "$b" "$setup" $base
      measure "$a" "$setup" "$@"
    fi
  done
  local wall cpu peak bwall bcpu rwall rcpu
  wall=$(column_of "$a" 1 | median)
  cpu=$(column_of "$a" 2 | median)
  peak=$(column_of "$a" 3 | median)
  bwall=$(column_of "$b" 1 | median)
  bcpu=$(column_of "$b" 2 | median)
  rwall=$(pair_ratio "$a" "$b" 1)
  rcpu=$(pair_ratio "$a" "$b" 2)
  LAST_PEAK=$peak
  printf '%s\n' "$label"
  printf '  wall  %7.3f s  baseline %7.3f s  ratio %5.2f  (target <= %s: %s)\n' \
    "$wall" "$bwall" "$rwall" "$wall_target" "$(verdict "$rwall" "$wall_target")"
  printf '  CPU   %7.3f s  baseline %7.3f s  ratio %5.2f  (target <= %s: %s)\n' \
    "$cpu" "$bcpu" "$rcpu" "$cpu_target" "$(verdict "$rcpu" "$cpu_target")"
  printf '  peak memory %8.1f MiB\n' "$(awk -v k="$peak" 'BEGIN {print k / 1024}')"
}

peak_of() {  # peak_of CMD...: the median peak memory in KiB of the command's runs
  local f="$scratch/peak.txt"
  : >"$f"
  for _ in $(seq "$runs"); do measure "$f" "" "$@"; done
  column_of "$f" 3 | median
}

small=$(bench_tree t100k 1000 100)
large=$(bench_tree t1m 1000 1000)
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; medians of $runs pairs"

simulate=("$cli" --simulate --recursive --modified "$when")
simulate_reading=("$cli" --simulate --recursive --modified "${when%% *}")
modify=("$cli" --recursive --files-only --modified "$when")
# The times put back and written out: the write-back of the previous run would fall into the next.
reset_small() {
  "$baseline" reset "$small"
  sync
}

round() {  # round PREFIX...: both comparisons, each command run under PREFIX (may be empty)
  compare "simulation, 1,000,000 files: fennrow-cli --simulate vs find" "" 3 5 "$* find $large" \
    "$@" "${simulate[@]}" "$large"
  printf '  peak memory target <= 32 MiB: %s\n' "$(verdict "$LAST_PEAK" 32768)"
  compare "  breakdown: the same reading every file (a date alone) vs find -printf %T@" "" 3 5 \
    "$* find $large -printf %T@" \
    "$@" "${simulate_reading[@]}" "$large"
  compare "modified time, 100,000 files: fennrow-cli vs nftw + utimensat" reset_small 1.2 2 \
    "$* $baseline touch $small 1577880000" "$@" "${modify[@]}" "$small"
}

echo "== all processors"
round
if [ "$pinned" = 1 ]; then
  echo "== two processors (taskset -c 0,1)"
  round taskset -c 0,1
fi

echo "== memory per row: fennrow-cli --simulate --export over 100,000 and 1,000,000 files"
plain_small=$(peak_of "${simulate[@]}" "$small")
plain_large=$(peak_of "${simulate[@]}" "$large")
export_large=$(peak_of "${simulate[@]}" --export "$scratch/reports" "$large")
rows=1001001
per_row=$(awk -v e="$export_large" -v p="$plain_large" -v n="$rows" 'BEGIN {printf "%.0f", (e - p) * 1024 / n}')
printf '  without --export: %d KiB at 100,000 files, %d KiB at 1,000,000 (%d bytes per item of growth)\n' \
  "$plain_small" "$plain_large" "$(awk -v s="$plain_small" -v l="$plain_large" 'BEGIN {printf "%.0f", (l - s) * 1024 / 900900}')"
printf '  with --export:    %d KiB at 1,000,000: %s bytes per row above the run without it (target <= 200: %s)\n' \
  "$export_large" "$per_row" "$(verdict "$per_row" 200)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# A breakdown, not the product's figures: the engine alone, run without the progress callback, the
# summary log or report rows of the programs around it (those are timed whole in run-product.sh).
# Engine benchmarks against minimal baselines, on trees built for the purpose:
#  1. modified time of 100,000 files in 1,000 folders: engine vs nftw + utimensat (targets: wall time
#     <= 1.2x, CPU time of the whole process, its read-ahead threads included, <= 2x)
#  2. the same with the hidden attribute as well:     engine vs nftw + utimensat + setxattr
#  3. simulation over 1,000,000 files, detailed logging off: engine vs `find` (target <= 3x),
#     and peak memory at 100,000 and 1,000,000 files (must not grow with the item count).
# Best of three runs each. FENNROW_BENCH_DIR chooses where the trees go (default: the build tree).
set -euo pipefail

source "$(dirname "$0")/lib.sh"
runs=${FENNROW_BENCH_RUNS:-3}

bench_build fennrow_bench_engine
engine="$build/bench/fennrow_bench_engine"

# best SETUP CMD...: the smallest first field of the command's output over the runs (SETUP: a tree
# to reset first); best_field N SETUP CMD...: the same for field N
best() { best_field 1 "$@"; }
best_field() {
  local field=$1 setup=$2; shift 2
  local min=""
  for _ in $(seq "$runs"); do
    [ -n "$setup" ] && "$baseline" reset "$setup"
    sync
    local t
    t=$("$@" | awk -v f="$field" '{print $f}')
    if [ -z "$min" ] || awk "BEGIN{exit !($t < $min)}"; then min=$t; fi
  done
  echo "$min"
}

find_time() {
  local start end
  start=$(date +%s.%N)
  find "$1" >/dev/null
  end=$(date +%s.%N)
  awk "BEGIN{printf \"%.3f\", $end - $start}"
}

ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

echo "breakdown: the engine alone (the programs' own figures are in run-product.sh)"
small=$(bench_tree t100k 1000 100)
large=$(bench_tree t1m 1000 1000)

echo "== modified time, 100,000 files in 1,000 folders"
b1=$(best "$small" "$baseline" touch "$small" 1577880000)
e1=$(best "$small" "$engine" modified "$small")
bc1=$(best_field 3 "$small" "$baseline" touch "$small" 1577880000)
ec1=$(best_field 4 "$small" "$engine" modified "$small")
echo "wall: baseline ${b1}s  engine ${e1}s  ratio $(ratio "$e1" "$b1") (target <= 1.2)"
echo "CPU:  baseline ${bc1}s  engine ${ec1}s  ratio $(ratio "$ec1" "$bc1") (target <= 2)"

echo "== modified time and hidden attribute, 100,000 files"
b2=$(best "$small" "$baseline" touchattr "$small" 1577880000)
e2=$(best "$small" "$engine" attribute "$small")
echo "baseline ${b2}s  engine ${e2}s  ratio $(ratio "$e2" "$b2") (target <= 1.5)"

echo "== simulation, detailed logging off"
for dir in "$small" "$large"; do
  f=""
  for _ in $(seq "$runs"); do
    t=$(find_time "$dir")
    if [ -z "$f" ] || awk "BEGIN{exit !($t < $f)}"; then f=$t; fi
  done
  out=$("$engine" simulate "$dir")
  s=$(best "" "$engine" simulate "$dir")
  rss=$(echo "$out" | awk '{print $3}')
  items=$(echo "$out" | awk '{print $2}')
  echo "$(basename "$dir"): items $items  find ${f}s  engine ${s}s  ratio $(ratio "$s" "$f") (target <= 3)  peak RSS ${rss} KiB"
done

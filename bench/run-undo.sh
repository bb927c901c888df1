#!/usr/bin/env bash
# What an undo costs: fennrow-cli --undo of a run that set the modified time of 100,000 files (100
# folders of 1,000) against that run itself, in interleaved pairs (run, undo, run, undo ...; each
# undo takes back the run before it, so every run starts from the same tree; the ratio taken pair
# by pair, its median quoted), beside its target: wall <= 1.5x.
# Every run and undo starts with the disk written out, so that the write-back of the one before
# does not fall into it. FENNROW_BENCH_RUNS pairs (default 9); FENNROW_BENCH_DIR chooses where
# the tree goes (default: the build tree, shared with the other scripts).
set -euo pipefail

source "$(dirname "$0")/lib.sh"
runs=${FENNROW_BENCH_RUNS:-9}

bench_need_time
bench_build fennrow-cli
cli="$build/fennrow-cli"

scratch=$(mktemp -d "${work%/*}/fennrow-bench-undo.XXXXXX" 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/state" "$scratch/temp"

files=$(bench_tree t100k-wide 100 1000)

# timed FILE CMD...: one run of CMD, "wall cpu" appended to FILE; a failed run stops the script.
timed() {
  local file=$1
  shift
  sync
  if ! XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" TEMP="$scratch/temp" \
    /usr/bin/time -f "%e %U %S" -o "$scratch/time.txt" "$@" >"$scratch/out.txt" 2>"$scratch/err.txt"; then
    echo "failed: $*" >&2
    tail -n 5 "$scratch/out.txt" "$scratch/err.txt" >&2
    exit 1
  fi
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' "$scratch/time.txt" >>"$file"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
pair_ratio() { paste -d' ' "$1" "$2" | awk -v c="$3" '{printf "%.3f\n", $c / ($(c + 2) > 0 ? $(c + 2) : 1e-9)}' | median; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN {print (v <= t) ? "met" : "MISSED"}'; }

run=(--recursive --modified "2024-06-01 12:00:00" "$files")
# The tree's times set apart from the run's first (other scripts share it), so that every run
# changes every item and every undo gives every item back.
timed /dev/null "$cli" --recursive --modified "2001-01-01 00:00:00" "$files"
undo="$scratch/undo.txt" ran="$scratch/run.txt"
: >"$undo"
: >"$ran"
# One warm-up pair, then the counted ones.
timed /dev/null "$cli" "${run[@]}"
timed /dev/null "$cli" --undo
for _ in $(seq "$runs"); do
  timed "$ran" "$cli" "${run[@]}"
  timed "$undo" "$cli" --undo
  if ! grep -q '^100000 file(s) modified' "$scratch/out.txt"; then
    echo "the undo did not give every file back:" >&2
    cat "$scratch/out.txt" >&2
    exit 1
  fi
done

wall_undo=$(awk '{print $1}' "$undo" | median)
wall_run=$(awk '{print $1}' "$ran" | median)
ratio=$(pair_ratio "$undo" "$ran" 1)
cpu_ratio=$(pair_ratio "$undo" "$ran" 2)
printf 'undo of a 100,000-file modified-time run: %ss wall (the run: %ss), undo/run wall %sx (target <= 1.5x: %s), cpu %sx\n' \
  "$wall_undo" "$wall_run" "$ratio" "$(verdict "$ratio" 1.5)" "$cpu_ratio"

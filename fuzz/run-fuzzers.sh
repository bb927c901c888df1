#!/usr/bin/env bash
# Runs the fuzz targets in the background: WORKERS processes per target, each for SECONDS, all
# sharing one working corpus per target under build/fuzz/work/ (seeded from fuzz/corpus/).
# Findings land in build/fuzz/work/<target>/findings/. Usage:
#   fuzz/run-fuzzers.sh start [SECONDS] [TARGETS...]   (default 3600 s; jpeg exif iptc)
#   fuzz/run-fuzzers.sh status                          executions so far, per target
#   fuzz/run-fuzzers.sh stop
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
work="$build/work"
workers="${WORKERS:-4}"

# Inputs larger than the seeds only slow the fuzzer down.
max_len() {
  case "$1" in
    exif) echo 2048 ;;
    jpeg) echo 3072 ;;
    *) echo 2048 ;;
  esac
}

start() {
  local seconds="${1:-3600}"
  shift || true
  local targets=("$@")
  [ ${#targets[@]} -gt 0 ] || targets=(jpeg exif iptc)
  [ -f "$build/build.ninja" ] || cmake --preset fuzz -S "$root" >/dev/null
  cmake --build "$build" -j8 --target "${targets[@]/#/fuzz_}"
  for t in "${targets[@]}"; do
    mkdir -p "$work/$t/corpus" "$work/$t/findings" "$work/$t/logs"
    cp -n "$root/fuzz/corpus/$t/"* "$work/$t/corpus/" 2>/dev/null || true
    for ((i = 0; i < workers; i++)); do
      # No allocation stacks in reports: twice the speed; replay a finding in the asan build for them.
      ASAN_OPTIONS=malloc_context_size=0:detect_leaks=1 \
        setsid nohup "$build/fuzz/fuzz_$t" -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
        -max_total_time="$seconds" -reload=60 -print_final_stats=1 \
        -artifact_prefix="$work/$t/findings/" "$work/$t/corpus" \
        >"$work/$t/logs/worker-$i.log" 2>&1 &
      echo $! >"$work/$t/logs/worker-$i.pid"
    done
  done
}

status() {
  for dir in "$work"/*/; do
    local t total=0 n
    t="$(basename "$dir")"
    for log in "$dir"logs/worker-*.log; do
      [ -f "$log" ] || continue
      # The last progress line (or the final stats) of each worker.
      n="$(grep -aoE '^#[0-9]+|stat::number_of_executed_units: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$' || echo 0)"
      total=$((total + n))
    done
    local running=0
    for pid in "$dir"logs/worker-*.pid; do
      [ -f "$pid" ] && kill -0 "$(cat "$pid")" 2>/dev/null && running=$((running + 1))
    done
    echo "$t: $total executions, $running running, $(ls "$dir/findings" | wc -l) findings"
  done
}

stop() {
  for pid in "$work"/*/logs/worker-*.pid; do
    [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null || true
  done
}

cmd="${1:-status}"
shift || true
"$cmd" "$@"

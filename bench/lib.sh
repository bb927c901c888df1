# Sourced by the bench scripts: the release build, the tree builder and the checks they share.
# Sets root, build, work and baseline; the caller sets its own defaults after sourcing.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"
work=${FENNROW_BENCH_DIR:-$build/bench-engine}
baseline="$build/bench/engine_baseline"

# bench_build TARGET...: configures the release build once and builds the targets (the baseline too)
bench_build() {
  [ -f "$build/build.ninja" ] || cmake --preset release -S "$root" >/dev/null
  cmake --build "$build" --target "$@" engine_baseline -j "${JOBS:-8}" >/dev/null
}

bench_need_time() {
  if [ ! -x /usr/bin/time ]; then
    echo "needs /usr/bin/time (Debian package 'time'; scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
}

# bench_tree NAME FOLDERS FILES: the tree's path, built once. The marker holds the shape, so that
# two scripts asking for the same name with different shapes never share a tree unknowingly.
bench_tree() {
  local dir="$work/$1" shape="$2 x $3"
  if [ ! -f "$dir.done" ] || [ "$(cat "$dir.done")" != "$shape" ]; then
    rm -rf "$dir" "$dir.done"
    mkdir -p "$work"
    echo "building $dir ($2 folders x $3 files)..." >&2
    "$baseline" build "$dir" "$2" "$3"
    echo "$shape" >"$dir.done"
  fi
  echo "$dir"
}

#!/usr/bin/env bash
# The window under Xvfb: the time from exec to its first paint, and a run over 100,000 files from
# the window against fennrow-cli over the same tree, with the longest event-loop gap. Skips with
# the reason when there is no Xvfb. FENNROW_BENCH_DIR chooses where the tree goes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
[ -f "$build/build.ninja" ] || cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target fennrow fennrow-cli fennrow-shell -j 8 >/dev/null
status=0
/usr/bin/python3 "$root/bench/window/bench_window.py" "$build" || status=$?
[ $status -eq 77 ] && exit 0
exit $status

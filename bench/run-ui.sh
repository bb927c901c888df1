#!/usr/bin/env bash
# Window benchmarks on the offscreen platform: the report window with ROWS rows (1,000,000 by
# default) — feeding, sorting, repainting, its memory beyond the rows — and drops on the filter
# dialog. Figures only; nothing here fails on a number.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=build/release
[ -f "$BUILD/build.ninja" ] || cmake --preset release >/dev/null
cmake --build "$BUILD" -j "${JOBS:-8}" --target fennrow_bench_ui >/dev/null
# A fixed mmap threshold gives every large block freed (a sort's keys) back to the system at once,
# so that resident memory shows what is held rather than what the allocator keeps for later.
GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072 QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false' \
  XDG_RUNTIME_DIR=$(mktemp -d) "$BUILD/bench/fennrow_bench_ui" "${ROWS:-1000000}"

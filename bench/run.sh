#!/usr/bin/env bash
# Runs every benchmark script (bench/run-*.sh) in turn; each prints its own figures and ratios.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for script in "$here"/run-*.sh; do
  echo "== $(basename "$script")"
  bash "$script"
done

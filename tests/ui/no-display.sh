#!/usr/bin/env bash
# Without a display the window program says so in one line, points to fennrow-cli, and ends with 1.
set -uo pipefail
program=$1
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1)
status=$?
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
[ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] || { echo "more than one line: $output"; exit 1; }
case "$output" in
  *fennrow-cli*) echo "ok: $output" ;;
  *) echo "no pointer to fennrow-cli: $output"; exit 1 ;;
esac

#!/usr/bin/env bash
# Fails when a Qt header is included below ui/, or when an #include points up the layer order, between two folders of the same layer, or
# into core/linux/ from outside it. The order, lowest first:
#   core <- metadata, i18n, profile <- item <- engine <- settings, report <- app <- cli, ui <- tools
# Tests, benchmarks and fuzz targets sit above everything and may include any layer, but not the
# Linux realisation behind core/UPlatform.h.
set -euo pipefail
cd "$(dirname "$0")/.."

level_of() {
  case "$1" in
    core) echo 0 ;;
    metadata | i18n | profile) echo 1 ;;
    item) echo 2 ;;
    engine) echo 3 ;;
    settings | report) echo 4 ;;
    app) echo 5 ;;
    cli | ui) echo 6 ;;
    tools | tests | bench | fuzz) echo 7 ;;
    *) echo "" ;;
  esac
}

# The tracked sources; outside a git checkout, every source below the top folder but the builds.
source_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.h' '*.cpp'
  else
    find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -printf '%P\0'
  fi
}

status=0
while IFS=: read -r file line target; do
  from=${file%%/*}
  to=${target%%/*}
  from_level=$(level_of "$from")
  to_level=$(level_of "$to")
  [ -n "$from_level" ] || continue
  [ -n "$to_level" ] || [ "$target" = qt ] || continue  # a system or library header
  if [ "$target" = qt ]; then
    if [ "$from_level" -lt 6 ]; then
      echo "$file:$line: includes a Qt header: only ui/ and the programs above it may use Qt"
      status=1
    fi
    continue
  fi
  if [[ "$target" == core/linux/* && "$file" != core/linux/* ]]; then
    echo "$file:$line: includes $target: only core/linux/ may include its own headers"
    status=1
  elif [ "$to" != "$from" ] && [ "$from_level" -lt 7 ] && [ "$to_level" -ge "$from_level" ]; then
    echo "$file:$line: includes $target: $from/ may only include layers below it"
    status=1
  fi
done < <(source_files | xargs -0 awk '
  match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/) {
    t = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", t); sub(/"$/, "", t)
    print FILENAME ":" FNR ":" t
  }
  match($0, /^[ \t]*#[ \t]*include[ \t]*<Q[A-Za-z]*(\/[A-Za-z]*)?>/) { print FILENAME ":" FNR ":qt" }')

if [ $status -eq 0 ]; then echo "Includes follow the layer order"; fi
exit $status

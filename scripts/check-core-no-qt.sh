#!/usr/bin/env bash
# Fails when fennrow_core links a Qt target or its archive refers to a Qt symbol: the core stays
# free of Qt so that it can serve programs without windows.
#   check-core-no-qt.sh LINKS_FILE CORE_ARCHIVE
# LINKS_FILE holds the core's link libraries as CMake resolved them.
set -euo pipefail
links_file=$1
archive=$2
status=0
if grep -Eiq '(^|[;/ ])(Qt[0-9]*::|libQt|Qt[0-9]?[A-Z])' "$links_file"; then
  echo "fennrow_core links Qt: $(cat "$links_file")"
  status=1
fi
# Undefined symbols of the core that name a Qt class (QString::…, QObject::…).
if nm -C -u "$archive" 2>/dev/null | grep -Eq '(^|[ (<,])Q[A-Z][A-Za-z]+::'; then
  echo "fennrow_core refers to Qt symbols:"
  nm -C -u "$archive" | grep -E '(^|[ (<,])Q[A-Z][A-Za-z]+::' | sort -u | head -20
  status=1
fi
if [ $status -eq 0 ]; then echo "fennrow_core links no Qt"; fi
exit $status

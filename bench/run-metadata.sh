#!/usr/bin/env bash
# Photo-date benchmark: the camera JPEGs copied into FENNROW_BENCH_FILES (default 1,000) files, and
# all three EXIF dates set in each by our code, exiv2, exiftool and jhead (when installed), side by
# side with `cp -r` of the same files. "fennrow-cli" is a whole run of the program, which writes
# the date tags each photo has; "ours" sets all three tags, adding the missing ones (a third of
# these photos lack one, grow, and go through a flushed new file). Each tool works on a fresh
# copy; best of FENNROW_BENCH_RUNS (default 3) runs; each time is printed with its ratio to
# `cp -r`. Target: fennrow-cli <= 1x cp -r.
# Then checks with strace that reading the dates read no image data. FENNROW_BENCH_DIR chooses
# where the files go (default: the build tree).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
work=${FENNROW_BENCH_DIR:-$build/bench-metadata}
count=${FENNROW_BENCH_FILES:-1000}
runs=${FENNROW_BENCH_RUNS:-3}
corpus=${FENNROW_CAMERA_JPEG:-$root/tests/data/camera-jpeg}

[ -f "$build/build.ninja" ] || cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target fennrow_bench_metadata fennrow-cli -j 8 >/dev/null
ours="$build/bench/fennrow_bench_metadata"
cli="$build/fennrow-cli"

# The valid photos: the camera folder and the older reference files, not the damaged ones.
mapfile -t sources < <(find "$corpus" -maxdepth 2 -iname '*.jpg' ! -path '*/invalid/*' ! -name 'corrupted.jpg' | sort)
[ ${#sources[@]} -gt 0 ] || { echo "no photos in $corpus" >&2; exit 1; }
master="$work/master"
if [ ! -f "$master.done" ] || [ "$(ls "$master" | wc -l)" -ne "$count" ]; then
  rm -rf "$master" "$master.done"
  mkdir -p "$master"
  for ((i = 0; i < count; i++)); do
    src=${sources[i % ${#sources[@]}]}
    cp "$src" "$master/$(printf '%04d' "$i")-$(basename "$src" | tr -c 'A-Za-z0-9._\n-' '_')"
  done
  chmod u+w "$master"/*
  touch "$master.done"
fi
echo "$count files, $(du -sh "$master" | cut -f1), from ${#sources[@]} camera photos"

date_colon="2019:07:14 21:05:09"
fresh() {  # a new copy of the photos; the copy itself is not timed
  rm -rf "$work/run" "$work/copy"
  cp -r "$master" "$work/run"
  sync
}
seconds() {  # seconds CMD...: wall time of the command, in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/last.err" || { echo "failed: $* (see $work/last.err)" >&2; return 1; }
  end=$(date +%s.%N)
  awk "BEGIN{printf \"%.3f\", $end - $start}"
}
best() {  # best CMD...: smallest time over the runs, each on a fresh copy
  local min="" t
  for _ in $(seq "$runs"); do
    fresh
    t=$(seconds "$@")
    if [ -z "$min" ] || awk "BEGIN{exit !($t < $min)}"; then min=$t; fi
  done
  echo "$min"
}

copy_run() { cp -r "$work/run" "$work/copy"; }
exiv2_run() {
  exiv2 -M"set Exif.Photo.DateTimeOriginal $date_colon" -M"set Exif.Photo.DateTimeDigitized $date_colon" \
    -M"set Exif.Image.DateTime $date_colon" "$work/run"/*
}
exiftool_run() { exiftool -q -q -m -overwrite_original -P -AllDates="$date_colon" "$work/run"; }
# The product's own run: the photo date of every file set as a user would, which writes the date
# tags a photo has (adding one only with PhotoAddExif) and keeps the file-system times (left on,
# they would ask for the start time, which a volume without birth times refuses whenever the copy
# was made in an earlier second).
cli_run() {
  XDG_CONFIG_HOME="$work/config" "$cli" --set SubDir=1 --set DateTime=1 --set PhotoDate=1 --set PhotoTime=1 \
    --set CreatedDate=0 --set CreatedTime=0 --set ModifiedDate=0 --set ModifiedTime=0 --set AccessedDate=0 \
    --set AccessedTime=0 --set "PhotoValue=2019-07-14 21:05:09" "$work/run"
}
jhead_run() { jhead -q -ts2019:07:14-21:05:09 "$work/run"/*; }

base=$(best copy_run)
report() {  # report NAME SECONDS
  printf '%-12s %8.3f s  %6.2fx cp -r\n' "$1" "$2" "$(awk "BEGIN{print $2 / $base}")"
}
report "cp -r" "$base"
report "ours" "$(best "$ours" "$work/run")"
report "fennrow-cli" "$(best cli_run)"
command -v exiv2 >/dev/null && report "exiv2" "$(best exiv2_run)"
command -v exiftool >/dev/null && report "exiftool" "$(best exiftool_run)"
if command -v jhead >/dev/null; then report "jhead" "$(best jhead_run)"; else echo "jhead      not installed (FENNROW_DEPS=full scripts/install-deps.sh)"; fi

# Reading the date reads only what lies before the image data: the bytes our program reads from
# the largest photo, against its size.
if command -v strace >/dev/null; then
  big=$(ls -S "$master" | sed -n 1p)
  rm -rf "$work/one" && mkdir -p "$work/one" && cp "$master/$big" "$work/one/"
  strace -e trace=read,pread64 -o "$work/strace.log" "$ours" read "$work/one" >/dev/null
  # Only the reads of the photo itself: pread64 on its descriptor (the libraries are read with read).
  got=$(grep -E '^pread64\(' "$work/strace.log" | awk -F'= ' '{s += $NF} END {print s + 0}')
  echo "reading the date of a $(stat -c %s "$work/one/$big")-byte photo read $got bytes of it"
fi

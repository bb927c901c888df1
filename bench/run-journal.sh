#!/usr/bin/env bash
# What the run journal costs: fennrow-cli with the journal on against the same run with it off
# (the hidden JournalEnabled=0 setting), in interleaved pairs (on, off, on, off ...; the ratio taken
# pair by pair, its median quoted), each figure beside its target:
#  1. the modified time of 100,000 files (100 folders of 1,000): wall <= 1.10x, CPU <= 1.10x
#  2. the photo date of 1,000 camera photos (the tags each has): wall <= 1.10x, CPU <= 1.10x
# Every run starts from a tree put back and written out (the previous run's write-back would
# otherwise fall into the next), and every other pair runs the journal off first, so that neither
# side gains from its place. The differences sought are a few percent of runs that vary by more
# than that on a shared machine (the same run's CPU time moves by a fifth from one run to the
# next here), so the pairs are many: FENNROW_BENCH_RUNS (default 40) for the modified time, two and
# a half times as many for the photo runs, a tenth of a second each. FENNROW_BENCH_DIR
# chooses where the trees and the journals go (default: the build tree, the trees shared with the
# other scripts).
set -euo pipefail

source "$(dirname "$0")/lib.sh"
runs=${FENNROW_BENCH_RUNS:-40}
corpus=${FENNROW_CAMERA_JPEG:-$root/tests/data/camera-jpeg}

bench_build fennrow-cli
cli="$build/fennrow-cli"

scratch=$(mktemp -d "${work%/*}/fennrow-bench-journal.XXXXXX" 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/on" "$scratch/off/Fennrow" "$scratch/state" "$scratch/temp"
# The journal off: only this value in the settings, so that both runs use the same profile.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Fennrow\\Settings]\r\n"JournalEnabled"=dword:00000000\r\n' \
  >"$scratch/off/Fennrow/registry.reg"

files=$(bench_tree t100k-wide 100 1000)

photos="$work/photos1k"
if [ ! -f "$photos.done" ]; then
  rm -rf "$photos"
  mkdir -p "$photos"
  mapfile -t sources < <(find "$corpus" -maxdepth 1 -iname '*.jpg' | sort)
  for ((i = 0; i < 1000; i++)); do
    src=${sources[i % ${#sources[@]}]}
    cp "$src" "$photos/$(printf '%04d' "$i")-$(basename "$src" | tr -c 'A-Za-z0-9._\n-' '_')"
  done
  chmod u+w "$photos"/*
  touch "$photos.done"
fi

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; medians of $runs pairs (photos: $((runs * 5 / 2)))"
python3 - "$cli" "$baseline" "$files" "$photos" "$scratch" "$runs" <<'EOF'
import os, shutil, statistics, subprocess, sys, time

cli, baseline, files, photos, scratch, runs = sys.argv[1:6] + [int(sys.argv[6])]
photo_run = os.path.join(scratch, "photos")

def timed(config, args):
    """Wall and CPU seconds (user + system, all threads) of one fennrow-cli run."""
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(scratch, config),
               XDG_STATE_HOME=os.path.join(scratch, "state"), TEMP=os.path.join(scratch, "temp"))
    start = time.monotonic()
    child = subprocess.Popen([cli] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit(f"fennrow-cli {' '.join(args)} failed with status {status}")
    return wall, usage.ru_utime + usage.ru_stime

def reset_files():
    subprocess.run([baseline, "reset", files], check=True, stdout=subprocess.DEVNULL)
    os.sync()

def fresh_photos():
    shutil.rmtree(photo_run, ignore_errors=True)
    shutil.copytree(photos, photo_run)
    os.sync()

def compare(label, setup, args, count):
    pairs = []
    for i in range(count + 1):  # the first pair warms the caches up and is not counted
        pair = {}
        for config in ("on", "off") if i % 2 else ("off", "on"):
            setup()
            pair[config] = timed(config, args)
        if i > 0:
            pairs.append((pair["on"], pair["off"]))
    print(label)
    for name, k in (("wall", 0), ("CPU ", 1)):
        on = statistics.median(p[0][k] for p in pairs)
        off = statistics.median(p[1][k] for p in pairs)
        ratio = statistics.median(p[0][k] / max(p[1][k], 1e-9) for p in pairs)
        verdict = "met" if ratio <= 1.10 else "MISSED"
        print(f"  {name}  journal on {on:7.3f} s  off {off:7.3f} s  ratio {ratio:5.3f}  (target <= 1.10: {verdict})")

compare("modified time, 100,000 files: journal on vs off", reset_files,
        ["--recursive", "--files-only", "--modified", "2020-01-01 12:00:00", files], runs)
compare("photo date, 1,000 photos: journal on vs off", fresh_photos,
        ["--set", "SubDir=1", "--set", "DateTime=1", "--set", "PhotoDate=1", "--set", "PhotoTime=1",
         "--set", "CreatedDate=0", "--set", "CreatedTime=0", "--set", "ModifiedDate=0", "--set", "ModifiedTime=0",
         "--set", "AccessedDate=0", "--set", "AccessedTime=0", "--set", "PhotoValue=2019-07-14 21:05:09", photo_run], runs * 5 // 2)
EOF
echo "journals written: $(ls "$scratch/state/Fennrow/runs" | wc -l) kept of the runs, $(du -sh "$scratch/state" | cut -f1)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

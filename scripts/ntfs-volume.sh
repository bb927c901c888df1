#!/usr/bin/env bash
# Mounts or unmounts the small NTFS volume the platform tests use.
#   ntfs-volume.sh mount DIR    creates DIR.img (mkntfs) and mounts it on DIR through ntfs-3g
#   ntfs-volume.sh ensure DIR   mounts only when no working volume is mounted on DIR (for a test
#                               program run on its own, which must not pull the volume away from
#                               tests running beside it)
#   ntfs-volume.sh umount DIR   unmounts DIR and removes the image
# A mount left behind by an earlier run is replaced. When the volume cannot be mounted (not
# root, no /dev/fuse, ntfs-3g missing) the reason is written to DIR.status and the script still
# ends with 0, so that the tests skip with that reason instead of failing to start.
set -uo pipefail

action=${1:-}
dir=${2:-}
if [ -z "$action" ] || [ -z "$dir" ]; then
  echo "usage: $0 mount|ensure|umount DIR" >&2
  exit 2
fi
dir=$(realpath -m "$dir")
image="$dir.img"
status="$dir.status"
size_mb=${FENNROW_NTFS_MB:-64}

mkdir -p "$(dirname "$dir")"
# One mount or unmount at a time, also across parallel test runs.
exec 9>"$dir.lock"
flock 9

is_mounted() { mountpoint -q "$dir" 2>/dev/null; }

unmount() {
  if is_mounted; then
    fusermount -u "$dir" 2>/dev/null || umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null
  fi
  # A stale FUSE mount whose daemon died answers "Transport endpoint is not connected".
  if ! stat "$dir" >/dev/null 2>&1; then
    umount -l "$dir" 2>/dev/null || fusermount -uz "$dir" 2>/dev/null
  fi
}

fail() {
  echo "$1" >"$status"
  echo "NTFS test volume not available: $1"
  exit 0
}

if [ "$action" = ensure ]; then
  if is_mounted && stat "$dir" >/dev/null 2>&1; then
    exit 0
  fi
  action=mount
fi

case "$action" in
  mount)
    rm -f "$status"
    unmount
    if [ "$(id -u)" -ne 0 ]; then fail "not running as root"; fi
    if [ ! -c /dev/fuse ]; then fail "no /dev/fuse"; fi
    if ! command -v mkntfs >/dev/null || ! command -v ntfs-3g >/dev/null; then
      fail "ntfs-3g is not installed"
    fi
    mkdir -p "$dir" || fail "cannot create $dir"
    rm -f "$image"
    truncate -s "${size_mb}M" "$image" || fail "cannot create $image"
    mkntfs -F -Q -q -L fennrow-test "$image" >/dev/null 2>"$status.log" || fail "mkntfs failed: $(cat "$status.log")"
    # Named streams as user.* xattrs; compression stays available for folders marked for it.
    # The daemon must not inherit the lock descriptor, or it would hold the lock for its lifetime.
    ntfs-3g -o streams_interface=xattr,compression "$image" "$dir" 2>"$status.log" 9>&- ||
      fail "ntfs-3g mount failed: $(cat "$status.log")"
    rm -f "$status.log"
    is_mounted || fail "ntfs-3g reported success but $dir is not a mount point"
    echo "NTFS test volume mounted on $dir"
    ;;
  umount)
    unmount
    if is_mounted; then
      echo "cannot unmount $dir" >&2
      exit 1
    fi
    rm -f "$image" "$status" "$status.log"
    rmdir "$dir" 2>/dev/null || true
    echo "NTFS test volume removed"
    ;;
  *)
    echo "usage: $0 mount|ensure|umount DIR" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# Mounts or unmounts one of the small volumes the platform tests run on.
#   test-volume.sh KIND mount DIR    mounts a fresh volume of KIND on DIR:
#                                    ntfs   an mkntfs image DIR.img through ntfs-3g (FUSE)
#                                    btrfs  an mkfs.btrfs image DIR.img through a loop device
#                                    xfs    an mkfs.xfs image DIR.img through a loop device
#                                    tmpfs  a tmpfs, no image
#   test-volume.sh KIND ensure DIR   mounts only when no working volume of KIND is mounted on DIR
#                                    (for a test program run on its own, which must not pull the
#                                    volume away from tests running beside it)
#   test-volume.sh KIND umount DIR   unmounts DIR, frees its loop device and removes the image
# Images are sparse files. A mount left behind by an earlier run is replaced. When the volume
# cannot be mounted (not root, no /dev/fuse or loop devices, tools or kernel support missing) the
# reason is written to DIR.status and the script still ends with 0, so that the tests skip with
# that reason instead of failing to start.
set -uo pipefail

usage() {
  echo "usage: $0 ntfs|btrfs|xfs|tmpfs mount|ensure|umount DIR" >&2
  exit 2
}

kind=${1:-}
action=${2:-}
dir=${3:-}
[ -n "$kind" ] && [ -n "$action" ] && [ -n "$dir" ] || usage
# The smallest sizes the tools accept: mkfs.btrfs refuses below about 109 MiB, mkfs.xfs (6.x)
# at 300 MB and less.
case "$kind" in
  ntfs) size_mb=${FENNROW_NTFS_MB:-64} ;;
  btrfs) size_mb=${FENNROW_BTRFS_MB:-128} ;;
  xfs) size_mb=${FENNROW_XFS_MB:-320} ;;
  tmpfs) size_mb=${FENNROW_TMPFS_MB:-64} ;;
  *) usage ;;
esac
dir=$(realpath -m "$dir")
image="$dir.img"
status="$dir.status"

mkdir -p "$(dirname "$dir")"
# One mount or unmount at a time, also across parallel test runs.
exec 9>"$dir.lock"
flock 9

is_mounted() { mountpoint -q "$dir" 2>/dev/null; }

# ntfs-3g mounts show up as fuse (an image) or fuseblk (a device).
mounted_type_fits() {
  local type
  type=$(findmnt -n -o FSTYPE --mountpoint "$dir" 2>/dev/null | tail -n 1)
  case "$kind" in
    ntfs) [ "$type" = fuse ] || [ "$type" = fuseblk ] || [ "$type" = fuse.ntfs-3g ] ;;
    *) [ "$type" = "$kind" ] ;;
  esac
}

detach_loops() {
  [ -e "$image" ] || return 0
  local dev
  for dev in $(losetup -n -O NAME -j "$image" 2>/dev/null); do
    losetup -d "$dev" 2>/dev/null
  done
}

unmount() {
  # Stacked mounts from crashed runs are taken off one by one.
  local tries=0
  while is_mounted && [ $tries -lt 8 ]; do
    if [ "$kind" = ntfs ]; then
      fusermount -u "$dir" 2>/dev/null || umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null
    else
      umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null
    fi
    tries=$((tries + 1))
  done
  # A stale FUSE mount whose daemon died answers "Transport endpoint is not connected".
  if ! stat "$dir" >/dev/null 2>&1; then
    umount -l "$dir" 2>/dev/null || fusermount -uz "$dir" 2>/dev/null
  fi
  detach_loops
}

fail() {
  echo "$1" >"$status"
  echo "$kind test volume not available: $1"
  exit 0
}

need_tool() {
  command -v "$1" >/dev/null || fail "$1 is not installed ($2)"
}

kernel_supports() {
  grep -qw "$1" /proc/filesystems 2>/dev/null && return 0
  modprobe "$1" >/dev/null 2>&1
  grep -qw "$1" /proc/filesystems 2>/dev/null
}

make_image() {
  rm -f "$image"
  truncate -s "${size_mb}M" "$image" || fail "cannot create $image"
}

# Runs a step, failing with the first lines of its message on error.
run_step() {
  local what=$1
  shift
  "$@" >/dev/null 2>"$status.log" || fail "$what failed: $(head -n 2 "$status.log" | tr '\n' ' ')"
}

mount_volume() {
  case "$kind" in
    ntfs)
      [ -c /dev/fuse ] || fail "no /dev/fuse"
      need_tool mkntfs ntfs-3g
      need_tool ntfs-3g ntfs-3g
      make_image
      run_step mkntfs mkntfs -F -Q -q -L fennrow-test "$image"
      # Named streams as user.* xattrs; compression stays available for folders marked for it.
      # The daemon must not inherit the lock descriptor, or it would hold the lock for its lifetime.
      run_step "ntfs-3g mount" ntfs-3g -o streams_interface=xattr,compression "$image" "$dir" 9>&-
      ;;
    btrfs | xfs)
      [ -e /dev/loop-control ] || [ -b /dev/loop0 ] || fail "no loop devices"
      need_tool "mkfs.$kind" "$([ "$kind" = btrfs ] && echo btrfs-progs || echo xfsprogs)"
      kernel_supports "$kind" || fail "the kernel does not support $kind"
      make_image
      run_step "mkfs.$kind" "mkfs.$kind" -q -f -L fennrow-test "$image"
      # The loop device is freed when the volume is unmounted.
      run_step "$kind mount" mount -t "$kind" -o loop "$image" "$dir"
      ;;
    tmpfs)
      run_step "tmpfs mount" mount -t tmpfs -o "size=${size_mb}m,mode=0755" fennrow-test "$dir"
      ;;
  esac
  rm -f "$status.log"
  is_mounted || fail "the mount reported success but $dir is not a mount point"
}

if [ "$action" = ensure ]; then
  if is_mounted && stat "$dir" >/dev/null 2>&1 && mounted_type_fits; then
    exit 0
  fi
  action=mount
fi

case "$action" in
  mount)
    rm -f "$status"
    unmount
    if [ "$(id -u)" -ne 0 ]; then fail "not running as root"; fi
    mkdir -p "$dir" || fail "cannot create $dir"
    mount_volume
    echo "$kind test volume mounted on $dir"
    ;;
  umount)
    unmount
    if is_mounted; then
      echo "cannot unmount $dir" >&2
      exit 1
    fi
    rm -f "$image" "$status" "$status.log"
    rmdir "$dir" 2>/dev/null || true
    echo "$kind test volume removed"
    ;;
  *)
    usage
    ;;
esac

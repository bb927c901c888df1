#!/usr/bin/env bash
# Installs the Debian packages and locales that building, running and testing need.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  libimage-exiftool-perl exiv2 ntfs-3g fuse3 btrfs-progs xfsprogs libjpeg-turbo-progs
  locales tzdata
  time
  qt6-base-dev
  # the window's tests: a virtual display, input and screenshots, the accessibility bus
  xvfb xdotool x11-utils imagemagick desktop-file-utils dbus-daemon at-spi2-core python3-pyatspi
  fonts-dejavu-core
  # the package (CPack: dpkg-shlibdeps, file) and the desktop files' tests: the validators, an
  # Exec line expanded as a desktop does (gio), XML and the package checked
  dpkg-dev file appstream libglib2.0-bin libxml2-utils lintian
)
if [ "${FENNROW_DEPS:-}" = "full" ]; then
  packages+=(clang libclang-rt-14-dev jhead)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A 24-hour and a 12-hour locale for the display-format tests.
wanted_locales=(de_DE.UTF-8 en_US.UTF-8)
need_gen=0
for l in "${wanted_locales[@]}"; do
  norm=$(echo "$l" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  if ! locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "$norm"; then
    if ! grep -qx "$l UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$l UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
    need_gen=1
  fi
done
if [ $need_gen -eq 1 ]; then
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shows that the README's two commands work on a machine where nothing is installed: makes a
# minimal Debian 12 root with debootstrap, adds only git, clones this repository into it and
# runs scripts/demo.sh and scripts/test.sh there. Needs root. Not part of CI (it downloads
# and installs the whole toolchain into the new root, which takes several minutes).
#   scripts/fresh-machine-check.sh [ROOT_DIR]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-$repo/build/fresh-root}
[ "$(id -u)" = 0 ] || { echo "run as root" >&2; exit 1; }

# The package mirror this machine's apt already uses.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
         grep -o -E '^(URIs:[[:space:]]*|deb[[:space:]]+)[^[:space:]]+' |
         awk '{print $NF; exit}' || true)
[ -n "$mirror" ] || { echo "no apt mirror found in /etc/apt" >&2; exit 1; }

command -v debootstrap >/dev/null || { apt-get update -q && apt-get install -y -q debootstrap; }

cleanup() {
  for m in dev/shm dev/pts dev proc sys; do
    mountpoint -q "$root/$m" && umount -l "$root/$m"
  done
  return 0
}
trap cleanup EXIT

if [ ! -x "$root/usr/bin/git" ]; then
  rm -rf "$root"
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" "$mirror"
fi
# The same package sources as this machine, and nothing else of it.
cp /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null || true
mkdir -p "$root/etc/apt/sources.list.d"
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true

mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount -t devpts devpts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"

rm -rf "$root/src"
git clone --quiet --no-local "$repo" "$root/src"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  bash -c 'cd /src && bash scripts/demo.sh && bash scripts/test.sh'
echo "fresh machine: both commands passed"

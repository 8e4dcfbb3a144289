#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs everything the build, the tests and the benchmarks use, on Debian or Ubuntu:
# cmake and ninja; the host compilers (g++, clang with libFuzzer); the i686 and x86-64
# mingw-w64 cross compilers (the 64-bit build makes the plug-in alone); wine with its 32-bit
# half and wine64; lld and llvm (the plug-in's import library for the Microsoft linker, and a
# host linked against it); the GoogleTest sources; gnuplot for the benchmark plot; zip and
# unzip for the release archives; strace for the tests that put faults into system calls;
# and the ja_JP.UTF-8 locale, under which Wine runs as a Japanese Windows does (code page 932).
# Does nothing when all of it is already there. Runs apt-get as root, or through sudo.
# Prints one line per step; the package manager's own output goes to a log, shown when a
# step fails.
set -euo pipefail

# libFuzzer's runtime for this machine's own architecture.
arch=$(uname -m)
case "$arch" in
  i?86) arch=i386 ;;
esac
need_cmds=(cmake ninja lld-link llvm-lib llvm-dlltool g++ clang++ i686-w64-mingw32-g++-posix i686-w64-mingw32-gcc-posix
           x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix wine gnuplot zip unzip strace)
missing=0
for c in "${need_cmds[@]}"; do command -v "$c" >/dev/null 2>&1 || missing=1; done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing=1
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-"$arch".a >/dev/null 2>&1 || missing=1
[ -d /usr/lib/i386-linux-gnu/wine ] || [ -x /usr/lib/wine/wine ] || missing=1
dpkg -s wine32:i386 >/dev/null 2>&1 || missing=1
dpkg -s wine64 >/dev/null 2>&1 || missing=1
has_japanese_locale() { locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; }
has_japanese_locale || missing=1
if [ "$missing" = 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
log=${TMPDIR:-/tmp}/ranking-time-install.log
: > "$log"
step() {  # step TEXT COMMAND...: one line, the command's output kept in the log
  echo "install-toolchain: $1"
  if ! "${@:2}" >>"$log" 2>&1; then
    echo "install-toolchain: failed: $1; the log ($log) ends:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  step "adding the i386 architecture (for wine32)" "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
step "updating the package lists" "${sudo_cmd[@]}" apt-get update -q
step "installing compilers, cmake, ninja, GoogleTest, mingw-w64, wine, gnuplot, zip, strace and locales" \
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
  ca-certificates cmake ninja-build make g++ clang lld llvm libclang-rt-dev util-linux \
  googletest libgtest-dev \
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686 \
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  wine wine32:i386 wine64 \
  gnuplot-nox zip unzip strace locales
if ! has_japanese_locale; then
  step "making the ja_JP.UTF-8 locale" "${sudo_cmd[@]}" localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8
fi
echo "install-toolchain: done"

#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks use, on Debian or Ubuntu:
# cmake, the host compilers (g++, clang with libFuzzer), the i686 mingw-w64 cross compilers,
# wine with its 32-bit half, the GoogleTest sources, and gnuplot for the benchmark plot.
# Does nothing when all of it is already there. Runs apt-get as root, or through sudo.
set -euo pipefail

need_cmds=(cmake g++ clang++ i686-w64-mingw32-g++-posix i686-w64-mingw32-gcc-posix wine gnuplot)
missing=0
for c in "${need_cmds[@]}"; do command -v "$c" >/dev/null 2>&1 || missing=1; done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing=1
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || missing=1
[ -d /usr/lib/i386-linux-gnu/wine ] || [ -x /usr/lib/wine/wine ] || missing=1
dpkg -s wine32:i386 >/dev/null 2>&1 || missing=1
if [ "$missing" = 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
  ca-certificates cmake make g++ clang libclang-rt-dev util-linux \
  googletest libgtest-dev \
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686 \
  wine wine32:i386 \
  gnuplot-nox

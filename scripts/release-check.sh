#!/usr/bin/env bash
# The release checks: two clean builds of the tree, from two different folders at two
# different times, give byte-identical ranking.exe, time.dll and native ranking; and
# `cmake --workflow --preset package` writes the archive, whose SHA256SUMS verify and whose
# ranking.exe runs one update under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
work=$top/build/release-check
rm -rf "$work"
passed=0
failed=0
check() {  # check NAME COMMAND...: runs the command, counts it
  if "${@:2}"; then echo "ok: $1"; passed=$((passed + 1)); else echo "FAILED: $1"; failed=$((failed + 1)); fi
}

# The sources as they stand in this checkout, copied into a folder of their own.
copy_sources() {
  mkdir -p "$1"
  git ls-files -z -c -o --exclude-standard | xargs -0 cp --parents -t "$1"
}

build_shipped() {  # build_shipped SOURCE BUILD: the shipped files of both builds
  cmake -S "$1" -B "$2/native" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$2/native" --target ranking >/dev/null
  cmake -S "$1" -B "$2/windows" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$1/cmake/toolchain-i686-w64-mingw32.cmake" >/dev/null
  cmake --build "$2/windows" --target ranking time >/dev/null
}

same_bytes() {
  local a=$work/first/build b=$work/second-elsewhere/build
  cmp "$a/native/bin/ranking" "$b/native/bin/ranking" &&
    cmp "$a/windows/bin/ranking.exe" "$b/windows/bin/ranking.exe" &&
    cmp "$a/windows/bin/time.dll" "$b/windows/bin/time.dll"
}

copy_sources "$work/first/src"
build_shipped "$work/first/src" "$work/first/build"
sleep 2  # a time stamp taken from the clock would now differ
copy_sources "$work/second-elsewhere/tree/src"
build_shipped "$work/second-elsewhere/tree/src" "$work/second-elsewhere/build"
check "two clean builds are identical" same_bytes

cmake --workflow --preset package >/dev/null
archive=$(ls build/windows-x86/ranking-time-*-win32.zip)
unpacked=$work/archive
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$top/$archive")
contents() {
  [ "$(cd "$unpacked" && ls | tr '\n' ' ')" = "LICENSE README.txt SHA256SUMS ranking.exe time.dll " ]
}
check "the archive holds the five files" contents
check "SHA256SUMS verifies" sh -c "cd '$unpacked' && sha256sum --quiet -c SHA256SUMS"

one_update() {
  local word
  word=$(sed -n 's/^RANKING_LAUNCH_WORD:STRING=//p' build/windows-x86/CMakeCache.txt)
  cp build/windows-x86/bin/run_exact.exe "$unpacked/"
  printf 'Hanako\r\n4200\r\n1\x88\xca\x81\x40Taro-9000\r\n' > "$unpacked/score.txt"
  (cd "$unpacked" && "$top/scripts/wine-run" run_exact.exe ranking.exe "$word score.txt")
  [ "$(cat "$unpacked/score.txt.sys")" = 2 ] && [ "$(wc -l < "$unpacked/score.txt")" = 10 ]
}
check "the archive's ranking.exe runs an update under Wine" one_update

echo "release: $passed passed, $failed failed"
[ "$failed" = 0 ]

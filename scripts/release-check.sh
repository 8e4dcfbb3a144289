#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release checks: two clean builds of the tree, from two different folders at two
# different times, give byte-identical native ranking and release archives (ranking.exe and
# time.dll in them); the archive holds its files, its SHA256SUMS verify, and its ranking.exe
# turns the sample request into the sample result under Wine, as the guide shows.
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

build_shipped() {  # build_shipped SOURCE: the native program, and the archive (preset package)
  cmake -S "$1" -B "$1/build/native" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$1/build/native" --target ranking >/dev/null
  (cd "$1" && cmake --workflow --preset package >/dev/null)
}
# The launcher the sample update runs ranking.exe through, from the first build's tree: this
# script needs nothing that another build left in the checkout.
build_launcher() {
  cmake --build "$first/build/package" --target run_exact >/dev/null
}

first=$work/first/src
second=$work/second-elsewhere/tree/src
copy_sources "$first"
build_shipped "$first"
sleep 2  # a time taken from the clock would now differ
copy_sources "$second"
build_shipped "$second"
archive_name=$(cd "$first/build/package" && ls ranking-time-*-win32.zip)
same_bytes() {
  cmp "$first/build/native/bin/ranking" "$second/build/native/bin/ranking" &&
    cmp "$first/build/package/$archive_name" "$second/build/package/$archive_name"
}
check "two clean builds give the same program and the same archive" same_bytes
build_launcher

unpacked=$work/archive
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$first/build/package/$archive_name")
contents() {
  [ "$(cd "$unpacked" && LC_ALL=C ls | tr '\n' ' ')" = "CHANGELOG.txt LICENSE README-ja.txt README.txt SHA256SUMS check.exe ranking.exe sample-request.txt sample-result.txt time.dll " ]
}
check "the archive holds its ten files" contents
# What Notepad reads: every text but SHA256SUMS (sha256sum's own form) ends its lines CR LF.
crlf_texts() {
  local f
  for f in CHANGELOG.txt LICENSE README.txt README-ja.txt; do
    ! tr -d '\r' < "$unpacked/$f" | cmp -s - "$unpacked/$f" || return 1
    [ "$(tr -cd '\n' < "$unpacked/$f" | wc -c)" = "$(grep -c $'\r$' "$unpacked/$f")" ] || return 1
  done
}
check "the archive's texts end their lines with CR LF" crlf_texts
check "SHA256SUMS verifies" sh -c "cd '$unpacked' && sha256sum --quiet -c SHA256SUMS"

sample_update() {
  local word
  word=$(sed -n 's/^RANKING_LAUNCH_WORD:STRING=//p' "$first/build/package/CMakeCache.txt")
  cp "$first/build/package/bin/run_exact.exe" "$unpacked/"
  cp "$unpacked/sample-request.txt" "$unpacked/score.txt"
  (cd "$unpacked" && "$top/scripts/wine-run" run_exact.exe ranking.exe "$word score.txt")
  cmp "$unpacked/score.txt" "$unpacked/sample-result.txt" &&
    [ "$(cat "$unpacked/score.txt.sys")" = 3 ]
}
check "the archive's ranking.exe turns the sample request into the sample result" sample_update

# check.exe's three verbs on the samples, as a game maker runs them: request tells the sample
# result's place and changes nothing, update makes the sample result, pace measures.
check_verbs() {
  local word dir=$work/check
  word=$(sed -n 's/^RANKING_LAUNCH_WORD:STRING=//p' "$first/build/package/CMakeCache.txt")
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$unpacked"/check.exe "$unpacked"/time.dll "$unpacked"/run_exact.exe "$dir/"
  cp "$unpacked/sample-request.txt" "$dir/score.txt"
  (cd "$dir" && "$top/scripts/wine-run" run_exact.exe check.exe "request score.txt") > "$dir/request.out" &&
    grep -q "place: 3" "$dir/request.out" && cmp -s "$dir/score.txt" "$unpacked/sample-request.txt" &&
    (cd "$dir" && "$top/scripts/wine-run" run_exact.exe check.exe "update $word score.txt") > "$dir/update.out" &&
    grep -q "updated: place 3" "$dir/update.out" && cmp -s "$dir/score.txt" "$unpacked/sample-result.txt" &&
    (cd "$dir" && "$top/scripts/wine-run" run_exact.exe check.exe "pace 16 60" > pace.out; [ $? -le 1 ]) &&
    [ "$(wc -l < "$dir/pace.csv")" = 61 ]
}
check "the archive's check.exe runs its three verbs on the samples" check_verbs

echo "release: $passed passed, $failed failed"
[ "$failed" = 0 ]

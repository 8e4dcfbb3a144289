#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Windows program and the launcher the demo starts it through (nothing else: no
# tests, no native build), and runs one sample ranking update under Wine, showing the list
# before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-toolchain.sh
cmake --preset package >/dev/null
cmake --build build/package --target ranking run_exact -j "$(nproc)" >/dev/null
word=$(sed -n 's/^RANKING_LAUNCH_WORD:STRING=//p' build/package/CMakeCache.txt)

dir=build/demo
rm -rf "$dir" && mkdir -p "$dir"
# The request as the host writes it, in Shift_JIS: the new name and score, then the list.
{
  printf 'Hanako\r\n4200\r\n'
  n=1
  for entry in 'Taro-9000' 'Jean-Luc-5100' 'Kenji-3000' 'Mika-1200'; do
    printf '%d\x88\xca\x81\x40%s\r\n' "$n" "$entry"
    n=$((n + 1))
  done
} > "$dir/score.txt"

show() { iconv -f SHIFT_JIS -t UTF-8 "$1" | tr -d '\r'; }
echo "== ranking file before (the request)"
show "$dir/score.txt"
cp build/package/bin/ranking.exe build/package/bin/run_exact.exe "$dir/"
# Started the way the host starts it: the launch word, one space, the ranking file's name.
(cd "$dir" && ../../scripts/wine-run run_exact.exe ranking.exe "$word score.txt")
echo "== ranking file after"
show "$dir/score.txt"
echo "== place won (score.txt.sys): $(cat "$dir/score.txt.sys")"

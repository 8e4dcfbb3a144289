#!/usr/bin/env bash
# Runs the benchmarks and prints their tables (ratios, not times): the ranking updater
# natively, the pacing of time.dll under Wine, whose per-frame periods it also plots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-toolchain.sh
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" >/dev/null
bin=build/native/bin
word=$(sed -n 's/^RANKING_LAUNCH_WORD:STRING=//p' build/native/CMakeCache.txt)

# In memory (tmpfs, where a flush costs nothing) the figures are the program's own cost;
# on disk they include making both files durable before they replace the old ones.
mem=$(mktemp -d /dev/shm/ranking-bench.XXXXXX 2>/dev/null || mktemp -d)
disk=$(mktemp -d "$PWD/build/ranking-bench.XXXXXX")
trap 'rm -rf "$mem" "$disk"' EXIT
echo "== ranking, files in memory ($mem)"
"$bin/ranking_bench" "$bin/ranking" "$bin/trivial_program" "$word" "$mem" 300
echo
echo "== ranking, files on disk: one update with durable saves"
"$bin/ranking_bench" "$bin/ranking" "$bin/trivial_program" "$word" "$disk" 100 --update-only

echo
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$jobs" >/dev/null
out=bench/results
mkdir -p "$out"
echo "== pacing under Wine"
(cd build/windows-x86/bin && ../../../scripts/wine-run pace_bench.exe pacing.csv)
cp build/windows-x86/bin/pacing.csv "$out/pacing.csv"
gnuplot -e "csv='$out/pacing.csv'; png='$out/pacing.png'" bench/pacing.gp
echo "per-frame periods: $out/pacing.csv, plot: $out/pacing.png"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the benchmarks and prints their tables (ratios against anchors run in the same run,
# not times): the ranking updater natively and under Wine, and the pacing of time.dll under
# Wine, whose per-frame periods it also plots. The periods and the plot go to
# build/bench-results; with --update-results, to the committed bench/results instead.
#   bash bench/run.sh [--update-results]
set -euo pipefail
out=build/bench-results
if [ "${1:-}" = --update-results ]; then out=bench/results; fi
cd "$(dirname "$0")/.."
bash scripts/install-toolchain.sh
jobs=$(nproc)
for preset in native windows-x86; do
  cmake --preset "$preset" -DBUILD_BENCHMARKS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
done
word=$(sed -n 's/^RANKING_LAUNCH_WORD:STRING=//p' build/native/CMakeCache.txt)

# In memory (tmpfs, where a flush costs nothing) the figures are the program's own cost; on
# disk they include making both files durable before they replace the old ones.
mem=$(mktemp -d /dev/shm/ranking-bench.XXXXXX 2>/dev/null || mktemp -d)
disk=$(mktemp -d "$PWD/build/ranking-bench.XXXXXX")
trap 'rm -rf "$mem" "$disk"' EXIT
echo "== ranking, native (memory: $mem, disk: $disk)"
build/native/bin/ranking_bench build/native/bin "$word" "$mem" "$disk" 200

echo
echo "== ranking under Wine"
(cd build/windows-x86/bin && ../../../scripts/wine-run wine_bench.exe "$word" . 60)

echo
mkdir -p "$out"
# Under Wine as it is, then under each model of Windows' timer, each in a process of its own.
for model in wine default vista xp occluded; do
  echo "== pacing under Wine, timer model: $model"
  (cd build/windows-x86/bin && ../../../scripts/wine-run pace_bench.exe --model "$model" "pacing-$model.csv")
done
cp build/windows-x86/bin/pacing-wine.csv "$out/pacing.csv"
cp build/windows-x86/bin/pacing-default.csv "$out/pacing-default.csv"
gnuplot -e "csv='$out/pacing.csv'; model='$out/pacing-default.csv'; png='$out/pacing.png'" bench/pacing.gp
echo "per-frame periods: $out/pacing.csv, $out/pacing-default.csv; plot: $out/pacing.png"

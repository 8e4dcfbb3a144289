#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the benchmarks and prints their tables (ratios against anchors run in the same run,
# not times): the ranking updater natively and under Wine, and the pacing of time.dll under
# Wine, whose per-frame periods it also plots. The periods and the plot go to
# build/bench-results; with --update-results, to the committed bench/results instead. With
# --against REV, the updaters of that revision (built from it in build/bench-against) run
# head to head with this build's.
#   bash bench/run.sh [--update-results] [--against REV]
set -euo pipefail
out=build/bench-results
against=
while [ $# -gt 0 ]; do
  case "$1" in
    --update-results) out=bench/results ;;
    --against) against=$2; shift ;;
    *) echo "usage: bench/run.sh [--update-results] [--against REV]" >&2; exit 2 ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
bash scripts/install-toolchain.sh
jobs=$(nproc)
# The benchmarks' own presets: the builds the tests use keep their settings.
for preset in bench-native bench-windows-x86 bench-windows-x64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
done
word=$(sed -n 's/^RANKING_LAUNCH_WORD:STRING=//p' build/bench-native/CMakeCache.txt)
native=build/bench-native/bin
windows=build/bench-windows-x86/bin

baseline=
rm -f "$windows/ranking-baseline.exe" "$windows/time-baseline.dll"
if [ -n "$against" ]; then
  tree=$PWD/build/bench-against
  rm -rf "$tree"
  mkdir -p "$tree"
  git archive "$against" | tar -x -C "$tree"
  for preset in native windows-x86; do
    cmake -S "$tree" -B "$tree/build/$preset" --preset "$preset" -DBUILD_TESTING=OFF \
      -DRANKING_LAUNCH_WORD="$word" >/dev/null
    targets=ranking
    [ "$preset" = windows-x86 ] && targets="ranking time"
    cmake --build "$tree/build/$preset" --target $targets -j "$jobs" >/dev/null
  done
  baseline=$tree/build/native/bin/ranking
  cp "$tree/build/windows-x86/bin/ranking.exe" "$windows/ranking-baseline.exe"
  cp "$tree/build/windows-x86/bin/time.dll" "$windows/time-baseline.dll"
fi

# In memory (tmpfs, where a flush costs nothing) the figures are the program's own cost; on
# disk they include making both files durable before they replace the old ones.
mem=$(mktemp -d /dev/shm/ranking-bench.XXXXXX 2>/dev/null || mktemp -d)
disk=$(mktemp -d "$PWD/build/ranking-bench.XXXXXX")
trap 'rm -rf "$mem" "$disk"' EXIT
echo "== ranking, native (memory: $mem, disk: $disk)"
"$native/ranking_bench" "$native" "$word" "$mem" "$disk" 200 $baseline

echo
echo "== ranking under Wine"
(cd "$windows" && ../../../scripts/wine-run wine_bench.exe "$word" . 60)
(cd "$windows" && ../../../scripts/wine-run scanner_bench.exe "$word" .)

echo
mkdir -p "$out"
# Under Wine as it is, then under each model of Windows' timer, each in a process of its own.
for model in wine default vista xp occluded refused; do
  echo "== pacing under Wine, timer model: $model"
  (cd "$windows" && ../../../scripts/wine-run pace_bench.exe --model "$model" "pacing-$model.csv")
done
# The 64-bit plug-in beside the 32-bit one: the same pacing, under 64-bit Wine as it is and
# with Windows' default resolution modelled.
for model in wine default; do
  echo "== pacing of the 64-bit plug-in under 64-bit Wine, timer model: $model"
  (cd build/bench-windows-x64/bin &&
    RANKING_WINE_ARCH=win64 ../../../scripts/wine-run pace_bench.exe --model "$model" "pacing-$model.csv")
done
# Threads beside the pacer and the periods' cost on a loaded machine: seven programs that
# never sleep beside them.
echo "== pacing under Wine beside seven busy programs"
(cd "$windows" && ../../../scripts/wine-run pace_bench.exe --model wine --threads-only --load 7)
# The threads and short periods of the earlier release's time.dll, head to head.
if [ -n "$against" ]; then
  for model in wine occluded refused; do
    echo "== pacing of $against's time.dll under Wine, timer model: $model"
    (cd "$windows" && ../../../scripts/wine-run pace_bench.exe --model "$model" \
      --dll time-baseline.dll --threads-only)
  done
  echo "== pacing of $against's time.dll under Wine beside seven busy programs"
  (cd "$windows" && ../../../scripts/wine-run pace_bench.exe --model wine --dll time-baseline.dll \
    --threads-only --load 7)
fi
cp "$windows/pacing-wine.csv" "$out/pacing.csv"
cp "$windows/pacing-default.csv" "$out/pacing-default.csv"
gnuplot -e "csv='$out/pacing.csv'; model='$out/pacing-default.csv'; png='$out/pacing.png'" bench/pacing.gp
echo "per-frame periods: $out/pacing.csv, $out/pacing-default.csv; plot: $out/pacing.png"

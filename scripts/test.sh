#!/usr/bin/env bash
# Builds and runs every test: the native build, then the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-toolchain.sh
jobs=$(nproc)
for preset in native windows-x86; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

#!/usr/bin/env bash
# Builds and runs every test: the native build, the Windows build under Wine, then the
# sanitizer build (clang, ASan and UBSan), which also runs a short bounded pass of each fuzz
# target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-toolchain.sh
jobs=$(nproc)
for preset in native windows-x86 fuzz; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

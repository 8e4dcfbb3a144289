#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: the native build, the Windows build under Wine, then the
# sanitizer build (clang, ASan and UBSan), which also runs a short bounded pass of each fuzz
# target; then the release checks (two clean builds give the same bytes, and the archive's
# checksums verify and its ranking.exe runs an update).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-toolchain.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
for preset in native windows-x86 windows-x64 fuzz; do
  echo "== $preset"
  cmake --workflow --preset "$preset"
done
bash scripts/release-check.sh

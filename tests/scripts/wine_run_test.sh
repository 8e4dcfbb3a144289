#!/bin/sh
# SPDX-License-Identifier: MIT
# scripts/wine-run never touches a Wine prefix that is not its own: a foreign prefix named
# by RANKING_WINE_PREFIX is refused, with a message, and kept as it was; an exported
# WINEPREFIX is not used at all. Each case in a fresh folder under $2.
#   wine_run_test.sh WINE_RUN FOLDER
set -eu
wine_run=$1 top=$2
failed=0
fail() { echo "FAILED: $1"; failed=1; }
rm -rf "$top" && mkdir -p "$top/foreign"
printf 'keep me' > "$top/foreign/system.reg"

if RANKING_WINE_PREFIX="$top/foreign" "$wine_run" cmd /c exit 0 2> "$top/refused.txt"; then
  fail "a foreign prefix was used"
fi
grep -q "not this project's Wine prefix" "$top/refused.txt" || fail "the refusal says nothing"
[ "$(cat "$top/foreign/system.reg")" = "keep me" ] || fail "the foreign prefix was changed"
[ ! -e "$top/foreign/.ranking-time" ] || fail "the foreign prefix was marked"

# An exported WINEPREFIX that is someone else's is neither used nor changed.
WINEPREFIX="$top/foreign" "$wine_run" cmd /c exit 0 || fail "wine-run failed beside an exported WINEPREFIX"
[ "$(ls -A "$top/foreign")" = "system.reg" ] || fail "the exported WINEPREFIX was touched"

[ "$failed" = 0 ] && echo "wine-run: all passed"
exit "$failed"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release checks: two clean builds of the tree, from two different folders at two
# different times, give byte-identical native ranking and release archives (ranking.exe and
# time.dll in them); the archive holds its files, its SHA256SUMS verify, its ranking.exe
# turns the sample request into the sample result under Wine, as the guide shows, its
# check.exe runs its verbs and its words read back in a Japanese console's code page, its
# example host builds and keeps a game's result, two copies of it at once keep every game's
# result, and its source builds the same archive.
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
check "the archive's checksum beside it verifies" sh -c "cd '$first/build/package' && sha256sum --quiet -c '$archive_name.sha256'"
build_launcher

unpacked=$work/archive
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$first/build/package/$archive_name")
# The files the build says the archive holds (cmake/package.cmake owns the list).
contents() {
  [ "$(cd "$unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" = "$(LC_ALL=C sort "$first/build/package/release-files.txt")" ] &&
    [ "$(unzip -Z1 "$first/build/package/$archive_name")" = "$(cat "$first/build/package/release-files.txt")" ]
}
check "the archive holds its files, in their order" contents
# What Notepad reads: every text but SHA256SUMS (sha256sum's own form) ends its lines CR LF.
crlf_texts() {
  local f
  for f in CHANGELOG.txt LICENSE README.txt README-ja.txt host-example.c ranking_time.h; do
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

# Redirected on a Japanese system, check.exe's words are code page 932 with CR LF: what type
# and more give back of them (and Notepad reads as the system's code page) is its text.
japanese_console() {
  local dir=$work/japanese
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$unpacked"/check.exe "$dir/"
  cp "$unpacked/sample-request.txt" "$dir/score.txt"
  export LC_ALL=ja_JP.UTF-8
  (cd "$dir" && "$top/scripts/wine-run" cmd /c "check.exe request score.txt > out.txt") &&
    (cd "$dir" && "$top/scripts/wine-run" cmd /c "type out.txt") > "$dir/type.txt" &&
    (cd "$dir" && "$top/scripts/wine-run" cmd /c "more < out.txt") > "$dir/more.txt" &&
    grep -q $'\r$' "$dir/out.txt" &&
    for f in out type more; do iconv -f CP932 -t UTF-8 "$dir/$f.txt" | grep -q "更新は成功します" || return 1; done
}
check "check.exe's redirected words read back through type and more in code page 932" japanese_console

# The example host, built from the archive as a game maker builds it, runs a game on the
# sample's list: the new entry takes its place, and the list reads back row by row.
host_example() {
  local word dir=$work/host
  word=$(sed -n 's/^RANKING_LAUNCH_WORD:STRING=//p' "$first/build/package/CMakeCache.txt")
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$unpacked"/ranking.exe "$unpacked/host-example.c" "$dir/"
  cp "$unpacked/sample-result.txt" "$dir/score.txt"
  i686-w64-mingw32-gcc-posix -municode -O2 -Wall -Wextra -Wformat=2 -Werror \
      -o "$dir/host-example.exe" "$dir/host-example.c" &&
    x86_64-w64-mingw32-gcc-posix -municode -O2 -Wall -Wextra -Wformat=2 -Werror \
      -o "$dir/host-example-x64.exe" "$dir/host-example.c" &&
    (cd "$dir" && "$top/scripts/wine-run" host-example.exe "$word" score.txt Ken 3100) > "$dir/out.txt" &&
    grep -q "^place: 4" "$dir/out.txt" && grep -q "^4: Ken (3100)" "$dir/out.txt" &&
    grep -q "^2: Jean-Luc (5100)" "$dir/out.txt" && [ "$(cat "$dir/score.txt.sys")" = 4 ]
}
check "the archive's example host builds and keeps a game's result" host_example

# A host of the game maker's that includes the plug-in's header and links its four functions
# through each import library: mingw-w64's (gcc, with the project's warnings, as C and as
# C++) and the Microsoft linker's (clang for the MSVC target and lld-link, which Debian
# ships, with its defaults: /SAFESEH in 32-bit code), each run under Wine against the
# archive's time.dll.
linked_hosts() {
  local dir=$work/linked
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$unpacked"/time.dll "$unpacked"/ranking_time.h "$unpacked"/libtime.dll.a "$unpacked"/time.lib "$dir/"
  cat > "$dir/host.c" <<'HOST'
#include "ranking_time.h"
#ifdef __cplusplus
extern "C" {
#endif
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
void __stdcall host_start(void);
#ifdef __cplusplus
}
#endif
/* The schedule restarted, then one 10 ms frame waited whole, a sleep, a paced wait, and a
   clock at or below 0: exit code 0 only when all four answer as the header says. */
void __stdcall host_start(void)
{
    time_asleep2(-1, 0, 0, 0);
    const int waited = time_asleep2(10, 0, 0, 0);
    const int ok = waited == -10 && time_sleep(2, 0, 0, 0) == 0 &&
                   time_asleep(5, 0, 0, 0) == 0 && time_timer(0, 0, 0, 0) <= 0;
    ExitProcess(ok ? 0 : 1);
}
HOST
  cp "$dir/host.c" "$dir/host.cpp"
  # The system's import library as the Microsoft linker's own are made (short import objects),
  # which its /SAFESEH default takes, unlike mingw-w64's libkernel32.a.
  printf 'LIBRARY kernel32.dll\nEXPORTS\n    ExitProcess@4\n' > "$dir/kernel32.def"
  (cd "$dir" &&
    i686-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Wpedantic -Werror -nostdlib -Wl,-e,_host_start@0 \
      -o host-mingw.exe host.c -L. -ltime -lkernel32 &&
    i686-w64-mingw32-g++-posix -O2 -Wall -Wextra -Werror -nostdlib -Wl,-e,_host_start@0 \
      -o host-mingw-cpp.exe host.cpp -L. -ltime -lkernel32 &&
    clang --target=i686-pc-windows-msvc -O2 -Wall -Werror -c host.c -o host-msvc.obj &&
    llvm-dlltool -k -m i386 -d kernel32.def -l kernel32.lib &&
    lld-link /entry:host_start /subsystem:console /nodefaultlib host-msvc.obj time.lib \
      kernel32.lib /out:host-msvc.exe >/dev/null &&
    "$top/scripts/wine-run" ./host-mingw.exe && "$top/scripts/wine-run" ./host-mingw-cpp.exe &&
    "$top/scripts/wine-run" ./host-msvc.exe) || return 1
  # The 64-bit host against x64/: the same header, the same names, the one x64 convention.
  mkdir -p "$dir/x64"
  cp "$unpacked"/x64/* "$unpacked"/ranking_time.h "$dir/host.c" "$dir/x64/"
  (cd "$dir/x64" &&
    x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Wpedantic -Werror -nostdlib -Wl,-e,host_start \
      -o host-mingw.exe host.c -L. -ltime -lkernel32 &&
    clang --target=x86_64-pc-windows-msvc -O2 -Wall -Werror -c host.c -o host-msvc.obj &&
    lld-link /machine:x64 /entry:host_start /subsystem:console /nodefaultlib host-msvc.obj time.lib \
      /usr/x86_64-w64-mingw32/lib/libkernel32.a /out:host-msvc.exe >/dev/null &&
    RANKING_WINE_ARCH=win64 "$top/scripts/wine-run" ./host-mingw.exe &&
    RANKING_WINE_ARCH=win64 "$top/scripts/wine-run" ./host-msvc.exe)
}
check "32- and 64-bit hosts link the header's four functions through each import library" linked_hosts

# The example host with every name a player may type: none too long for a buffer, each
# game's update through (the name cut to what a row holds, a name shaped like a written row
# made safe), and after an update that fails for good the list is back, so the next game's
# update goes through.
host_example_names() {
  local word dir=$work/host-names name n out score=100000
  word=$(sed -n 's/^RANKING_LAUNCH_WORD:STRING=//p' "$first/build/package/CMakeCache.txt")
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$unpacked"/ranking.exe "$work/host/host-example.exe" "$dir/" || return 1
  cp "$unpacked/sample-result.txt" "$dir/score.txt"
  export LC_ALL=ja_JP.UTF-8
  game() {  # game NAME: a game that beats every row so far takes place 1
    score=$((score + 1))
    out=$(cd "$dir" && "$top/scripts/wine-run" host-example.exe "$word" score.txt "$1" "$score") &&
      grep -q "^place: 1" <<<"$out"
  }
  for n in 0 1 127 128 255 1000 10000; do
    game "$(head -c "$n" /dev/zero | tr '\0' B)" || return 1
    [ "$(head -c 2 "$dir/score.txt" | od -An -tx1 | tr -d ' ')" = 3188 ] || return 1
  done
  for name in "山田太郎" "1位　X" "12位x" "Jean-Luc-"; do game "$name" || return 1; done
  grep -q "^1: Jean-Luc ($score)" <<<"$out" || return 1
  # An old place that can't be removed (a folder of its name): every try fails, and the
  # list is put back.
  rm -f "$dir/score.txt.sys" && mkdir "$dir/score.txt.sys" || return 1
  out=$(cd "$dir" && "$top/scripts/wine-run" host-example.exe "$word" score.txt Late 1)
  grep -q "the update failed" <<<"$out" || return 1
  rmdir "$dir/score.txt.sys"
  game Next && grep -q "^2: Jean-Luc ($((score - 1)))" <<<"$out"
}
check "the example host keeps every name a player may type, and the next game after a failure" host_example_names

# The example host where a game maker's players are: a game folder named beyond the system's
# code page (Japanese on a Western system, Polish on a Japanese one), a name beyond it,
# a ranking file's name with a trailing space or by its short name, an earlier game's
# request left in the file
# (one the run can use: that game keeps its place; one it refuses: its rows stay the list),
# and a cause that stays (a folder with the place file's name), told after no run at all.
host_example_anywhere() {
  local word dir out short sys=$'\x88\xca\x81\x40' locale folder
  word=$(sed -n 's/^RANKING_LAUNCH_WORD:STRING=//p' "$first/build/package/CMakeCache.txt")
  for locale in C.UTF-8 ja_JP.UTF-8; do
    folder="ゲーム 記録"
    [ "$locale" = ja_JP.UTF-8 ] && folder="Gra Łódź"
    dir=$work/host-anywhere/$folder
    rm -rf "$work/host-anywhere" && mkdir -p "$dir" || return 1
    cp "$unpacked"/ranking.exe "$work/host/host-example.exe" "$dir/" || return 1
    cp "$unpacked/sample-result.txt" "$dir/score.txt"
    run_host() { (cd "$dir" && LC_ALL=$locale "$top/scripts/wine-run" host-example.exe "$word" "$@"); }
    out=$(run_host "score.txt " "花子" 4100) && grep -q "^place: 4" <<<"$out" &&
      [ "$(cat "$dir/score.txt.sys")" = 4 ] && [ ! -e "$dir/score.txt .sys" ] &&
      iconv -f CP932 -t UTF-8 "$dir/score.txt" | grep -q "^4位　花子-4100" || return 1
    printf 'Bob\r\n80\r\n' > "$dir/score.txt"
    out=$(run_host score.txt Ann 70) && grep -q "^place: 2" <<<"$out" &&
      grep -q "^1: Bob (80)" <<<"$out" || return 1
    printf 'Cid\r\n90\r\n1%sBob-80\r\n2\x88\xca Ann-70\r\n' "$sys" > "$dir/score.txt"
    out=$(run_host score.txt Dee 85) && grep -q "^place: 1" <<<"$out" &&
      grep -q "^2: Bob (80)" <<<"$out" || return 1
    # The ranking file by its 8.3 short name: the place read back is the long name's.
    cp "$unpacked/sample-result.txt" "$dir/ranking-scores.txt"
    printf '#include <windows.h>\n#include <stdio.h>\nint main(int c, char **v) { char s[MAX_PATH]; (void)c; return GetShortPathNameA(v[1], s, MAX_PATH) ? (printf("%%s", s), 0) : 1; }\n' \
      > "$work/short-name.c" && i686-w64-mingw32-gcc-posix -o "$dir/short-name.exe" "$work/short-name.c" || return 1
    short=$(cd "$dir" && LC_ALL=$locale "$top/scripts/wine-run" short-name.exe ranking-scores.txt) &&
      [ "$short" != ranking-scores.txt ] &&
      out=$(run_host "$short" Fay 4100) && grep -q "^place: 4" <<<"$out" &&
      [ "$(cat "$dir/ranking-scores.txt.sys")" = 4 ] || return 1
    rm -f "$dir/score.txt.sys" && mkdir "$dir/score.txt.sys" && cp "$dir/score.txt" "$dir/before.txt" || return 1
    out=$(run_host score.txt Eve 95)
    grep -q "^the update failed after 0 runs of ranking.exe: a folder has the place file's name" <<<"$out" &&
      cmp -s "$dir/before.txt" "$dir/score.txt" || return 1
  done
}
check "the example host keeps the game in any folder, any name, after any earlier game, and tells a cause that stays at once" host_example_anywhere

# Two copies of a game, each a host that follows the example, update one ranking file at once:
# the named mutex lets one update run at a time, so every player's entry is kept.
copies_at_once() {
  local word dir=$work/host-copies i failed_copies=0 pids=()
  word=$(sed -n 's/^RANKING_LAUNCH_WORD:STRING=//p' "$first/build/package/CMakeCache.txt")
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$unpacked"/ranking.exe "$work/host/host-example.exe" "$dir/" || return 1
  cp "$unpacked/sample-result.txt" "$dir/score.txt"
  for i in 1 2 3 4 5 6; do
    (cd "$dir" && "$top/scripts/wine-run" host-example.exe "$word" score.txt "P$i" "900$i") \
      > "$dir/out$i.txt" 2>&1 &
    pids+=($!)
  done
  for i in "${pids[@]}"; do wait "$i" || failed_copies=1; done
  [ "$failed_copies" = 0 ] || return 1
  for i in 1 2 3 4 5 6; do grep -aq "P$i-900$i" "$dir/score.txt" || return 1; done
}
check "two copies of the example host at once keep every game's result" copies_at_once

# The source in the archive builds, with nothing but itself, the same archive byte for byte.
source_builds_the_archive() {
  local dir=$work/from-source
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && unzip -q "$unpacked"/ranking-time-*-src.zip) &&
    (cd "$dir"/ranking-time-* && cmake --workflow --preset package >/dev/null) &&
    cmp "$dir"/ranking-time-*/build/package/"$archive_name" "$first/build/package/$archive_name"
}
check "the archive's source builds the same archive" source_builds_the_archive

# The same source with another launch word names itself: the archive's name carries the
# word, the programs' version resource says it, and its guide says what the bundled source
# builds as it is (the stock archive) and with the word (this one).
another_word_names_itself() {
  local src
  src=$(echo "$work"/from-source/ranking-time-*)
  (cd "$src" && cmake --preset package -DRANKING_LAUNCH_WORD=highscorekey >/dev/null &&
    cmake --workflow --preset package >/dev/null) &&
    local named=$src/build/package/${archive_name%.zip}-highscorekey.zip &&
    [ -f "$named" ] && [ -f "$named.sha256" ] &&
    unzip -p "$named" ranking.exe | strings -el | grep -q "built with the launch word highscorekey" &&
    unzip -p "$named" README.txt | grep -q 'configured with -DRANKING_LAUNCH_WORD=highscorekey' &&
    unzip -p "$named" README.txt | grep -q 'stock archive'
}
check "a build with another launch word names itself" another_word_names_itself

echo "release: $passed passed, $failed failed"
[ "$failed" = 0 ]

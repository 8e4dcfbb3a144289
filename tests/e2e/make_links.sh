#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the link fixture for the end-to-end tests in folder $1: ranking folders whose old
# rank file and whose rank file's temporary name are links to files outside them. Made by the
# shell, so that the Windows build under Wine meets real Unix links too. Each folder is one
# neighbour: a symbolic link to a target of another last part (plain), of the same last
# part (same), of the same last part in another case (case), one whose final path passes
# 520 bytes (long), one into a sibling folder whose name differs only in case (twin: game/
# beside GAME/, two folders on a disk that tells case apart), one between two folders named
# in Japanese (japanese: 日本/ beside 中国/, names no Western code page can hold), and hard
# links to read-only files outside (hard: the mark is the file's, every name sees it). And
# links that lead nowhere at the list's temporary name (dangling) and at the old place's
# aside (dangling-aside, beside an old place).
set -eu
d=$1
rm -rf "$d"
deep=$(printf '%0100d' 0 | tr 0 d)
long_outside="$d/outside-long/$deep/$deep/$deep/$deep/$deep"
mkdir -p "$d/outside-plain" "$d/outside-same" "$d/outside-case" "$long_outside" \
  "$d/twin/GAME" "$d/japanese/中国" "$d/outside-hard"
for f in plain same case long twin/game japanese/日本 hard; do mkdir -p "$d/$f"; done
link() {  # link FOLDER OUTSIDE_FILE_FROM_THE_FOLDER PLACE_NAME LEFTOVER_NAME
  printf 'outside place' > "$d/$1/$2/$3"
  printf 'outside leftover' > "$d/$1/$2/$4"
  ln -s "$2/$3" "$d/$1/score.txt.sys"
  ln -s "$2/$4" "$d/$1/score.txt.sys.~"
}
link plain ../outside-plain place leftover
link same ../outside-same score.txt.sys 'score.txt.sys.~'
link case ../outside-case SCORE.TXT.SYS 'SCORE.TXT.SYS.~'
link long "../outside-long/$deep/$deep/$deep/$deep/$deep" score.txt.sys 'score.txt.sys.~'
link twin/game ../GAME score.txt.sys 'score.txt.sys.~'
link japanese/日本 ../中国 score.txt.sys 'score.txt.sys.~'
# Hard links: the same files under two names, read-only.
printf 'outside place' > "$d/outside-hard/score.txt.sys"
printf 'outside leftover' > "$d/outside-hard/score.txt.sys.~"
ln "$d/outside-hard/score.txt.sys" "$d/hard/score.txt.sys"
ln "$d/outside-hard/score.txt.sys.~" "$d/hard/score.txt.sys.~"
chmod a-w "$d/outside-hard/score.txt.sys" "$d/outside-hard/score.txt.sys.~"
# Links that lead nowhere.
mkdir -p "$d/dangling" "$d/dangling-aside"
ln -s ../nowhere "$d/dangling/score.txt.~"
printf '9' > "$d/dangling-aside/score.txt.sys"
ln -s ../nowhere "$d/dangling-aside/score.txt.sys.~~"

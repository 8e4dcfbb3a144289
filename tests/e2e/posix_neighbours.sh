#!/bin/sh
# SPDX-License-Identifier: MIT
# The native program among POSIX neighbours that only strace can stage, each in a fresh
# folder under $3:
#  - a file system that answers EINVAL to a folder's fsync (the folder syncs are the odd
#    fsync calls of a run that removes an old place): its own ordering holds, and the run
#    goes through; one that answers EIO failed to sync, and the run stops with no place;
#  - standard streams closed at the start, all three or each alone: no file the run opens
#    lands on descriptor 0 to 2.
# Fails, saying so, where strace is missing.
#   posix_neighbours.sh PROGRAM WORD FOLDER
set -eu
program=$1 word=$2 top=$3
failed=0
if ! command -v strace >/dev/null 2>&1; then
  echo "FAILED: strace is missing (scripts/install-toolchain.sh installs it)"
  exit 1
fi
fresh() {  # fresh NAME: a folder with a request and an old place, made the current one
  rm -rf "$top/$1" && mkdir -p "$top/$1" && cd "$top/$1"
  printf 'Eve\r\n250\r\n1\210\312\201\100p1-300\r\n' > score.txt
  printf 9 > score.txt.sys
}
updated() {  # whether the run in the current folder wrote the new list and its place
  [ "$(cat score.txt.sys)" = 2 ] && grep -q Eve-250 score.txt
}
fail() { echo "FAILED: $1"; failed=1; }

fresh einval
strace -f -qq -o trace.txt -e trace=fsync -e inject=fsync:error=EINVAL:when=1+2 \
  "$program" "$word" score.txt
[ "$(grep -c INJECTED trace.txt)" = 3 ] || fail "EINVAL was not put into the three folder syncs"
updated || fail "a folder sync answering EINVAL stopped the run"

fresh eio
strace -f -qq -o trace.txt -e trace=fsync -e inject=fsync:error=EIO:when=1 \
  "$program" "$word" score.txt
grep -q INJECTED trace.txt || fail "EIO was not put into the first folder sync"
if [ -e score.txt.sys ] || ! grep -q '^Eve' score.txt; then
  fail "a folder sync answering EIO was taken for a file system without folder syncs"
fi

# Each stream closed alone, then all three.
for closed in 0 1 2 all; do
  fresh "streams-$closed"
  set -- strace -f -qq -o trace.txt -e trace=read,write,fsync,flock,fchmod,fcntl \
    "$program" "$word" score.txt
  case $closed in
    0) "$@" <&- ;;
    1) "$@" >&- ;;
    2) "$@" 2>&- ;;
    all) "$@" <&- >&- 2>&- ;;
  esac
  updated || fail "the run with standard stream $closed closed did not update"
  grep -q F_DUPFD trace.txt || fail "stream $closed: no file was opened on a standard descriptor to start with"
  if grep -E '^[0-9]+ +(read|write|fsync|flock|fchmod)\([012],' trace.txt; then
    fail "stream $closed: a file the run used stood on a standard stream's descriptor"
  fi
done

[ "$failed" = 0 ] && echo "posix neighbours: all passed"
exit "$failed"

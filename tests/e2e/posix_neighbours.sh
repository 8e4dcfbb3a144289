#!/bin/sh
# SPDX-License-Identifier: MIT
# The native program among POSIX neighbours that only strace can stage, each in a fresh
# folder under $3:
#  - a file system that answers EINVAL to a folder's fsync (the folder syncs are the odd
#    fsync calls of a run that removes an old place): its own ordering holds, and the run
#    goes through;
#  - standard streams closed at the start: no file the run opens lands on descriptor 0 to 2.
#   posix_neighbours.sh PROGRAM WORD FOLDER
set -eu
program=$1 word=$2 top=$3
failed=0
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

fresh streams
strace -f -qq -o trace.txt -e trace=read,write,fsync,flock,fchmod,fcntl \
  "$program" "$word" score.txt <&- >&- 2>&-
updated || fail "the run with its standard streams closed did not update"
grep -q F_DUPFD trace.txt || fail "no file was opened on a standard stream's descriptor to start with"
if grep -E '^[0-9]+ +(read|write|fsync|flock|fchmod)\([012],' trace.txt; then
  fail "a file the run used stood on a standard stream's descriptor"
fi

[ "$failed" = 0 ] && echo "posix neighbours: all passed"
exit "$failed"

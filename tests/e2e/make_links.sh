#!/bin/sh
# Makes the link fixture for the end-to-end tests in folder $1: a ranking folder whose old
# rank file and whose hour-old temporary name are symbolic links to files outside it. Made
# by the shell, so that the Windows build under Wine meets real Unix links too.
set -eu
d=$1
rm -rf "$d"
mkdir -p "$d/outside" "$d/folder"
printf 'outside place' > "$d/outside/place"
printf 'outside leftover' > "$d/outside/leftover"
ln -s ../outside/place "$d/folder/score.txt.sys"
ln -s ../outside/leftover "$d/folder/~0000"
touch -h -d '2 hours ago' "$d/folder/~0000" "$d/outside/leftover"

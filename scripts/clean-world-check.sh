#!/usr/bin/env bash
# Runs a command (the test suite) with a fresh, empty home, configuration and temporary
# folder, then fails if anything is left in them or anything beside the built program
# changed: the tests must write only inside their own worlds.
#
#   scripts/clean-world-check.sh <program-folder> <command> [arguments...]
#
# program-folder  the folder of the built program (build/bin), listed before and after.
# Exits with the command's own status when it fails, 1 when it passed but left something
# behind, 0 otherwise. What was left is printed.
set -uo pipefail

if [ $# -lt 2 ] || [ ! -d "$1" ]; then
  echo "clean-world-check: usage: $0 <program-folder> <command> [arguments...]" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
shift

root=$(mktemp -d "${TMPDIR:-/tmp}/pn-clean-world.XXXXXX") || exit 2
trap 'rm -rf "$root"' EXIT
mkdir "$root/home" "$root/config" "$root/tmp"

# Every entry with its kind, size and time of change; a folder's own time is left out, as a
# file made and removed again inside it leaves nothing behind.
listing() {
  find "$bin" -mindepth 1 \( -type d -printf '%P/\n' \) -o \( -printf '%P %y %s %T@\n' \) |
    LC_ALL=C sort
}
listing >"$root/before"

env -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
  HOME="$root/home" XDG_CONFIG_HOME="$root/config" TMPDIR="$root/tmp" "$@"
status=$?

listing >"$root/after"
left=0
for folder in home config tmp; do
  if [ -n "$(find "$root/$folder" -mindepth 1 -print -quit)" ]; then
    echo "clean-world-check: left in the fresh $folder folder:" >&2
    find "$root/$folder" -mindepth 1 -printf '  %P\n' | LC_ALL=C sort | head -50 >&2
    left=1
  fi
done
if ! diff -q "$root/before" "$root/after" >/dev/null; then
  echo "clean-world-check: changed beside the program in $bin (- before, + after):" >&2
  diff "$root/before" "$root/after" | grep '^[<>]' | sed 's/^</  -/; s/^>/  +/' | head -50 >&2
  left=1
fi

if [ "$status" -ne 0 ]; then
  exit "$status"
fi
if [ "$left" -ne 0 ]; then
  echo "clean-world-check: the tests wrote outside their own worlds" >&2
  exit 1
fi
echo "clean-world-check: nothing written outside the tests' own worlds"

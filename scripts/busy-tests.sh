#!/usr/bin/env bash
# Runs the tests of an existing build while every core is kept busy by other work, to find
# tests that fail only on a loaded machine.
#
#   scripts/busy-tests.sh [build-dir] [runs] [regex]
#
# build-dir  the build to test (default build/); build it first.
# runs       how many times in a row each test program must pass (default 30).
# regex      only the test programs whose names match (ctest -R; default every one).
#
# First every selected program runs `runs` times in a row (stopping at its first failure),
# then the selected programs run once more as a whole suite. Prints the programs that
# failed and exits nonzero when any did.
# PN_JOBS: test programs run side by side (default half the cores, at least 1).
# PN_BUSY: busy loops kept running meanwhile (default one per core).
set -uo pipefail

build=${1:-build}
runs=${2:-30}
regex=${3:-}
cores=$(nproc)
jobs=${PN_JOBS:-$(((cores + 1) / 2))}
busy=${PN_BUSY:-$cores}

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "busy-tests: no tests in '$build' (build it first)" >&2
  exit 2
fi
case "$runs" in
  '' | *[!0-9]* | 0)
    echo "busy-tests: runs must be a positive number, not '$runs'" >&2
    exit 2
    ;;
esac
build=$(cd "$build" && pwd)
export QT_QPA_PLATFORM=offscreen

loaders=()
stop_loaders() {
  if [ ${#loaders[@]} -gt 0 ]; then
    kill "${loaders[@]}" 2>/dev/null
    wait "${loaders[@]}" 2>/dev/null
  fi
  loaders=()
}
trap stop_loaders EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$busy"); do
  sh -c 'while :; do :; done' &
  loaders+=($!)
done

select=()
[ -n "$regex" ] && select=(-R "$regex")

log=$(mktemp -d)
# Runs ctest with the given arguments; prints the names of the programs that failed.
run_ctest() {
  local out=$1
  shift
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  (cd "$build" && ctest --output-on-failure --parallel "$jobs" "${select[@]}" "$@") >"$out" 2>&1
  local rc=$?
  if [ -f "$build/Testing/Temporary/LastTestsFailed.log" ]; then
    sed 's/^[0-9]*://' "$build/Testing/Temporary/LastTestsFailed.log"
  elif [ $rc -ne 0 ]; then
    echo "(ctest exited with $rc, see $out)"
  fi
}

echo "busy-tests: $busy busy loops, $jobs programs side by side, build $build"
start=$SECONDS
repeated=$(run_ctest "$log/repeat.log" --repeat "until-fail:$runs")
repeat_time=$((SECONDS - start))
echo "busy-tests: $runs runs of each program: $repeat_time s"
start=$SECONDS
suite=$(run_ctest "$log/suite.log")
suite_time=$((SECONDS - start))
echo "busy-tests: one suite run: $suite_time s"

status=0
if [ -n "$repeated" ]; then
  status=1
  echo "busy-tests: failed within $runs runs in a row:"
  echo "$repeated" | sed 's/^/  /'
fi
if [ -n "$suite" ]; then
  status=1
  echo "busy-tests: failed in the suite run:"
  echo "$suite" | sed 's/^/  /'
fi
if [ $status -eq 0 ]; then
  echo "busy-tests: all passed"
  rm -rf "$log"
else
  echo "busy-tests: ctest output in $log (repeat.log, suite.log)"
fi
exit $status

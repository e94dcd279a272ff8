#!/usr/bin/env bash
# Installs what is missing, builds from scratch into build/ and runs every test.
#
# Sanitizer mode (`./test.sh --sanitize`, or PN_SANITIZE=1 ./test.sh): builds into
# build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer, leak detection on,
# and runs every test there; any report fails its test.
# PN_JOBS sets the number of parallel jobs (default: every core).
# PN_CLEAN_WORLD=1 runs the tests with a fresh home, configuration and temporary folder and
# fails if they wrote anything there or beside the program (scripts/clean-world-check.sh).
# Other arguments go to ctest (e.g. -R tst_toastdialog).
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)

sanitize=${PN_SANITIZE:-0}
ctest_args=()
for arg in "$@"; do
  if [ "$arg" = "--sanitize" ]; then
    sanitize=1
  else
    ctest_args+=("$arg")
  fi
done

bash scripts/install-deps.sh
jobs=${PN_JOBS:-$(nproc)}

build=build
options=()
if [ "$sanitize" = "1" ]; then
  build=build-asan
  options+=(-DPN_SANITIZE=ON)
  export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
  export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/scripts/ubsan.supp"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
cmake --build "$build" --parallel "$jobs"
cd "$build"
run=()
if [ "${PN_CLEAN_WORLD:-0}" = "1" ]; then
  run=(bash "$here/scripts/clean-world-check.sh" bin)
fi
QT_QPA_PLATFORM=offscreen "${run[@]}" ctest --output-on-failure --parallel "$jobs" "${ctest_args[@]}"

#!/usr/bin/env bash
# Installs what is missing, builds from scratch into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$jobs"
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds, starts the local stand-in service on
# loopback and the program pointed at it.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target pennora pennora-service

# The service keeps its state in $data, makes its certificate under $data/tls
# on first run, and writes Cloud/apiHost and Cloud/extraCaFile into the
# program's settings (peer verification stays on). E-mail codes land in
# $data/outbox and show on this console: the service's first line of output
# (its ports) goes to $ports, the later ones (the codes) come here; its
# messages go to $data/service.log.
data=build/bin/service-data
mkdir -p "$data"
ports="$data/ports.json"
rm -f "$ports"
build/bin/pennora-service --data "$data" --print-ports --write-client-settings \
  > >(IFS= read -r line && printf '%s\n' "$line" >"$ports"; cat) \
  2>>"$data/service.log" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  [ -s "$ports" ] && break
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "run.sh: pennora-service did not start; see $data/service.log" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$ports" ] || { echo "run.sh: pennora-service gave no ports" >&2; exit 1; }
echo "run.sh: pennora-service on 127.0.0.1 $(cat "$ports"); e-mail codes show here and in $data/outbox"

set +e
build/bin/pennora "$@"
status=$?
exit "$status"

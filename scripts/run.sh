#!/usr/bin/env bash
# Installs what is needed, builds and starts the widget, with oblakin-bridge (the local feed
# server the built-in cities point at) in the background; the bridge stops when the widget ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

log=$(mktemp -t oblakin-bridge.XXXXXX.log)
build/bridge/oblakin-bridge >/dev/null 2>"$log" &
bridge_pid=$!
stop_bridge() {
  kill "$bridge_pid" 2>/dev/null || true
  wait "$bridge_pid" 2>/dev/null || true
}
trap stop_bridge EXIT INT TERM
sleep 0.3
if ! kill -0 "$bridge_pid" 2>/dev/null; then
  # Most often one is already running (the systemd user unit); the widget uses that one.
  echo "oblakin-bridge did not start: $(cat "$log")" >&2
else
  echo "oblakin-bridge is running; its log: $log"
fi
build/app/oblakin

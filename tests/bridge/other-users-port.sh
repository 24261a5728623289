#!/usr/bin/env bash
# The real widget beside another user's program on the bridge's port: in a network of its own,
# a program of user 65534 holds 127.0.0.1:8186 and answers everything with "IMPOSTOR"; the
# widget, on a private X server, refreshes a built-in city from the stand-in forecast API. It
# must never ask that program for a feed, start its own bridge on another port, and show the
# forecast from it. Needs root (another user's program, a network namespace).
#   tests/bridge/other-users-port.sh BUILD_DIR [OUT.png]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
out=${2:-$build/other-users-port.png}
exe=$build/bin/oblakin
[ -x "$exe" ] && [ -x "$build/bin/oblakin-bridge" ] || { echo "build $exe and oblakin-bridge first" >&2; exit 2; }

if [ -z "${OBLAKIN_PRIVATE_NETWORK:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to run a program as another user" >&2; exit 77; }
    for p in Xvfb xdotool import unshare ip setpriv dbus-run-session /usr/bin/python3; do
        command -v "$p" >/dev/null || { echo "SKIP: $p is not installed" >&2; exit 77; }
    done
    unshare -n true 2>/dev/null || { echo "SKIP: no network namespace can be made here" >&2; exit 77; }
    exec unshare -n env OBLAKIN_PRIVATE_NETWORK=1 dbus-run-session -- "$0" "$@"
fi
ip link set lo up
work=$(mktemp -d)
source "$here/../../scripts/xvfb.sh"
source "$here/../../scripts/listening-child.sh"
trap 'xvfb_cleanup; rm -rf "$work"' EXIT

start_listening_child "$work/upstream.log" python3 "$here/fake-upstream.py" --port 0
xvfb_track "$child_pid"
upstream=$child_base
# Every request it gets is logged; nothing may come.
setpriv --reuid=65534 --regid=65534 --clear-groups -- /usr/bin/python3 -c '
import http.server
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print("asked for", self.path, flush=True)
        self.send_response(200); self.send_header("Content-Length", "8"); self.end_headers(); self.wfile.write(b"IMPOSTOR")
    def log_message(self, *a): pass
http.server.HTTPServer(("127.0.0.1", 8186), H).serve_forever()' >"$work/impostor.log" 2>&1 &
xvfb_track $!
for _ in $(seq 50); do ss -ltn | grep -q '127.0.0.1:8186 ' && break; sleep 0.1; done

xvfb_start 1280 800
xvfb_magenta_root
# Settings: speed 10, the first built-in city (Враца, on 127.0.0.1:8186), no automatic refresh.
mkdir -p "$work/config" "$work/run"
chmod 700 "$work/run"
printf '10\r\n0\r\nне\r\n' >"$work/config/Nastroiki_za_Oblakin.oblak"
xvfb_start_widget "$exe" "$work/app.log" OBLAKIN_FORECAST_URL="$upstream" OBLAKIN_GEOCODING_URL="$upstream"
# Slide the panel out (the handle), then the refresh tab; as in widget-screenshot.sh.
xdotool mousemove 509 240 click --repeat 2 --delay 100 1
sleep 3
xdotool mousemove 830 274 click 1
for _ in $(seq 100); do grep -q '^GET "/icons/' "$work/app.log" && break; sleep 0.1; done
sleep 1
import -window root "$out"

fail() { echo "FAIL: $1" >&2; cat "$work/app.log" >&2; exit 1; }
[ ! -s "$work/impostor.log" ] || fail "the widget asked the other user's program: $(cat "$work/impostor.log")"
grep -q '^oblakin-bridge .* listening on 127\.0\.0\.1:[0-9]*,' "$work/app.log" || fail "no bridge of its own started"
grep -q '^oblakin-bridge .* listening on 127\.0\.0\.1:8186,' "$work/app.log" && fail "its bridge took the other's port"
grep -q '^GET "/weather/rss/local/BUXX0008?[^"]*" 200' "$work/app.log" || fail "its own bridge served no feed"
grep -q '^GET "/icons/cloudy.gif" 200' "$work/app.log" || fail "its own bridge served no icon"
echo "OK: the widget read its own bridge beside the other user's program; screenshot: $out"

#!/usr/bin/env bash
# One widget per display holds when another user got to the lock's usual folder first: with no
# XDG_RUNTIME_DIR and $TMPDIR/oblakin-UID made by another user (open to all), the real program
# (offscreen) keeps its lock in a folder of its own under ~/.cache, a second start on the same
# display hands over and ends with status 0, and after the first one's normal end no lock file is
# left.
#   tests/platform/one-widget-lock.sh BUILD_DIR
set -euo pipefail
exe=$(cd "${1:?build directory}" && pwd)/bin/oblakin
[ -x "$exe" ] || { echo "build $exe first" >&2; exit 2; }
work=$(mktemp -d)
first=""
cleanup() {
    [ -n "$first" ] && kill "$first" 2>/dev/null && wait "$first" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

planted=$work/tmp/oblakin-$(id -u)
mkdir -p "$planted" "$work/home" "$work/config"
chmod 0777 "$planted"
if [ "$(id -u)" -eq 0 ]; then chown 65534:65534 "$planted"; fi
run() {  # in a subshell: it becomes the program
    exec env -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME TMPDIR="$work/tmp" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
        XDG_STATE_HOME="$work/state" DISPLAY=:oblakin-lock-test QT_QPA_PLATFORM=offscreen "$exe" "$@"
}

(run) >"$work/first.log" 2>&1 &
first=$!
lock=""
for _ in $(seq 100); do
    lock=$(find "$work/home/.cache" -name 'oblakin-*.lock' 2>/dev/null | head -1 || true)
    [ -n "$lock" ] && break
    sleep 0.1
done
[ -n "$lock" ] || { cat "$work/first.log" >&2; fail "no lock under ~/.cache"; exit 1; }
[ -z "$(ls -A "$planted")" ] || fail "something was put into the other user's folder: $(ls -A "$planted")"

code=0
(run) >"$work/second.log" 2>&1 || code=$?
[ "$code" -eq 0 ] || { cat "$work/second.log" >&2; fail "the second start ended with $code"; }
kill -0 "$first" || fail "the first one ended"

kill -TERM "$first"
code=0
wait "$first" || code=$?
first=""
[ "$code" -eq 0 ] || fail "the first one ended with $code"
[ ! -e "$lock" ] || fail "the lock file $lock stays after a normal end"
[ "$status" -eq 0 ] && echo "OK: one widget per display, its lock in $(dirname "$lock"), gone at the end"
exit $status

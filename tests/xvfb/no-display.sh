#!/usr/bin/env bash
# With no display server to reach, the widget says on standard error that it needs an X server
# or Xwayland and ends with status 1; it never leaves it to Qt to abort.
#   tests/xvfb/no-display.sh BUILD_DIR
set -uo pipefail
exe=$1/bin/oblakin
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 2; }
source "$(dirname "$0")/../../scripts/failures.sh"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"

# Each case: the environment the widget starts in.
cases=(
    "no DISPLAY|"
    "a DISPLAY nobody serves|DISPLAY=:4242"
    "xcb asked for, nobody serves|QT_QPA_PLATFORM=xcb DISPLAY=:4242"
    "a Wayland socket that is not there|WAYLAND_DISPLAY=wayland-gone"
    "Wayland asked for, nobody serves|QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-gone"
)
for c in "${cases[@]}"; do
    what=${c%%|*} vars=${c#*|}
    # shellcheck disable=SC2086
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" HOME="$runtime" $vars \
        "$exe" >"$runtime/out" 2>"$runtime/err"
    status=$?
    echo "$what: status $status: $(cat "$runtime/err")"
    [ "$status" -eq 1 ] || fail "$what: status $status, not 1"
    grep -q 'needs an X server or Xwayland\|no Wayland compositor answers' "$runtime/err" || fail "$what: no clear message"
    ! grep -q -i 'could not connect\|abort' "$runtime/err" || fail "$what: Qt's abort"
done
finish "OK: without a display the widget says why and ends with status 1"

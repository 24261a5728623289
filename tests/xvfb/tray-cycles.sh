#!/usr/bin/env bash
# Ten times into the tray and back: the real widget on a private X server with openbox and
# trayer, minimised from the handle's menu and brought back by a double click on the icon.
# No frame of the return may show a clGreen pixel, nor the screen after it (a native window made
# anew without its shape shows the whole green rectangle).
#   tests/xvfb/tray-cycles.sh BUILD_DIR OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1 out=$2
exe=$build/bin/oblakin
watch=$build/bin/frame_watch
for f in "$exe" "$watch"; do [ -x "$f" ] || { echo "no $f: build first" >&2; exit 2; }; done
for p in Xvfb openbox trayer xdotool xwininfo xprop convert; do
    command -v "$p" >/dev/null || { echo "SKIP: $p is not installed" >&2; exit 77; }
done
mkdir -p "$out"

source scripts/xvfb.sh
source scripts/failures.sh
source scripts/pixel-count.sh

xvfb_start 1280 800 "$work"
fb=$work/Xvfb_screen0
xvfb_magenta_root
xvfb_start_openbox
xvfb_start_trayer --edge top --align right --widthtype pixel --width 120 --height 24
sleep 1

xvfb_start_widget "$exe" "$work/app.log" || exit 1
visible() { xvfb_widget_window; }
wait_shown() {  # wait_shown yes|no
    for _ in $(seq 50); do
        if [ -n "$(visible)" ]; then [ "$1" = yes ] && return 0; else [ "$1" = no ] && return 0; fi
        sleep 0.1
    done
    return 1
}

for cycle in $(seq 10); do
    # The handle's menu (on the thermometer, 340,100 in the window): the third item minimises.
    eval "$(xdotool getwindowgeometry --shell "$(visible)")"
    xdotool mousemove $((X + 340)) $((Y + 100)) click 3
    sleep 0.5
    xdotool key Down Down Down Return
    wait_shown no || { fail "cycle $cycle: the window is still shown after minimising"; break; }
    sleep 0.5
    read -r ix iy < <(xvfb_tray_icon_centre) || true
    [ -n "${ix:-}" ] || { fail "cycle $cycle: no icon in the tray"; break; }
    # Every frame from the double click on, where the window comes back.
    stop=$work/stop-$cycle
    "$watch" "$fb" "$X" "$Y" "$WIDTH" "$HEIGHT" 20000 "$stop" >"$work/watch-$cycle" &
    watch_pid=$!
    sleep 0.2
    xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 60 1
    wait_shown yes || { fail "cycle $cycle: the double click did not bring the window back"; touch "$stop"; break; }
    sleep 0.7
    touch "$stop"
    wait "$watch_pid" || fail "cycle $cycle: a frame with clGreen"
    echo "cycle $cycle: $(cat "$work/watch-$cycle")"
    "$watch" --snapshot "$fb" 0 0 1280 800 "$work/screen.ppm"
    convert "$work/screen.ppm" "$out/cycle-$cycle.png"
    g=$(count "$green" "$out/cycle-$cycle.png")
    echo "cycle $cycle: clGreen pixels on screen: $g"
    [ "$g" -eq 0 ] || fail "cycle $cycle: clGreen on screen"
done

finish "OK: ten times into the tray and back, never a clGreen pixel"

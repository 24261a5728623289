#!/usr/bin/env bash
# The real widget under openbox on a private X server, at one QT_SCALE_FACTOR, as a new user
# would try it: a user city named with 13 of the widest letter (the most the name field takes),
# the panel slid out and the settings panel opened (screenshots of both); the window dragged by
# its handle, the program ended and started again. Checks that the title shows left of the
# caption glyphs, that the window comes up where it was dropped, and that no key-coloured pixel
# (RGB 0,128,0) is ever on screen. The screenshots stay in OUT_DIR for a look.
#   tests/xvfb/fit-and-place.sh BUILD_DIR SCALE OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1 scale=$2 out=$3
exe=$build/bin/oblakin
watch=$build/bin/frame_watch
for f in "$exe" "$watch"; do [ -x "$f" ] || { echo "no $f: build first" >&2; exit 2; }; done
for p in Xvfb openbox xdotool xprop convert; do
    command -v "$p" >/dev/null || { echo "SKIP: $p is not installed" >&2; exit 77; }
done
mkdir -p "$out"

source scripts/xvfb.sh
source scripts/pixel-count.sh
source scripts/failures.sh

screen_w=1600 screen_h=900
xvfb_start $screen_w $screen_h "$work"
fb=$work/Xvfb_screen0
xvfb_magenta_root
xvfb_start_openbox

# A throwaway settings file: speed 10, the user city (entry 8) shown, no automatic refresh;
# Windows-1251 with CR LF line ends. Its address is never fetched here.
name=ШШШШШШШШШШШШШ
printf '10\r\n8\r\nне\r\n%s\r\nhttp://127.0.0.1:9/weather/rss/local/0\r\n' "$name" |
    iconv -f UTF-8 -t WINDOWS-1251 >"$work/config/Nastroiki_za_Oblakin.oblak"

app_pid=""
start_app() {
    xvfb_start_widget "$exe" "$work/app.log" QT_SCALE_FACTOR="$scale" || exit 1
    app_pid=$widget_pid
}
stop_app() {
    kill "$app_pid"
    wait "$app_pid" || fail "the program did not end cleanly on SIGTERM"
    xvfb_untrack "$app_pid"
    app_pid=""
}
# Window geometry in device pixels: X Y WIDTH HEIGHT.
geometry() { eval "$(xdotool getwindowgeometry --shell "$(xvfb_widget_window)")"; }
# A logical window point as device screen coordinates.
at() { awk -v x="$1" -v y="$2" -v s="$scale" -v X="$X" -v Y="$Y" 'BEGIN { printf "%d %d\n", X + x * s, Y + y * s }'; }
# The whole screen as OUT_DIR/NAME.png and the window's area as NAME-window.png; no clGreen on
# the screen.
shot() {  # shot NAME
    geometry
    "$watch" --snapshot "$fb" 0 0 $screen_w $screen_h "$work/$1.ppm"
    convert "$work/$1.ppm" "$out/$1.png"
    convert "$out/$1.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$out/$1-window.png"
    local g
    g=$(count "$green" "$out/$1.png")
    echo "$1: window ${WIDTH}x${HEIGHT}+$X+$Y, clGreen pixels on screen: $g"
    [ "$g" -eq 0 ] || fail "$1: clGreen pixels on screen"
}
# Black pixels (the captions' colour) in a logical rectangle of a window shot.
black_in() {  # black_in NAME x0 y0 x1 y1
    local w h x y
    read -r w h x y < <(awk -v s="$scale" -v a="$2" -v b="$3" -v c="$4" -v d="$5" \
        'BEGIN { printf "%d %d %d %d\n", (c - a) * s, (d - b) * s, a * s, b * s }')
    convert "$out/$1-window.png" -crop "${w}x${h}+$x+$y" +repage "$work/crop.png"
    echo $((w * h - $(count '!#000000' "$work/crop.png")))
}

# Watches every frame on the whole screen while ACTION runs and SECONDS more pass.
watched() {  # watched NAME SECONDS ACTION...
    local name=$1 seconds=$2 stop=$work/stop-$1 status=0
    shift 2
    "$watch" "$fb" 0 0 $screen_w $screen_h 20000 "$stop" >"$work/$name.watch" &
    local watch_pid=$!
    sleep 0.3
    "$@"
    sleep "$seconds"
    touch "$stop"
    wait "$watch_pid" || status=$?
    echo "$name: $(cat "$work/$name.watch")"
    [ "$status" -eq 0 ] || fail "$name: clGreen reached the screen"
    for f in "$fb"-green-*.ppm; do [ -e "$f" ] && convert "$f" "$out/$name-first-green-frame.png" && rm -f "$f"; done
    return 0
}
drag_handle() {  # drag_handle DX DY: six steps of a sixth each, device pixels
    read -r hx hy < <(at 340 100)
    xdotool mousemove "$hx" "$hy" mousedown 1
    for i in 1 2 3 4 5 6; do xdotool mousemove $((hx + i * $1 / 6)) $((hy + i * $2 / 6)); sleep 0.05; done
    xdotool mouseup 1
}

start_app
geometry
echo "first start at $X,$Y (device pixels)"

# --- out: the title (black, at 416,32, 29 high) ends before the glyphs at 592; right of the
# settings glyph (592..620) up to the refresh tab at 648 nothing of it shows.
watched slide-out 2.5 xdotool mousemove $(at 340 60) click --repeat 2 --delay 60 1
shot out
title=$(black_in out 416 34 590 60)
past=$(black_in out 621 34 646 60)
echo "out: title pixels left of the glyphs: $title, past the settings glyph: $past"
[ "$title" -gt 200 ] || fail "out: the title is not drawn"
[ "$past" -eq 0 ] || fail "out: the title runs on under and past the settings glyph"

# --- the settings panel, opened by its glyph (not saved: that would refresh)
watched settings-open 1 xdotool mousemove $(at 605 46) click 1
shot settings
[ "$(black_in settings 376 174 420 184)" -gt 10 ] || fail "settings: \"Град:\" is not drawn above the list"

# --- a drag by the handle, then a new start
geometry
x0=$X y0=$Y
watched drag 0.5 drag_handle 120 90
geometry
dropped_x=$X dropped_y=$Y
echo "drag: window moved by $((X - x0)),$((Y - y0)) to $X,$Y"
[ $((X - x0)) -eq 120 ] && [ $((Y - y0)) -eq 90 ] || fail "drag: the window did not follow the cursor"
echo "kept place: $(cat "$work/state/oblakin/window-place" 2>/dev/null || echo none)"
shot dragged
stop_app

start_app
shot restarted
echo "restart: window at $X,$Y, dropped at $dropped_x,$dropped_y"
[ "$X" -eq "$dropped_x" ] && [ "$Y" -eq "$dropped_y" ] || fail "restart: the window is not where it was dropped"
stop_app

finish "OK: at scale $scale the title fits, and the window starts where it was dropped"

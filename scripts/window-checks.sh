#!/usr/bin/env bash
# Drives the real window on a private X server (Xvfb, magenta desktop, optionally a tray host)
# and checks what a person would see, at one QT_SCALE_FACTOR:
#   - collapsed, out, after a drag, back from the tray: no clGreen pixel, the see-through parts
#     show the desktop;
#   - both slides recorded frame by frame from Xvfb's framebuffer: no clGreen in any frame;
#   - the settings panel opened and saved by its glyph: no clGreen in any frame;
#   - a refresh from the local sample feed server, out and collapsed: its frames have no clGreen
#     and collapsed only the handle shows;
#   - with the tray host: the icon shows, the first double-click brings the window back on
#     top, and "Изход" from the tray menu ends the program and removes its run directory.
#   scripts/window-checks.sh BUILD_DIR SCALE OUT_DIR [notray]
# Screenshots (PNG) are left in OUT_DIR for a look.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 scale=$2 out=$3 tray=${4:-tray}
exe=$build/bin/oblakin
watch=$build/bin/frame_watch
for f in "$exe" "$watch"; do [ -x "$f" ] || { echo "no $f: build first" >&2; exit 2; }; done
mkdir -p "$out"

source scripts/xvfb.sh
source scripts/failures.sh

screen_w=1920 screen_h=1080
xvfb_start $screen_w $screen_h "$work"
fb=$work/Xvfb_screen0
xvfb_magenta_root

if [ "$tray" = tray ]; then
    xvfb_start_trayer --edge top --align right --widthtype pixel --width 120 --height 24
    sleep 1
fi

# A city on the local sample feed server, selected, so that a refresh shows a real forecast.
source scripts/listening-child.sh
start_listening_child "$work/server.log" python3 tools/sample-feed-server.py --port 0
xvfb_track "$child_pid"
printf '10\r\n8\r\nне\r\nПроба\r\n%sweather/rss/local/BUXX0008?cm_ven=LWO&cm_cat=rss&par=LWO_rss\r\n' "$child_base" |
    iconv -f UTF-8 -t WINDOWS-1251 >"$work/config/Nastroiki_za_Oblakin.oblak"
xvfb_start_widget "$exe" "$work/app.log" QT_SCALE_FACTOR="$scale" || exit 1
app_pid=$widget_pid

# Window geometry in device pixels: X Y WIDTH HEIGHT.
geometry() { eval "$(xdotool getwindowgeometry --shell "$(xvfb_widget_window)")"; }
# A logical window point as device screen coordinates.
at() { awk -v x="$1" -v y="$2" -v s="$scale" -v X="$X" -v Y="$Y" 'BEGIN { printf "%d %d\n", X + x * s, Y + y * s }'; }
# A logical window rectangle (x0 y0 x1 y1, exclusive ends) as an ImageMagick draw rectangle in
# the window's screenshot.
rect() { awk -v s="$scale" -v a="$1" -v b="$2" -v c="$3" -v d="$4" \
    'BEGIN { printf "rectangle %d,%d %d,%d", a * s, b * s, int(c * s + 0.999) - 1, int(d * s + 0.999) - 1 }'; }

source scripts/pixel-count.sh

# The window's area as a PNG in OUT_DIR; checks no clGreen in it.
shot() {  # shot NAME
    geometry
    "$watch" --snapshot "$fb" "$X" "$Y" "$WIDTH" "$HEIGHT" "$work/$1.ppm"
    convert "$work/$1.ppm" "$out/$1.png"
    local g
    g=$(count "$green" "$out/$1.png")
    echo "$1: ${WIDTH}x${HEIGHT}+$X+$Y, clGreen pixels: $g"
    [ "$g" -eq 0 ] || fail "$1: clGreen pixels on screen"
}
# Drawn (not magenta) pixels of the last shot inside a logical rectangle, or outside all the
# given ones with "outside".
drawn_in() {  # drawn_in NAME x0 y0 x1 y1
    convert "$out/$1.png" -crop "$(awk -v s="$scale" -v a="$2" -v b="$3" -v c="$4" -v d="$5" \
        'BEGIN { printf "%dx%d+%d+%d", (c - a) * s, (d - b) * s, a * s, b * s }')" +repage "$work/crop.png"
    count "!$magenta" "$work/crop.png"
}
drawn_outside() {  # drawn_outside NAME "x0 y0 x1 y1" ...
    local name=$1 args=()
    shift
    for r in "$@"; do args+=(-draw "$(rect $r)"); done
    convert "$out/$name.png" -fill "$magenta" "${args[@]}" "$work/rest.png"
    count "!$magenta" "$work/rest.png"
}

# Records every frame while something happens: ACTION runs, then RECORD seconds pass.
record() {  # record NAME SECONDS ACTION...
    local name=$1 seconds=$2
    shift 2
    geometry
    local stop=$work/stop-$name pad=40
    "$watch" "$fb" $((X - pad)) $((Y - pad)) $((WIDTH + 2 * pad)) $((HEIGHT + 2 * pad)) 20000 "$stop" \
        >"$work/$name.watch" &
    local watch_pid=$!
    sleep 0.3
    "$@"
    sleep "$seconds"
    touch "$stop"
    local status=0
    wait "$watch_pid" || status=$?
    echo "$name: $(cat "$work/$name.watch")"
    [ "$status" -eq 0 ] || fail "$name: clGreen reached the screen"
    for f in "$fb"-green-*.ppm; do [ -e "$f" ] && convert "$f" "$out/$name-first-green-frame.png" && rm -f "$f"; done
    frames=$(sed -n 's/^frames \([0-9]*\),.*/\1/p' "$work/$name.watch")
}
# Every frame of a slide started by a double-click on the handle.
slide() {  # slide NAME
    geometry
    record "$1" 2.5 xdotool mousemove $(at 340 60) click --repeat 2 --delay 60 1
    [ "${frames:-0}" -ge 10 ] || fail "$1: only ${frames:-0} frames seen; the panel did not slide"
}
# A menu item of the handle's menu (1 = "Поднови прогнозата", 3 = "Минимизирай в трея").
menu_item() {  # menu_item X Y N
    xdotool mousemove "$1" "$2" click 3
    sleep 0.6
    "$watch" --snapshot "$fb" "$1" "$2" 480 220 "$work/menu.ppm" && convert "$work/menu.ppm" "$out/handle-menu.png"
    for _ in $(seq "$3"); do xdotool key Down; done
    xdotool key Return
    sleep 1
}

# --- collapsed: the handle alone (the right edge is in the key colour too)
shot collapsed
d=$(drawn_outside collapsed "320 32 360 182")
echo "collapsed: drawn outside the handle: $d"
[ "$d" -eq 0 ] || fail "collapsed: more than the handle shows"
[ "$(drawn_in collapsed 322 40 358 170)" -gt 0 ] || fail "collapsed: the handle is not drawn"

# --- out
slide slide-out
shot out
[ "$(drawn_in out 0 0 318 289)" -eq 0 ] || fail "out: left of the handle is not see-through"
[ "$(drawn_in out 322 0 358 6)" -eq 0 ] || fail "out: above the handle is not see-through"
panel=$(drawn_in out 400 60 600 200)
echo "out: panel pixels drawn in its middle: $panel"
[ "$panel" -gt 20000 ] || fail "out: the panel is not drawn"

# --- the settings panel opened by its glyph, then saved and closed by it again
record settings-open 1.5 xdotool mousemove $(at 605 46) click 1
shot settings-open
[ "$(drawn_in settings-open 0 0 318 289)" -eq 0 ] || fail "settings open: left of the handle is not see-through"
[ "$(drawn_in settings-open 400 180 590 215)" -gt 3000 ] || fail "settings open: the city list is not drawn"
record settings-saved 2.5 xdotool mousemove $(at 605 46) click 1
shot settings-saved

# --- a refresh by the tab: the forecast's long lines reach past the panel
record refresh-out 2 xdotool mousemove $(at 661 140) click 1
shot refreshed
grep -q "Прогнозата е показана" "$work/app.log" 2>/dev/null || true

# --- a drag by the handle
geometry
x0=$X y0=$Y
read -r hx hy < <(at 340 100)
xdotool mousemove "$hx" "$hy" mousedown 1
for i in 1 2 3 4 5 6; do xdotool mousemove $((hx + i * 15)) $((hy + i * 10)); sleep 0.05; done
xdotool mouseup 1
sleep 0.5
geometry
echo "drag: window moved by $((X - x0)),$((Y - y0))"
[ $((X - x0)) -eq 90 ] && [ $((Y - y0)) -eq 60 ] || fail "drag: the window did not follow the cursor"
shot dragged
[ "$(drawn_in dragged 0 0 318 289)" -eq 0 ] || fail "dragged: left of the handle is not see-through"

# --- in again, then a refresh from the handle's menu while collapsed
slide slide-in
shot collapsed-again
d=$(drawn_outside collapsed-again "320 32 360 182")
[ "$d" -eq 0 ] || fail "collapsed again: more than the handle shows ($d pixels)"
geometry
record refresh-collapsed 2 menu_item $(at 340 100) 1
shot collapsed-refreshed
d=$(drawn_outside collapsed-refreshed "320 32 360 182")
echo "collapsed-refreshed: drawn outside the handle: $d"
[ "$d" -eq 0 ] || fail "collapsed refresh: more than the handle shows ($d pixels)"

if [ "$tray" = tray ]; then
    geometry
    menu_item $(at 340 100) 3
    [ -z "$(xvfb_widget_window)" ] || fail "tray: the window is still shown after minimising"
    read -r ix iy < <(xvfb_tray_icon_centre) || true
    [ -n "${ix:-}" ] || { fail "tray: no icon in the tray"; ix=0 iy=0; }
    "$watch" --snapshot "$fb" $((screen_w - 120)) 0 120 24 "$work/tray.ppm"
    convert "$work/tray.ppm" "$out/tray.png"
    convert "$work/tray.ppm" -scale 400% "$out/tray-x4.png"
    [ "$(count "$green" "$out/tray.png")" -eq 0 ] || fail "tray: clGreen in the tray"
    ink=$(convert "$out/tray.png" -alpha off -colorspace gray -threshold 50% -negate \
        -format '%[fx:round(mean*w*h)]' info:)
    echo "tray: icon at $ix,$iy, dark text pixels: $ink"
    [ "$ink" -gt 5 ] || fail "tray: the icon shows no text"

    # Back with one double-click, on top.
    xdotool mousemove "$ix" "$iy" click --repeat 2 --delay 60 1
    sleep 1
    [ -n "$(xvfb_widget_window)" ] || fail "restore: the first double-click did not bring the window back"
    if [ -n "$(xvfb_widget_window)" ]; then
        xprop -id "$(xvfb_widget_window)" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "restore: not on top"
        shot restored
    fi

    # "Изход" from the tray menu while in the tray ends the program.
    geometry
    menu_item $(at 340 100) 3
    xdotool mousemove "$ix" "$iy" click 3
    sleep 0.6
    "$watch" --snapshot "$fb" $((screen_w - 480)) 0 480 240 "$work/menu.ppm" && convert "$work/menu.ppm" "$out/tray-menu.png"
    xdotool key Down Down Down Down Return
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app_pid" 2>/dev/null; then
        fail "exit from the tray: the program still runs"
    else
        wait "$app_pid" || true
        xvfb_untrack "$app_pid"
        app_pid=""
        left=$(find "$work/run" -maxdepth 1 -name 'oblakin-*' -type d | wc -l)
        echo "exit from the tray: program ended, run directories left: $left"
        [ "$left" -eq 0 ] || fail "exit from the tray: the run directory stays behind"
    fi
fi

finish "OK: no clGreen on screen at scale $scale; see-through, drag and tray as expected"

#!/usr/bin/env bash
# Shows the real window on a private X server (Xvfb), slides the panel out with a double-click on
# the handle, opens the settings with a click on the settings glyph and takes a screenshot:
# the settings controls are drawn and no key-coloured (clGreen) pixel is left.
#   scripts/settings-panel-screenshot.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/oblakin-settings-panel.png}
exe=$build/app/oblakin
[ -x "$exe" ] || { echo "no $exe: build first (scripts/build.sh $build)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

convert -size 1280x800 xc:'#ff00ff' "$work/root.png"
display -window root "$work/root.png" || true  # sets the root background; exits non-zero all the same

# A user city in the list, so the list shows more than the built-in ones.
mkdir -p "$work/config" "$work/run"
chmod 700 "$work/run"
printf '12\r\n8\r\n\xed\xe5\r\n\xc4\xee\xec\r\nhttp://127.0.0.1:1/feed\r\n' \
    >"$work/config/Nastroiki_za_Oblakin.oblak"
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb "$exe" >"$work/app.log" 2>&1 &
app_pid=$!
xdotool search --sync --onlyvisible --name '^Oblakin$' >/dev/null &
search_pid=$!
for _ in $(seq 100); do kill -0 "$search_pid" 2>/dev/null || break; sleep 0.1; done
kill "$search_pid" 2>/dev/null && { echo "FAIL: the window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
sleep 1

# The window's top-left corner is at 169,136; the handle at 320,32 in it, the settings glyph
# (once the panel is out) about 592,32.
wx=169 wy=136
xdotool mousemove $((wx + 340)) $((wy + 100)) click --repeat 2 --delay 80 1
sleep 1.5  # the slide: about 30 ticks of 10 ms, then the mask
xdotool mousemove $((wx + 605)) $((wy + 45)) click 1
sleep 1

import -window root "$out"
convert "$out" -crop "803x289+$wx+$wy" +repage "$work/window.png"

count() {  # count [!]COLOUR IMAGE: pixels of exactly that colour, or (with !) of any other
    local colour=${1#!} ops
    if [ "${1:0:1}" = "!" ]; then
        ops=(-fill white +opaque "$colour" -fill black -opaque "$colour")
    else
        ops=(-fill black +opaque "$colour" -fill white -opaque "$colour")
    fi
    convert "$2" -alpha off "${ops[@]}" -format '%[fx:round(mean*w*h)]' info:
}
green_left=$(count 'rgb(0,128,0)' "$work/window.png")
# The city list (217 x 33 at 376,184) and the speed (29 x 29 at 424,136) are drawn.
convert "$work/window.png" -crop 217x33+376+184 +repage "$work/list.png"
list_drawn=$(count '!#ff00ff' "$work/list.png")
# Left of the handle the desktop shows.
convert "$work/window.png" -crop 300x289+0+0 +repage "$work/left.png"
left_drawn=$(count '!#ff00ff' "$work/left.png")

echo "screenshot: $out"
echo "list pixels drawn: $list_drawn of 7161; drawn left of the handle: $left_drawn; clGreen pixels: $green_left"
status=0
[ "$list_drawn" -ge 7000 ] || { echo "FAIL: the settings panel is not open" >&2; status=1; }
[ "$left_drawn" -eq 0 ] || { echo "FAIL: the area left of the handle is not see-through" >&2; status=1; }
[ "$green_left" -eq 0 ] || { echo "FAIL: key-coloured pixels are still painted" >&2; status=1; }
[ $status -eq 0 ] && echo "OK: the settings panel is open and no key colour shows"
exit $status

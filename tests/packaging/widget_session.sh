#!/usr/bin/env bash
# Runs inside a chroot where the package is installed, as a normal user: a private X server
# (Xvfb, frame buffer in a file), openbox and trayer, then the widget started with the Exec line
# of the installed menu entry. Leaves X window dumps of the screen in OUT_DIR: at start, with the
# panel slid out (double click on the handle), with the handle's menu open, and minimised into
# the tray. The widget is ended with SIGTERM before the desktop, as a session's end does.
#   widget_session.sh OUT_DIR
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/fb"
pids=() app_pid=""
finish() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null || true
        for _ in $(seq 30); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    fi
    kill "${pids[@]}" 2>/dev/null || true
}
trap finish EXIT

shot() { cp "$out/fb/Xvfb_screen0" "$out/$1.xwd"; }

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -fbdir "$out/fb" 3>"$out/display" 2>"$out/xvfb.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || { echo "FAIL: Xvfb did not start"; cat "$out/xvfb.log"; exit 1; }
display=$(cat "$out/display")
export DISPLAY=":$display"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
openbox >"$out/openbox.log" 2>&1 &
pids+=($!)
sleep 1
trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true \
       --transparent false >"$out/trayer.log" 2>&1 &
pids+=($!)
sleep 1

entry=/usr/share/applications/io.github.oblakin.oblakin.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
echo "menu entry: Exec=$exec_line"
sh -c "exec $exec_line" >"$out/app.log" 2>&1 &
app_pid=$!
win=$(timeout 10 xdotool search --sync --onlyvisible --name '^Oblakin$' | head -n1 || true)
[ -n "$win" ] || { echo "FAIL: the window did not appear"; cat "$out/app.log"; exit 1; }
sleep 2
shot 1-start
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "window at $X,$Y, ${WIDTH}x$HEIGHT"
echo "$X $Y" >"$out/window-origin"
# The handle is 40 x 150 at 320,32 in the window.
xdotool mousemove $((X + 340)) $((Y + 60)) click --repeat 2 --delay 60 1
sleep 3
shot 2-slid-out
xdotool mousemove $((X + 340)) $((Y + 60)) click 3
sleep 1.5
shot 3-menu
xdotool key Down Down Down Return  # "Минимизирай в трея"
sleep 2
shot 4-tray

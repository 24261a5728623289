#!/usr/bin/env bash
# A tray that comes after the widget is used, and one that goes leaves an ordinary minimise: the
# real widget under openbox, minimised from the handle's menu with no tray (iconified), then
# again once trayer runs (into the tray), then trayer ends (iconified, so it can come back).
#   tests/xvfb/late-tray.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
exe=$1/bin/oblakin
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 2; }
for p in Xvfb openbox trayer xdotool xwininfo xprop; do
    command -v "$p" >/dev/null || { echo "SKIP: $p is not installed" >&2; exit 77; }
done

source scripts/xvfb.sh
source scripts/failures.sh

xvfb_start 1280 800
xvfb_start_openbox
xvfb_start_widget "$exe" "$work/app.log" || exit 1
visible() { xvfb_widget_window; }
window=$(visible)

minimise() {  # the handle's menu (on the thermometer, 340,100 in the window): the third item
    eval "$(xdotool getwindowgeometry --shell "$(visible)")"
    xdotool mousemove $((X + 340)) $((Y + 100)) click 3
    sleep 0.5
    xdotool key Down Down Down Return
    sleep 1.5
}
state() { xprop -id "$window" WM_STATE | grep -o 'Iconic\|Normal' | head -1 || true; }

minimise
echo "no tray: state $(state), icon: $(xvfb_tray_icon)"
[ "$(state)" = Iconic ] || fail "no tray: the window is not merely minimised"
xdotool windowactivate "$window" 2>/dev/null || xdotool windowmap "$window"
sleep 1
[ -n "$(visible)" ] || fail "no tray: the window did not come back"

xvfb_start_trayer --edge top --align right --widthtype pixel --width 120 --height 24
sleep 1.5
minimise
echo "trayer later: shown '$(visible)', state $(state), icon: $(xvfb_tray_icon)"
[ -z "$(visible)" ] && [ "$(state)" != Iconic ] || fail "trayer later: the window did not go to the tray"
[ -n "$(xvfb_tray_icon)" ] || fail "trayer later: no icon in the tray"

kill "$trayer_pid"
wait "$trayer_pid" 2>/dev/null || true
xvfb_untrack "$trayer_pid"
sleep 4.5  # a tray restarting gets three seconds
echo "trayer gone: state $(state)"
[ "$(state)" = Iconic ] || fail "trayer gone: the window is not merely minimised"

finish "OK: a tray that comes later is used; one that goes leaves an ordinary minimise"

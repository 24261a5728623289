#!/usr/bin/env bash
# The real widget on a private X server, its forecast from oblakin-bridge over the stand-in
# forecast API: slide the panel out, click the refresh tab, take a screenshot and check that the
# bridge's icon is what the widget shows, and that the widget fetched the feed and the icon.
#   widget-screenshot.sh BUILD_DIR [OUT.png]
# PLACE (default 43.08,25.63) and ICON (default cloudy) choose another place of the stand-in API.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
out=${2:-$build/oblakin-bridge-screenshot.png}
place=${PLACE:-43.08,25.63}
want_icon=${ICON:-cloudy}
exe=$build/bin/oblakin
bridge=$build/bin/oblakin-bridge
[ -x "$exe" ] && [ -x "$bridge" ] || { echo "build $exe and $bridge first" >&2; exit 2; }

source "$here/../../scripts/xvfb.sh"
source "$here/../../scripts/listening-child.sh"

start_listening_child "$work/upstream.log" python3 "$here/fake-upstream.py" --port 0
xvfb_track "$child_pid"
upstream=$child_base
# Its request log, read below, goes to bridge.log with the listening line.
start_listening_child "$work/bridge.log" "$bridge" --port 0 --upstream "$upstream" --geocoding "$upstream"
xvfb_track "$child_pid"
base=$child_base

xvfb_start 1280 800
xvfb_magenta_root

# Settings: speed 10, the user city 8 selected, no automatic refresh; Windows-1251, CR LF.
printf '10\r\n8\r\nне\r\nВелико Търново\r\n%sweather/rss/local/%s\r\n' "$base" "$place" |
    iconv -f UTF-8 -t WINDOWS-1251 >"$work/config/Nastroiki_za_Oblakin.oblak"
xvfb_start_widget "$exe" "$work/app.log" || exit 1

# The window stands at 169,136. Double-click the thermometer handle (320,32 40x150) to slide
# the panel out, then click the refresh tab (648,24 26x229).
xdotool mousemove 509 240 click --repeat 2 --delay 100 1
sleep 3
xdotool mousemove 830 274 click 1
for _ in $(seq 100); do grep -q '"/icons/' "$work/bridge.log" && break; sleep 0.1; done
sleep 1.5
import -window root "$out"

grep -q "^GET \"/weather/rss/local/$place\" 200" "$work/bridge.log" || {
    echo "FAIL: the widget did not fetch the feed" >&2; cat "$work/bridge.log" >&2; exit 1; }
icon=$(grep -o '^GET "/icons/[a-z]*\.gif" 200' "$work/bridge.log" | head -1 | sed 's/^GET "\/icons\/\([a-z]*\)\.gif.*/\1/')
[ "$icon" = "$want_icon" ] || { echo "FAIL: the widget fetched no icon or the wrong one ($icon)" >&2; exit 1; }

# The icon place (376,32 31x31 in the window, which stands near 169,136): laying the bridge's
# icon, see-through where the GIF is, over the screenshot changes nothing where the widget shows
# that icon. A pixel or two of slack for where the window manager-less X server put the window.
curl -s -o "$work/icon.gif" "${base}icons/$want_icon.gif"
differ=961
for dy in -2 -1 0 1 2; do
    for dx in -2 -1 0 1 2; do
        convert "$out" -crop "31x31+$((545 + dx))+$((168 + dy))" +repage "$work/shown.png"
        convert "$work/shown.png" "$work/icon.gif" -composite "$work/overlaid.png"
        d=$(compare -metric AE -fuzz 3% "$work/shown.png" "$work/overlaid.png" null: 2>&1 || true)
        d=${d%%.*}
        [ "$d" -lt "$differ" ] && { differ=$d; cp "$work/shown.png" "$work/best.png"; }
    done
done
drawn=$(convert "$work/best.png" -alpha off -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' \
        -negate -format '%[fx:round(mean*w*h)]' info:)
echo "screenshot: $out; icon pixels differing from the bridge's icon: $differ; icon place pixels drawn: $drawn"
[ "$differ" -le 5 ] && [ "$drawn" -ge 200 ] || { echo "FAIL: the widget does not show the bridge's icon" >&2; exit 1; }
echo "OK: the widget shows the bridge's forecast"

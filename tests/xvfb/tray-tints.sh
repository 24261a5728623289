#!/usr/bin/env bash
# The tray temperature on panels of every shade: the real widget on a private X server with
# openbox, a forecast from the local sample feed server ("-18"), minimised into trayer tinted
# black, dark grey, mid grey, white and a saturated blue, at one QT_SCALE_FACTOR. Checks that
# the icon's pixels stand out from each panel and leaves a screenshot of the tray per tint.
#   tests/xvfb/tray-tints.sh BUILD_DIR SCALE OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1 scale=$2 out=$3
exe=$build/bin/oblakin
[ -x "$exe" ] || { echo "no $exe: build first" >&2; exit 2; }
for p in Xvfb openbox trayer xdotool xwininfo xprop import; do
    command -v "$p" >/dev/null || { echo "SKIP: $p is not installed" >&2; exit 77; }
done
mkdir -p "$out"

source scripts/xvfb.sh
source scripts/failures.sh

xvfb_start 1280 800
xvfb_start_openbox

source scripts/listening-child.sh
start_listening_child "$work/server.log" python3 tools/sample-feed-server.py --port 0
xvfb_track "$child_pid"

# The panel is as many pixels high as a scaled desktop's would be.
panel_height=$(awk -v s="$scale" 'BEGIN { printf "%d", 24 * s }')
start_trayer() {  # start_trayer TINT
    xvfb_start_trayer --edge top --align right --widthtype pixel --width 120 --height "$panel_height" \
        --transparent true --alpha 0 --tint "$1"
}
wait_icon() {
    for _ in $(seq 50); do
        geometry=$(xvfb_tray_icon)
        [ -n "$geometry" ] && return 0
        sleep 0.1
    done
    return 1
}

start_trayer 0x000000
sleep 1

# A user city on the sample server with a current temperature of 0 F, selected.
printf '10\r\n8\r\nне\r\nПроба\r\n%sfeed/0\r\n' "$child_base" | iconv -f UTF-8 -t WINDOWS-1251 >"$work/config/Nastroiki_za_Oblakin.oblak"
xvfb_start_widget "$exe" "$work/app.log" QT_SCALE_FACTOR="$scale" || exit 1

# The handle's menu (on the thermometer, 340,100 in the window): 1 refreshes, 3 minimises into
# the tray.
handle_menu() {  # handle_menu N
    eval "$(xdotool getwindowgeometry --shell "$(xvfb_widget_window)")"
    xdotool mousemove "$(awk -v x="$X" -v s="$scale" 'BEGIN { printf "%d", x + 340 * s }')" \
        "$(awk -v y="$Y" -v s="$scale" 'BEGIN { printf "%d", y + 100 * s }')" click 3
    sleep 0.6
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
    sleep 1
}
handle_menu 1
handle_menu 3
[ -z "$(xvfb_widget_window)" ] || fail "the window is still shown after minimising"

for tint in 0x000000 0x303030 0x808080 0xffffff 0x1c71d8; do
    [ "$tint" = 0x000000 ] || { start_trayer "$tint"; sleep 1; }
    wait_icon || { fail "$tint: no icon in the tray"; continue; }
    sleep 0.5
    import -window root -crop "$geometry" +repage -depth 8 "$work/icon.ppm"
    import -window root -crop "120x$panel_height+1160+0" +repage "$out/tray-$tint.png"
    convert "$out/tray-$tint.png" -scale 400% "$out/tray-$tint-x4.png"
    # Pixels of the icon that stand out from the panel: a contrast ratio of at least 3 to the
    # panel's colour. The letters alone cover about a tenth of the icon, with their halo a third.
    read -r standing total < <(python3 - "$work/icon.ppm" "$tint" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
pixels = data[pos + 1:]
w, h = int(fields[1]), int(fields[2])
assert fields[0] == b"P6" and fields[3] == b"255", fields
tint = int(sys.argv[2], 16)
def lum(r, g, b):
    c = [v / 255 for v in (r, g, b)]
    c = [v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4 for v in c]
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]
panel = lum(tint >> 16, (tint >> 8) & 255, tint & 255)
standing = 0
for i in range(w * h):
    l = lum(*pixels[3 * i:3 * i + 3])
    if (max(l, panel) + 0.05) / (min(l, panel) + 0.05) >= 3:
        standing += 1
print(standing, w * h)
EOF
    )
    echo "tint $tint, scale $scale: icon $geometry, $standing of $total pixels stand out"
    [ "$standing" -ge $((total / 16)) ] || fail "$tint: the temperature hardly shows ($standing of $total pixels)"
done

grep -q "Прогнозата е показана" "$work/app.log" 2>/dev/null || true
finish "OK: the tray temperature stands out on every tint at scale $scale"

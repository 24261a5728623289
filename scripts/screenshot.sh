#!/usr/bin/env bash
# Shows the real window on a private X server (Xvfb) over a magenta desktop, takes a screenshot
# and checks it: the thermometer handle is drawn, and the rest of the 803 x 289 window is
# see-through (the magenta below shows, no green is left).
#   scripts/screenshot.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-$build/oblakin-screenshot.png}
exe=$build/bin/oblakin
[ -x "$exe" ] || { echo "no $exe: build first (scripts/build.sh $build)" >&2; exit 2; }

source scripts/xvfb.sh
xvfb_start 1280 800
xvfb_magenta_root

# A first start in an empty configuration directory.
xvfb_start_widget "$exe" "$work/app.log" || exit 1

import -window root "$out"
win="803x289+169+136"
convert "$out" -crop "$win" +repage "$work/window.png"

source scripts/pixel-count.sh

# The handle (40 x 150 at 320,32 in the window) is drawn: almost all of it is not magenta
# (only its rounded corners are see-through).
convert "$work/window.png" -crop 40x150+320+32 +repage "$work/handle.png"
handle_drawn=$(count "!$magenta" "$work/handle.png")
# Everything else in the window's area shows the desktop (the right edge is in the key colour).
convert "$work/window.png" -fill '#ff00ff' -draw 'rectangle 320,32 359,181' "$work/rest.png"
rest_drawn=$(count "!$magenta" "$work/rest.png")
green_left=$(count "$green" "$work/window.png")

echo "screenshot: $out"
echo "handle pixels drawn: $handle_drawn of 6000; drawn elsewhere: $rest_drawn; clGreen pixels: $green_left"
status=0
[ "$handle_drawn" -ge 5600 ] || { echo "FAIL: the handle is not drawn" >&2; status=1; }
[ "$rest_drawn" -eq 0 ] || { echo "FAIL: parts of the window outside the handle are not see-through" >&2; status=1; }
[ "$green_left" -eq 0 ] || { echo "FAIL: key-coloured pixels are still painted" >&2; status=1; }
[ $status -eq 0 ] && echo "OK: the handle is drawn and the rest of the window is see-through"
exit $status

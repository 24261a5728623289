#!/usr/bin/env bash
# A town added by its name alone, as a new user would, on the real widget: on a private X server
# with openbox, in a network of its own (so 127.0.0.1:8186, the built-in bridge port, is this
# check's alone) with the stand-in forecast API, on a fresh start with nothing else running.
# With the settings panel open, five actions: "Добави град" (and the help box's OK), "Банско"
# typed as the name, "Банско" typed as the address, "Готово", save. Then the bridge the widget
# started has served Bansko's feed and icon, and the settings file holds the town as typed.
#   tests/xvfb/town-by-name.sh BUILD_DIR [OUT_DIR]
# Screenshots (PNG) are left in OUT_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
out=${2:-$build/town-by-name}
exe=$build/bin/oblakin
[ -x "$exe" ] && [ -x "$build/bin/oblakin-bridge" ] || { echo "build $exe and the bridge first" >&2; exit 2; }

needed="Xvfb openbox xdotool setxkbmap import iconv"
source "$here/private-network.sh" "$@"
mkdir -p "$out"

source "$here/../../scripts/xvfb.sh"
source "$here/../../scripts/listening-child.sh"
source "$here/../../scripts/failures.sh"
source "$here/settings-panel-input.sh"

start_listening_child "$work/upstream.log" python3 "$here/../bridge/fake-upstream.py" --port 0
xvfb_track "$child_pid"
export OBLAKIN_FORECAST_URL=$child_base OBLAKIN_GEOCODING_URL=$child_base

xvfb_start 1280 800
xvfb_start_openbox
xvfb_bulgarian_keyboard
sleep 0.5

printf '10\r\n0\r\nне\r\n' | iconv -f UTF-8 -t WINDOWS-1251 >"$work/config/Nastroiki_za_Oblakin.oblak"
xvfb_start_widget "$exe" "$work/app.log" PATH="$build/bin:$PATH" || exit 1
app_pid=$widget_pid
open_settings
import -window root "$out/1-settings-open.png"

# The five actions.
xdotool mousemove $(at 413 248) click 1                       # 1: "Добави град" ...
sleep 1
import -window root "$out/2-help-box.png"
xdotool key Return                                             # ... and the help box's OK
sleep 0.5
# Each typed over the field's prompt text.
type_into 532 226 'Банско'                                     # 2: the name
type_into 532 250 'Банско'                                     # 3: the address
import -window root "$out/3-typed.png"
xdotool mousemove $(at 413 248) click 1                       # 4: "Готово"
sleep 0.3
xdotool mousemove $(at 605 46) click 1                        # 5: save
for _ in $(seq 100); do grep -q '^GET "/icons/' "$work/app.log" && break; sleep 0.1; done
sleep 1
import -window root "$out/4-after-save.png"

town=%D0%91%D0%B0%D0%BD%D1%81%D0%BA%D0%BE
grep -q "^GET \"/weather/rss/local/$town\" 200" "$work/app.log" ||
    fail "the bridge did not serve Bansko's feed"
grep -q '^GET "/icons/[a-z]*\.gif" 200' "$work/app.log" || fail "the bridge did not serve the icon"
expected=$(printf '10\r\n8\r\nне\r\nБанско\r\nБанско\r\n' | iconv -f UTF-8 -t WINDOWS-1251 | od -An -tx1)
actual=$(od -An -tx1 <"$work/config/Nastroiki_za_Oblakin.oblak")
[ "$expected" = "$actual" ] || fail "the settings file holds$actual"
if [ "$failures" -gt 0 ]; then cat "$work/app.log" >&2; fi

kill -TERM "$app_pid"
wait "$app_pid" || fail "the widget ended with status $?"
xvfb_untrack "$app_pid"
finish "OK: Bansko added by its name in five actions shows its forecast"

#!/usr/bin/env bash
# Two widgets of one user on two displays share one settings file and lose none of each other's
# cities: on two private X servers with openbox, both started on the same file; each opens its
# settings panel, A adds "Алфа" and saves, then B adds "Бета" and saves. The file then holds
# both, and B's status line says it took in A's (screenshot). The cities' addresses lead nowhere
# (the forecast service the bridge asks refuses at once), so no network is needed but a private one.
#   tests/xvfb/two-widgets.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
out=${2:-$build/two-widgets}
exe=$build/bin/oblakin
[ -x "$exe" ] || { echo "build $exe first" >&2; exit 2; }

needed="Xvfb openbox xdotool setxkbmap import iconv"
source "$here/private-network.sh" "$@"
mkdir -p "$out"

source "$here/../../scripts/xvfb.sh"
source "$here/../../scripts/failures.sh"
source "$here/settings-panel-input.sh"

settings=$work/config/Nastroiki_za_Oblakin.oblak
printf '10\r\n8\r\nне\r\nТест\r\nhttp://127.0.0.1:9/\r\n' | iconv -f UTF-8 -t WINDOWS-1251 >"$settings"

# Widget NAME on a display of its own; sets display_NAME.
start_widget() {  # start_widget NAME
    xvfb_start 1280 800
    xvfb_start_openbox
    xvfb_bulgarian_keyboard
    eval "display_$1=\$DISPLAY"
    # The bridge beside the widget asks a forecast service that refuses at once.
    xvfb_start_widget "$exe" "$work/$1.log" OBLAKIN_FORECAST_URL=http://127.0.0.1:9/ \
        OBLAKIN_GEOCODING_URL=http://127.0.0.1:9/ || exit 1
}
on() { eval "export DISPLAY=\$display_$1"; }  # on NAME: the commands that follow act there
add_and_save() {  # add_and_save NAME CITY
    on "$1"
    xdotool mousemove $(at 413 248) click 1
    sleep 1
    xdotool key Return
    sleep 0.5
    type_into 532 226 "$2"
    type_into 532 250 "43.08,25.63"
    xdotool mousemove $(at 413 248) click 1
    sleep 0.3
    xdotool mousemove $(at 605 46) click 1
    sleep 2
    import -window root "$out/$1-saved.png"
}

start_widget a
start_widget b
sleep 1
on a; open_settings
on b; open_settings
add_and_save a 'Алфа'
add_and_save b 'Бета'

expected=$(printf '10\r\n9\r\nне\r\nТест\r\nhttp://127.0.0.1:9/\r\nБета\r\n43.08,25.63\r\nАлфа\r\n43.08,25.63\r\n' |
    iconv -f UTF-8 -t WINDOWS-1251 | od -An -tx1)
actual=$(od -An -tx1 <"$settings")
[ "$expected" = "$actual" ] || fail "the settings file holds: $(iconv -f WINDOWS-1251 -t UTF-8 <"$settings" | tr '\r\n' '| ')"
finish "OK: both widgets' cities are in the file"

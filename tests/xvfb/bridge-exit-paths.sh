#!/usr/bin/env bash
# The real widget brings its own oblakin-bridge and takes it along by every way it ends. On a
# private X server with openbox and trayer, in a network of its own (so the built-in cities'
# port, 127.0.0.1:8186, is this test's alone), with the stand-in forecast API; for each way out:
# start the widget with nothing on its port, slide the panel out, click the refresh tab, see the
# bridge it started (its child) serve the feed and the icon, end the widget that way; then the
# widget has ended with status 0 and that bridge, found by its process id, no longer runs.
# Ways out: "Изход" of the handle's menu and of the tray's menu, the "X" glyph, SIGTERM, SIGINT,
# SIGHUP; and the widget killed outright (SIGKILL), whose bridge the kernel ends.
#   tests/xvfb/bridge-exit-paths.sh BUILD_DIR [OUT_DIR]
# Screenshots (PNG) of the first run are left in OUT_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
out=${2:-$build/bridge-exit-paths}
exe=$build/bin/oblakin
bridge=$build/bin/oblakin-bridge
[ -x "$exe" ] && [ -x "$bridge" ] || { echo "build $exe and $bridge first" >&2; exit 2; }

if [ -z "${OBLAKIN_PRIVATE_NETWORK:-}" ]; then
    for p in Xvfb openbox trayer xdotool xwininfo xprop import unshare ip dbus-run-session; do
        command -v "$p" >/dev/null || { echo "SKIP: $p is not installed" >&2; exit 77; }
    done
    unshare -rn true 2>/dev/null || { echo "SKIP: no network namespace can be made here" >&2; exit 77; }
    # Its own session bus too: the caller's may be an abstract socket of the other network.
    exec unshare -rn env OBLAKIN_PRIVATE_NETWORK=1 dbus-run-session -- "$0" "$@"
fi
ip link set lo up
mkdir -p "$out"

source "$here/../../scripts/xvfb.sh"
source "$here/../../scripts/listening-child.sh"
source "$here/../../scripts/failures.sh"
app_pid=""

port_open() { (exec 3<>/dev/tcp/127.0.0.1/8186) 2>/dev/null; }
# A process that runs: it exists and is no zombie.
alive() { [ -r "/proc/$1/stat" ] && ! awk '{ sub(/.*\) /, ""); exit $1 == "Z" ? 0 : 1 }' "/proc/$1/stat"; }

start_listening_child "$work/upstream.log" python3 "$here/../bridge/fake-upstream.py" --port 0
xvfb_track "$child_pid"
export OBLAKIN_FORECAST_URL=$child_base OBLAKIN_GEOCODING_URL=$child_base

xvfb_start 1280 800
xvfb_start_openbox
xvfb_start_trayer --edge top --align right --widthtype pixel --width 120 --height 24
sleep 1

# The first built-in city (Vratsa, on 127.0.0.1:8186) selected, no automatic refresh.
printf '10\r\n0\r\nне\r\n' | iconv -f UTF-8 -t WINDOWS-1251 >"$work/config/Nastroiki_za_Oblakin.oblak"

# A point of the window (logical = device pixels here) on the screen.
at() {
    eval "$(xdotool getwindowgeometry --shell "$(xvfb_widget_window)")"
    echo $((X + $1)) $((Y + $2))
}
# The handle's menu: item N (3 = "Минимизирай в трея", 5 = "Изход").
handle_menu() {
    xdotool mousemove $(at 340 100) click 3
    sleep 0.6
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
}

# Starts the widget, slides the panel out and refreshes; sets app_pid and bridge_pid.
start_and_refresh() {  # start_and_refresh NAME
    local log=$work/app-$1.log
    bridge_pid=""
    if port_open; then fail "$1: something listens on 8186 before the widget starts"; return 1; fi
    xvfb_start_widget "$exe" "$log" || { fail "$1: the window did not appear"; return 1; }
    app_pid=$widget_pid
    xdotool mousemove $(at 340 60) click --repeat 2 --delay 60 1
    sleep 2.5
    [ -n "$shots" ] && import -window root "$out/out-before-refresh.png"
    xdotool mousemove $(at 661 140) click 1
    for _ in $(seq 100); do grep -q '^GET "/icons/' "$log" && break; sleep 0.1; done
    bridge_pid=$(pgrep -P "$app_pid" -x oblakin-bridge || true)
    [ -n "$bridge_pid" ] || { fail "$1: the widget started no bridge"; cat "$log" >&2; return 1; }
    grep -q '^GET "/weather/rss/local/BUXX0008?cm_ven=LWO&cm_cat=rss&par=LWO_rss" 200' "$log" ||
        { fail "$1: the bridge did not serve the feed"; cat "$log" >&2; return 1; }
    grep -q '^GET "/icons/[a-z]*\.gif" 200' "$log" || { fail "$1: the bridge did not serve the icon"; return 1; }
    tr '\0' ' ' <"/proc/$bridge_pid/cmdline" | grep -q -- "^$bridge --port 8186 $" ||
        fail "$1: the bridge runs as $(tr '\0' ' ' <"/proc/$bridge_pid/cmdline")"
    sleep 0.5
    if [ -n "$shots" ]; then import -window root "$out/refreshed.png"; shots=""; fi
    echo "$1: widget $app_pid started bridge $bridge_pid"
}

# Waits for the widget to end; checks its status and that its bridge went with it.
check_end() {  # check_end NAME EXPECTED_STATUS
    local status=0
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app_pid" 2>/dev/null; then
        fail "$1: the widget still runs"
        kill -9 "$app_pid"
    fi
    wait "$app_pid" || status=$?
    xvfb_untrack "$app_pid"
    app_pid=""
    [ "$status" -eq "$2" ] || fail "$1: the widget ended with status $status, not $2"
    for _ in $(seq 50); do alive "$bridge_pid" || break; sleep 0.1; done
    if alive "$bridge_pid"; then
        fail "$1: bridge $bridge_pid outlived the widget"
        kill -9 "$bridge_pid" 2>/dev/null || true
    else
        echo "$1: widget ended ($status), bridge $bridge_pid gone"
    fi
    for _ in $(seq 50); do port_open || break; sleep 0.1; done
}

shots=yes
for way in handle-menu tray-menu x-glyph SIGTERM SIGINT SIGHUP SIGKILL; do
    if ! start_and_refresh "$way"; then
        if [ -n "$app_pid" ]; then
            kill -9 "$app_pid" 2>/dev/null || true
            wait "$app_pid" 2>/dev/null || true
            xvfb_untrack "$app_pid"
            app_pid=""
        fi
        continue
    fi
    expected=0
    case $way in
        handle-menu) handle_menu 5 ;;
        tray-menu)
            handle_menu 3
            sleep 1
            read -r ix iy < <(xvfb_tray_icon_centre) || true
            [ -n "${ix:-}" ] || { fail "tray-menu: no icon in the tray"; kill "$app_pid"; check_end "$way" 0; continue; }
            xdotool mousemove "$ix" "$iy" click 3
            sleep 0.6
            import -window root "$out/tray-menu.png"
            xdotool key Down Down Down Down Return
            ;;
        x-glyph) xdotool mousemove $(at 629 24) click 1 ;;
        SIGKILL) kill -KILL "$app_pid"; expected=137 ;;
        *) kill -s "$way" "$app_pid" ;;
    esac
    check_end "$way" "$expected"
done

finish "OK: the widget's bridge ended with the widget by every way out"

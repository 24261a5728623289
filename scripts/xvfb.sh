# Sourced by the checks that run the real window on a private X server (Xvfb): the server, its
# desktop, a window manager and a tray host, and one cleanup at exit that ends them all.
#
#   source scripts/xvfb.sh        # makes $work, a fresh directory removed at exit
#   xvfb_start W H [FBDIR]        # Xvfb on a free display, exported as DISPLAY; with FBDIR,
#                                 # FBDIR/Xvfb_screen0 is the live framebuffer (XWD)
#   xvfb_magenta_root             # a magenta desktop, so that see-through parts show
#   xvfb_start_openbox            # a window manager, as on a person's desktop
#   xvfb_start_trayer ARGS...     # a tray host (one already running is ended first)
#   xvfb_tray_icon                # the icon in it: WIDTHxHEIGHT+X+Y on the screen, or nothing
#   xvfb_tray_icon_centre         # that icon's centre: X Y, or nothing
#   xvfb_track PID                # another process to end at exit; xvfb_untrack PID once reaped
#   xvfb_start_widget EXE LOG [VAR=VALUE...]
#                                 # the widget on this server, its settings, state and run folders
#                                 # $work/config, $work/state and $work/run (made here; write the
#                                 # settings file first); waits for its window and the first paint,
#                                 # sets widget_pid (tracked); fails (status 1) if no window comes
#   xvfb_widget_window            # the widget's visible window id, or nothing
#
# Processes end in the reverse order of their start.

work=$(mktemp -d)
mkdir -p "$work/config" "$work/state" "$work/run"
chmod 700 "$work/run"
xvfb_pids=()
xvfb_pid="" wm_pid="" trayer_pid=""

xvfb_track() { xvfb_pids+=("$1"); }
xvfb_untrack() {
    local kept=() p
    for p in "${xvfb_pids[@]}"; do [ "$p" = "$1" ] || kept+=("$p"); done
    xvfb_pids=("${kept[@]}")
}
xvfb_cleanup() {
    local i
    for ((i = ${#xvfb_pids[@]} - 1; i >= 0; i--)); do kill "${xvfb_pids[i]}" 2>/dev/null || true; done
    for p in "${xvfb_pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap xvfb_cleanup EXIT

xvfb_start() {  # xvfb_start WIDTH HEIGHT [FBDIR]
    xvfb_width=$1 xvfb_height=$2
    local fbdir=()
    [ -n "${3:-}" ] && fbdir=(-fbdir "$3")
    # -noreset: the root keeps its background when the last client leaves.
    Xvfb -displayfd 3 -screen 0 "${xvfb_width}x${xvfb_height}x24" "${fbdir[@]}" -noreset -nolisten tcp \
        3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    xvfb_track "$xvfb_pid"
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$(cat "$work/display")"
    unset WAYLAND_DISPLAY XDG_SESSION_TYPE
}

xvfb_magenta_root() {
    convert -size "${xvfb_width}x${xvfb_height}" xc:'#ff00ff' "$work/root.png"
    display -window root "$work/root.png" || true  # sets the root background; exits non-zero all the same
}

xvfb_start_openbox() {
    openbox >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    xvfb_track "$wm_pid"
    # Managing windows once it has said so on the root window.
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    echo "FAIL: openbox did not start" >&2
    cat "$work/openbox.log" >&2
    exit 1
}

xvfb_start_trayer() {  # xvfb_start_trayer TRAYER-ARGS...
    if [ -n "$trayer_pid" ]; then
        kill "$trayer_pid" 2>/dev/null || true
        wait "$trayer_pid" 2>/dev/null || true
        xvfb_untrack "$trayer_pid"
    fi
    trayer "$@" >"$work/trayer.log" 2>&1 &
    trayer_pid=$!
    xvfb_track "$trayer_pid"
}

# The first window inside the tray host's panel in the window tree is the icon.
xvfb_tray_icon() {
    xwininfo -root -tree | awk '/\("panel" "trayer"\)/ { f = 1; next }
        f && /[0-9]+x[0-9]+\+[-0-9]+\+[-0-9]+ +\+[0-9]+\+[0-9]+/ {
            split($(NF-1), g, "+"); split($NF, a, "+"); print g[1] "+" a[2] "+" a[3]; exit }'
}

xvfb_tray_icon_centre() {
    xvfb_tray_icon | awk '{ split($0, g, /[x+]/); print g[3] + int(g[1] / 2), g[4] + int(g[2] / 2) }'
}

# The main window and the program's boxes are all titled Oblakin; the first one is the window.
xvfb_widget_window() { xdotool search --onlyvisible --name '^Oblakin$' 2>/dev/null | head -1; }

xvfb_start_widget() {  # xvfb_start_widget EXE LOG [VAR=VALUE...]
    local exe=$1 log=$2
    shift 2
    env XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run" \
        QT_QPA_PLATFORM=xcb "$@" "$exe" >>"$log" 2>&1 &
    widget_pid=$!
    xvfb_track "$widget_pid"
    for _ in $(seq 100); do
        [ -n "$(xvfb_widget_window)" ] && { sleep 1; return 0; }  # then the first paint and shape
        kill -0 "$widget_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "FAIL: the window did not appear" >&2
    cat "$log" >&2
    return 1
}

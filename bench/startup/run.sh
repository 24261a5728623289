#!/usr/bin/env bash
# Start-up time and idle memory of the widget next to a minimal Qt Widgets program with one
# label, in the same run on a private Xvfb:
#   - exec to first paint: from just before exec to the first paint event of the top-level
#     window (noted by a preloaded probe, the same for both programs);
#   - idle RSS two seconds after the first paint;
#   - CPU time used while idle for three seconds (no timer may run but the 30-minute one).
#   bench/startup/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
# A session bus of its own: without one every Qt start launches a D-Bus daemon.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then exec dbus-run-session -- "$0" "$@"; fi
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-9}
oblakin=$build/bin/oblakin
[ -x "$oblakin" ] || { echo "no $oblakin: build first" >&2; exit 2; }
helpers=$build/startup-bench
cmake -S bench/startup -B "$helpers" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$helpers" >/dev/null

work=$(mktemp -d)
xvfb_pid="" pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
mkdir -p "$work/config" "$work/run"
chmod 700 "$work/run"
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

measure() {  # measure PROGRAM -> "ms rss_kib idle_ticks"
    rm -f "$work/paint"
    local start
    start=$(date +%s%N)
    FIRST_PAINT_FILE="$work/paint" LD_PRELOAD="$PWD/$helpers/libfirst-paint-probe.so" "$1" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 200); do [ -s "$work/paint" ] && break; sleep 0.025; done
    [ -s "$work/paint" ] || { echo "no paint from $1" >&2; exit 1; }
    local paint ms rss t0 t1
    paint=$(cat "$work/paint")
    ms=$(( (paint - start) / 1000000 ))
    sleep 2
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    t0=$(ticks "$pid"); sleep 3; t1=$(ticks "$pid")
    kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
    echo "$ms $rss $((t1 - t0))"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

: >"$work/oblakin.txt"; : >"$work/minimal.txt"
for _ in $(seq "$runs"); do  # alternate, so both see the same machine load
    measure "$oblakin" >>"$work/oblakin.txt"
    measure "$helpers/minimal-label" >>"$work/minimal.txt"
done
report() {  # report NAME FILE
    printf '%-14s first paint %4s ms   idle RSS %6s KiB   idle CPU ticks (3 s) max %s\n' "$1" \
        "$(cut -d' ' -f1 "$2" | median)" "$(cut -d' ' -f2 "$2" | median)" "$(cut -d' ' -f3 "$2" | sort -n | tail -1)"
}
report oblakin "$work/oblakin.txt"
report minimal-label "$work/minimal.txt"
o_ms=$(cut -d' ' -f1 "$work/oblakin.txt" | median); m_ms=$(cut -d' ' -f1 "$work/minimal.txt" | median)
o_rss=$(cut -d' ' -f2 "$work/oblakin.txt" | median); m_rss=$(cut -d' ' -f2 "$work/minimal.txt" | median)
awk -v a="$o_ms" -v b="$m_ms" -v c="$o_rss" -v d="$m_rss" \
    -v n="$runs" 'BEGIN {printf "ratio (oblakin / minimal, medians of %s runs): first paint %.2f, idle RSS %.2f\n", n, a / b, c / d}'

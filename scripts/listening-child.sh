# Sourced by the scripts that start one of the project's servers as a child: it listens on a free
# port of 127.0.0.1 and says so in a line of its standard output, "listening on
# http://127.0.0.1:PORT/".
#
#   start_listening_child LOG CMD...
#
# Starts CMD in the background, its standard output and error in LOG, waits up to 10 s for that
# line and sets child_pid and child_base (http://127.0.0.1:PORT/). A child that ends first or
# does not say so in time is ended, and the script exits 1. Ending a started child is the
# caller's (xvfb_track, or its own cleanup); it gets SIGTERM by itself when the script dies
# first (setpriv --pdeathsig), so none outlives a killed test. Requests from the script and what
# it starts to 127.0.0.1 bypass any proxy from then on; other exceptions already set stay.
# Where 127.0.0.1 does not work (a build chroot with its loopback down) the script ends at once
# with status 77, which the tests count as skipped.

start_listening_child() {  # start_listening_child LOG CMD...
    local log=$1
    shift
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
socket.create_connection(s.getsockname(), timeout=2)' 2>/dev/null ||
        { echo "skipped: 127.0.0.1 does not work on this host" >&2; exit 77; }
    setpriv --pdeathsig TERM -- "$@" >"$log" 2>&1 &
    child_pid=$!
    child_base=""
    for _ in $(seq 100); do
        child_base=$(sed -n 's|^listening on \(http://127\.0\.0\.1:[0-9][0-9]*/\)$|\1|p' "$log" | head -n 1)
        [ -n "$child_base" ] && break
        kill -0 "$child_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$child_base" ]; then
        kill "$child_pid" 2>/dev/null || true
        wait "$child_pid" 2>/dev/null || true
        echo "FAIL: $* did not say where it listens" >&2
        cat "$log" >&2
        exit 1
    fi
    [[ ",${no_proxy:-}," == *,127.0.0.1,* ]] || export no_proxy="127.0.0.1,localhost${no_proxy:+,$no_proxy}"
    [[ ",${NO_PROXY:-}," == *,127.0.0.1,* ]] || export NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,$NO_PROXY}"
}

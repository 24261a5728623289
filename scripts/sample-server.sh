# Sourced by the Xvfb checks: the local sample feed server on a free port of 127.0.0.1.

# Starts it with its output in LOG; sets server_pid and base (http://127.0.0.1:PORT/).
start_sample_server() {  # start_sample_server LOG
    python3 tools/sample-feed-server.py --port 0 >"$1" 2>&1 &
    server_pid=$!
    for _ in $(seq 50); do grep -q listening "$1" 2>/dev/null && break; sleep 0.1; done
    base=$(sed -n 's/^listening on \(http:[^ ]*\)$/\1/p' "$1")
    [ -n "$base" ] || { echo "FAIL: the sample feed server did not start" >&2; exit 1; }
    export no_proxy="127.0.0.1,localhost" NO_PROXY="127.0.0.1,localhost"
}

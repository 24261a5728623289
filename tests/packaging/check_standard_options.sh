#!/usr/bin/env bash
# Every program answers --help and --version on stdout with exit 0 (the widget without a display,
# so without opening a window), reports a failed write of that answer, and reports errors on
# stderr with a non-zero exit.
#   check_standard_options.sh VERSION NAME=PATH...
set -uo pipefail
version=$1; shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../../scripts/failures.sh"

# run EXPECTED_STATUS PROGRAM ARGS...: runs without any display, output in $work/out and $work/err.
run() {
    local expected=$1; shift
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$@" >"$work/out" 2>"$work/err"
    local status=$?
    [ "$status" -eq "$expected" ] || fail "$* exited $status, expected $expected; stderr: $(head -c 300 "$work/err")"
}

declare -A path
for pair in "$@"; do
    name=${pair%%=*}
    path[$name]=${pair#*=}
    exe=${path[$name]}

    run 0 "$exe" --help
    head -n1 "$work/out" | grep -q "^Usage: $name" || fail "$name --help: first line is '$(head -n1 "$work/out")'"
    grep -q -- "--version" "$work/out" || fail "$name --help does not list --version"
    [ -s "$work/err" ] && fail "$name --help wrote to stderr: $(cat "$work/err")"

    run 0 "$exe" --version
    first=$(head -n1 "$work/out")
    [[ $first == "$name "* && $first == *" $version" ]] || fail "$name --version: first line is '$first'"

    env -u DISPLAY "$exe" --help >/dev/full 2>"$work/err" && fail "$name --help >/dev/full reported success"
    [ -s "$work/err" ] || fail "$name --help >/dev/full said nothing on stderr"
done

# Errors of the command-line tools: status, a message on stderr, and no picture data on stdout.
#   program | expected status | arguments
errors=(
    "oblakin-gif|2|"
    "oblakin-gif|2|frobnicate"
    "oblakin-gif|2|encode only-one-file.ppm"
    "oblakin-gif|1|decode $work/missing.gif $work/out.ppm"
    "oblakin-gif|1|info $work/missing.gif"
    "oblakin-feed|2|"
    "oblakin-feed|2|one two"
    "oblakin-feed|1|$work/missing.xml"
)
for row in "${errors[@]}"; do
    IFS='|' read -r name status args <<<"$row"
    [ -n "${path[$name]:-}" ] || continue
    # shellcheck disable=SC2086  # the arguments are split on purpose
    run "$status" "${path[$name]}" $args
    [ -s "$work/err" ] || fail "$name $args: no message on stderr"
    [ "$name" = oblakin-gif ] && [ -s "$work/out" ] && fail "$name $args: wrote to stdout: $(head -c 200 "$work/out")"
done

finish "standard options and errors: all as expected"

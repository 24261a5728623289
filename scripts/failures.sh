# Sourced by the checks that go on past a failure, so that one run reports every one.
#
#   fail WHAT...      # "FAIL: WHAT..." on standard error, counted
#   finish OK-TEXT    # ends the check: OK-TEXT and status 0 when nothing failed, else status 1

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
    [ "$failures" -eq 0 ] && echo "$1"
    exit $((failures > 0))
}

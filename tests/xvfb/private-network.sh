# Sourced first by the checks that need 127.0.0.1:8186, the built-in bridge port, to themselves:
# outside, it checks that the programs in $needed are there (else SKIP, status 77) and runs the
# script again in a network namespace of its own (unshare -rn), with a session bus of its own
# too (the caller's may be an abstract socket of the other network); inside, it brings loopback
# up.
#   needed="Xvfb openbox ..."; source "$here/private-network.sh" "$@"
if [ -z "${OBLAKIN_PRIVATE_NETWORK:-}" ]; then
    for p in $needed unshare ip dbus-run-session; do
        command -v "$p" >/dev/null || { echo "SKIP: $p is not installed" >&2; exit 77; }
    done
    unshare -rn true 2>/dev/null || { echo "SKIP: no network namespace can be made here" >&2; exit 77; }
    exec unshare -rn env OBLAKIN_PRIVATE_NETWORK=1 dbus-run-session -- "$0" "$@"
fi
ip link set lo up

#!/usr/bin/env bash
# The package as Debian unstable's build daemons build it, in a clean sid chroot made with
# debootstrap (a by-hand check: it needs root and a Debian mirror, and takes some minutes;
# tests/packaging/check_package_in_chroots.sh does the same and more for Debian 12).
#
#   sudo tests/packaging/check_package_in_sid.sh DIR
#
# DIR/sid: only what `apt-get build-dep ./` brings for the committed tree (a git clone);
# dpkg-buildpackage -us -uc (source and binary, the package's own test run included); then
# lintian -I --pedantic on the .changes (no error, no warning) and the package's autopkgtest
# with the null runner inside the chroot. The chroot stays for a look.
# MIRROR (default http://deb.debian.org/debian) names the Debian mirror; SUITE (default sid)
# another suite to try the same way.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot)" >&2; exit 2; }
for tool in debootstrap git; do
    command -v "$tool" >/dev/null || { echo "$0: needs $tool (scripts/install-deps.sh installs it)" >&2; exit 2; }
done
here=$(cd "$(dirname "$0")" && pwd)
src=$(git -C "$here" rev-parse --show-toplevel)
mirror=${MIRROR:-http://deb.debian.org/debian}
suite=${SUITE:-sid}
mkdir -p "$1"
dir=$(cd "$1" && pwd)
out=$dir/out
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
. "$here/chroot_lib.sh"
[ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ] &&
    echo "note: the work tree has uncommitted changes; the chroot builds the last commit"

b=$dir/$suite
fresh_work_dir "$b"
started=$(now_ns)
# The host's keyring may predate the key the archive signs with now; then DEBOOTSTRAP_OPTIONS
# can name a newer one (--keyring=...).
debootstrap --variant=minbase ${DEBOOTSTRAP_OPTIONS:-} "$suite" "$b" "$mirror" >"$out/debootstrap.log" 2>&1 ||
    { tail -n 20 "$out/debootstrap.log"; echo "FAIL: debootstrap"; exit 1; }
echo "deb $mirror $suite main" >"$b/etc/apt/sources.list"
report "debootstrap (minbase $suite): $(seconds_since "$started") s"

mount_kernel_fs "$b"
add_builder "$b" "$src"
tree=/home/builder/oblakin
started=$(now_ns)
apt_lists "$b"
chroot "$b" sh -c "cd $tree &&
                   DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q ./" >"$out/build-dep.log" 2>&1 ||
    { tail -n 30 "$out/build-dep.log"; echo "FAIL: apt-get build-dep"; exit 1; }
report "apt-get build-dep ./: $(grep -o '[0-9]* newly installed' "$out/build-dep.log"), $(seconds_since "$started") s"
report "  $(chroot "$b" dpkg-query -W -f='${Package} ${Version}, ' gcc qt6-base-dev appstream debhelper dpkg cmake)"

started=$(now_ns)
if ! chroot "$b" su - builder -c "cd $tree && DEB_BUILD_OPTIONS='parallel=$jobs' dpkg-buildpackage -us -uc" \
        >"$out/build.log" 2>&1; then
    grep -E "tests passed|tests failed|\*\*\*Failed|error:" "$out/build.log" | head -n 40
    tail -n 60 "$out/build.log"; echo "FAIL: dpkg-buildpackage"; exit 1
fi
report "dpkg-buildpackage -us -uc (parallel=$jobs): $(seconds_since "$started") s wall"
grep -h "tests passed\|tests failed" "$out/build.log" | tee -a "$out/summary.txt"
grep -h "Not Run\|Skipped" "$out/build.log" | sed 's/^/  /' | tee -a "$out/summary.txt" || true

# Installed after the build, so that lintian and autopkgtest are not there while it builds.
chroot "$b" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends lintian autopkgtest' \
    >"$out/tools-install.log" 2>&1 || { tail -n 20 "$out/tools-install.log"; echo "FAIL: installing lintian"; exit 1; }
chroot "$b" su - builder -c "lintian -I --pedantic --tag-display-limit 0 ~/oblakin_*.changes" >"$out/lintian.txt" 2>&1 || true
report "lintian -I --pedantic ($(chroot "$b" lintian --version)):"
sed 's/^/  /' "$out/lintian.txt" | tee -a "$out/summary.txt"
if grep -qE '^[EW]: ' "$out/lintian.txt"; then echo "FAIL: lintian reports errors or warnings"; exit 1; fi

# The installed programs, as the archive's test machines run them.
cp "$b"/home/builder/oblakin_*.deb "$b/tmp/"
started=$(now_ns)
if ! chroot "$b" sh -c "cd $tree && autopkgtest --output-dir /tmp/autopkgtest-out /tmp/oblakin_*.deb ./ -- null" \
        >"$out/autopkgtest.log" 2>&1; then
    tail -n 40 "$out/autopkgtest.log"; echo "FAIL: autopkgtest"; exit 1
fi
report "autopkgtest (null runner, $(seconds_since "$started") s): $(sed -n '/^@@* summary$/,$p' "$out/autopkgtest.log" | grep -E ' (PASS|FAIL|SKIP|FLAKY)' | tr -s ' \n' ' ')"
report "chroot kept in $b; summary in $out/summary.txt"

#!/usr/bin/env bash
# Builds the Debian package from a copy of the sources with dpkg-buildpackage (nocheck: no test
# suite is built), checks its control data, that no build path is inside, that every program is
# hardened, and lintian's verdict (no error, no warning, no hardening tag). Then, as root, it
# installs the package, runs every program's --version, enables the user unit for all users,
# purges the package and checks that nothing of it is left.
#   check_debian_package.sh SOURCE_DIR BUILD_DIR VERSION PROGRAM...
set -euo pipefail
. "$(dirname "$0")/package_build_lib.sh"
package_check_arguments "$@"
arch=$(dpkg --print-architecture)

# Always the same place, so that a second run finds its objects in ccache.
top=$build/debian-package
tree=$top/oblakin-$version
rm -rf "$top"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy_sources "$src" "$tree"
nocheck_build_env "$tree"
started=$SECONDS
(cd "$tree" && dpkg-buildpackage -us -uc -b) >"$top/build.log" 2>&1 ||
    { tail -n 80 "$top/build.log"; echo "FAIL: dpkg-buildpackage failed (log: $top/build.log)"; exit 1; }
deb=$top/oblakin_${version}_$arch.deb
dbgsym=$top/oblakin-dbgsym_${version}_$arch.deb
for f in "$deb" "$dbgsym"; do
    [ -f "$f" ] || { echo "FAIL: no $(basename "$f")"; ls "$top"; exit 1; }
done
echo "built $(basename "$deb") and $(basename "$dbgsym") in $((SECONDS - started)) s"
built_tests=$(find "$tree"/obj-* -type f -name 'test_*' -perm -u+x | head -n3)
[ -z "$built_tests" ] || { echo "FAIL: nocheck still built tests: $built_tests"; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = oblakin ] || { echo "FAIL: Package is '$(field Package)'"; exit 1; }
[ "$(field Version)" = "$version" ] || { echo "FAIL: Version is '$(field Version)', the build says $version"; exit 1; }
# dpkg-shlibdeps found the libraries; libqt6gui6 brings the X11 platform plugin too.
for dep in libqt6widgets6 libqt6gui6 libcurl4 libmicrohttpd12; do
    field Depends | grep -q "$dep" || { echo "FAIL: Depends lacks $dep: $(field Depends)"; exit 1; }
done

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
# No placeholder address and no path of this build in any file or control field.
if grep -rlaE -e 'example\.org' -e "$top" "$work/root" "$work/control"; then
    echo "FAIL: the files above hold a placeholder address or the build path $top"; exit 1
fi
# Every file time is clamped to the changelog's date, so two builds give the same archive.
epoch=$(cd "$tree" && dpkg-parsechangelog -STimestamp)
newer=$(find "$work/root" -newermt "@$epoch" | head -n5)
[ -z "$newer" ] || { echo "FAIL: files newer than the changelog date: $newer"; exit 1; }

# A systemd user unit must start a program of this package.
for unit in "$work"/root/usr/lib/systemd/user/*.service; do
    [ -e "$unit" ] || continue
    exec=$(sed -n 's/^ExecStart=[-@:+!]*\([^ ]*\).*/\1/p' "$unit" | head -n1)
    [ -n "$exec" ] && [ -x "$work/root$exec" ] ||
        { echo "FAIL: $(basename "$unit") starts '$exec', which the package does not install"; exit 1; }
done

# Stack protector, fortified functions, read-only relocations bound at start, PIE.
for p in "${programs[@]}"; do
    out=$(hardening-check "$work/root/usr/bin/$p" || true)
    for check in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
                 "Read-only relocations" "Immediate binding"; do
        grep -q "^ $check: yes" <<<"$out" || { echo "FAIL: $p: $check is not yes:"; echo "$out"; exit 1; }
    done
done
echo "hardening-check: ${#programs[@]} programs with PIE, stack protector, fortify, relro and BIND_NOW"

lintian -I --tag-display-limit 0 "$deb" "$dbgsym" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if lintian_remarks "$(knows_default_priority)" <"$work/lintian.log" | grep -qE '^[EW]: |hardening'; then
    echo "FAIL: lintian reports errors, warnings or hardening tags"; exit 1
fi
echo "lintian: no error, no warning, no hardening tag"

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package was built and checked, but not installed and purged (run as root for that)"
    exit 0
fi

# One package test at a time on this machine, whichever checkout runs it.
exec 9>/run/lock/oblakin-package-test.lock
flock -w 1800 9
if dpkg-query -W -f='${Status}' oblakin 2>/dev/null | grep -q "ok installed"; then
    echo "FAIL: a package oblakin is installed already; this test will not replace it"
    exit 1
fi

# dpkg waits for nobody: retry while another apt or dpkg holds the lock.
dpkg_retry() {
    for _ in $(seq 60); do
        if dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
        grep -q "lock" "$work/dpkg.log" || { cat "$work/dpkg.log"; return 1; }
        sleep 2
    done
    cat "$work/dpkg.log"
    return 1
}

# What the package could leave: files named after it, the user units' links and the state of
# the helper that enables them, and the folders it brings.
snapshot() {
    find /etc /usr /opt /var -xdev -path /var/tmp -prune -o -iname '*oblakin*' -print 2>/dev/null
    find /etc/systemd/user /var/lib/systemd -xdev -printf '%p -> %l\n' 2>/dev/null
}
snapshot | sort >"$work/before"
dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' | sed 's:/$::' | while read -r path; do
    [ -n "$path" ] && [ ! -e "$path" ] && echo "$path"
done >"$work/new-paths"

purged=0
cleanup() {
    if [ "$purged" -eq 0 ]; then
        systemctl --global disable oblakin-bridge.service >/dev/null 2>&1 || true
        dpkg --purge oblakin >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

dpkg_retry -i "$deb"
for p in "${programs[@]}"; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "/usr/bin/$p" --version | head -n1)
    [ "$out" = "$p (Oblakin) $version" ] || { echo "FAIL: /usr/bin/$p --version says '$out'"; exit 1; }
done
echo "installed; every program answers --version with $version"

if [ -e /usr/lib/systemd/user/oblakin-bridge.service ]; then
    systemctl --global enable oblakin-bridge.service
    links=$(find /etc/systemd/user -name oblakin-bridge.service)
    [ -n "$links" ] || { echo "FAIL: systemctl --global enable made no link"; exit 1; }
    echo "enabled for all users: $links"
fi

dpkg_retry --purge oblakin
purged=1
snapshot | sort >"$work/after"
left=0
if ! diff "$work/before" "$work/after" >"$work/diff"; then
    echo "FAIL: the purge left these (>) or took these (<):"; cat "$work/diff"; left=1
fi
while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    echo "FAIL: left behind: $path"; left=1
done <"$work/new-paths"
[ "$left" -eq 0 ] && echo "purged; nothing of the package is left ($(grep -c . "$work/new-paths") of its paths were new)"
exit "$left"

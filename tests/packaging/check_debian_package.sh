#!/usr/bin/env bash
# Builds the Debian package with CPack, checks its control data and lintian's verdict (no
# errors), then, as root, installs it with dpkg, runs /usr/bin/oblakin --version and removes it
# again, checking that every file it brought is gone.
#   check_debian_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
debs=("$work"/oblakin_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single .deb"; ls "$work"; exit 1; }
deb=${debs[0]}
echo "built $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = oblakin ] || { echo "FAIL: Package is '$(field Package)'"; exit 1; }
[ "$(field Version)" = "$version" ] || { echo "FAIL: Version is '$(field Version)'"; exit 1; }
# dpkg-shlibdeps found the libraries; the platform plugin is added by hand.
for dep in libqt6widgets6 libcurl4 qt6-qpa-plugins; do
    field Depends | grep -q "$dep" || { echo "FAIL: Depends lacks $dep: $(field Depends)"; exit 1; }
done
[ -n "$(field Section)" ] && [ "$(field Description | wc -l)" -gt 3 ] ||
    { echo "FAIL: section or long description missing"; dpkg-deb --info "$deb"; exit 1; }

# A systemd user unit must start a program of this package, wherever the build's prefix was.
dpkg-deb -x "$deb" "$work/root"
for unit in "$work"/root/usr/lib/systemd/user/*.service; do
    [ -e "$unit" ] || continue
    exec=$(sed -n 's/^ExecStart=[-@:+!]*\([^ ]*\).*/\1/p' "$unit" | head -n1)
    case $exec in /*) target=$work/root$exec ;; *) target=$work/root/usr/bin/$exec ;; esac
    [ -n "$exec" ] && [ -x "$target" ] ||
        { echo "FAIL: $(basename "$unit") starts '$exec', which the package does not install"; exit 1; }
done

# lintian: errors fail the test; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian.log"
echo "lintian: $(grep -c '^E:' "$work/lintian.log") errors, $(grep -c '^W:' "$work/lintian.log") warnings"

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: dpkg -i / dpkg -r of the package not tried (run the tests as root for that)"
    exit 0
fi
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

removed=0
cleanup() { [ "$removed" -eq 1 ] || dpkg -r oblakin >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

dpkg_retry -i "$deb"
dpkg -L oblakin >"$work/files"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/oblakin --version | head -n1)
[ "$out" = "oblakin (Oblakin) $version" ] || { echo "FAIL: /usr/bin/oblakin --version says '$out'"; exit 1; }
echo "installed; /usr/bin/oblakin --version: $out"

dpkg_retry -r oblakin
removed=1
left=0
while read -r path; do
    # Shared folders such as /usr/bin stay; the package's own folders must go with its files.
    case $path in */oblakin | */oblakin/*) own=1 ;; *) own=0 ;; esac
    if [ -e "$path" ] && { [ ! -d "$path" ] || [ "$own" -eq 1 ]; }; then echo "FAIL: left behind: $path"; left=1; fi
done <"$work/files"
dpkg-query -W -f='${Status}' oblakin 2>/dev/null | grep -q "ok installed" && { echo "FAIL: still installed"; left=1; }
[ "$left" -eq 0 ] && echo "removed; none of its $(grep -c . "$work/files") paths is left but shared folders"
exit "$left"

#!/usr/bin/env bash
# The Debian package as a packager and a new user meet it, in clean Debian 12 chroots made with
# debootstrap (a by-hand check: it needs root and a Debian mirror, and takes a few minutes).
#
#   sudo tests/packaging/check_package_in_chroots.sh DIR
#
# DIR/build: only what `apt-get build-dep ./` brings for the committed tree (a git clone, so no
# build folder comes along); dpkg-buildpackage -us -uc -b twice (the package's own test run
# included), then from another path under another host name, umask and time zone, then with
# nocheck; every .deb must be the same bytes. Then lintian -I --pedantic (no error, no warning,
# no hardening tag) and hardening-check on every program.
# DIR/user: a second fresh chroot where `apt install ./oblakin_*.deb` pulls the dependencies;
# every program's --version as a normal user; the widget started by its menu entry's Exec line
# under Xvfb with openbox and trayer (screenshots in DIR/out/screens/, look at them); then
# `systemctl --global enable oblakin-bridge`, `apt purge oblakin`, and nothing of the package
# may be left. The chroots stay for a look; everything mounted in them is unmounted.
# MIRROR (default http://deb.debian.org/debian) names the Debian mirror.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot)" >&2; exit 2; }
for tool in debootstrap git unshare; do
    command -v "$tool" >/dev/null || { echo "$0: needs $tool (scripts/install-deps.sh installs it)" >&2; exit 2; }
done
here=$(cd "$(dirname "$0")" && pwd)
src=$(git -C "$here" rev-parse --show-toplevel)
mirror=${MIRROR:-http://deb.debian.org/debian}
mkdir -p "$1"
dir=$(cd "$1" && pwd)
out=$dir/out
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
. "$here/chroot_lib.sh"
. "$here/package_build_lib.sh"
[ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ] &&
    echo "note: the work tree has uncommitted changes; the chroots build the last commit"

b=$dir/build
u=$dir/user
fresh_work_dir "$b" "$u"

# One minimal Debian 12, copied before anything is added, so both chroots start the same.
started=$(now_ns)
debootstrap --variant=minbase bookworm "$dir/build" "$mirror" >"$out/debootstrap.log" 2>&1 ||
    { tail -n 20 "$out/debootstrap.log"; echo "FAIL: debootstrap"; exit 1; }
cat >"$dir/build/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
cp -a "$dir/build" "$dir/user"
report "debootstrap (minbase bookworm): $(seconds_since "$started") s"

# --- The packager's side -------------------------------------------------------------------
mount_kernel_fs "$b"
add_builder "$b" "$src"
started=$(now_ns)
# Bookworm's dpkg-buildpackage wants fakeroot for a package that does not say it needs no root
# (a field newer dpkg takes as its default); bookworm's build daemons bring it along.
apt_lists "$b"
chroot "$b" sh -c 'cd /home/builder/oblakin &&
                   DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q ./ &&
                   DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends fakeroot' >"$out/build-dep.log" 2>&1 ||
    { tail -n 30 "$out/build-dep.log"; echo "FAIL: apt-get build-dep"; exit 1; }
report "apt-get build-dep ./: $(grep -o '[0-9]* newly installed' "$out/build-dep.log" | head -n 1), $(seconds_since "$started") s"

# build NAME PATH OPTIONS [PREFIX]: dpkg-buildpackage as builder in PATH (a tree under
# ~builder), its .debs kept in out/NAME; PREFIX runs before the build in the same shell.
build() {
    local name=$1 tree=$2 options=$3 prefix=${4:-true} start
    mkdir -p "$out/$name"
    start=$(now_ns)
    if ! chroot "$b" su - builder -c "cd $tree && $prefix && DEB_BUILD_OPTIONS='parallel=$jobs $options' dpkg-buildpackage -us -uc -b" \
            >"$out/$name/build.log" 2>&1; then
        tail -n 60 "$out/$name/build.log"; echo "FAIL: dpkg-buildpackage ($name)"; exit 1
    fi
    report "build $name (DEB_BUILD_OPTIONS='parallel=$jobs $options'): $(seconds_since "$start") s wall"
    cp "$b$(dirname "$tree")"/oblakin_*.deb "$b$(dirname "$tree")"/oblakin-dbgsym_*.deb "$out/$name/"
    chroot "$b" su - builder -c "cd $tree && debian/rules clean" >/dev/null
}
same_debs() {
    local f
    for f in "$out/first"/*.deb; do
        cmp -s "$f" "$out/$1/$(basename "$f")" || {
            echo "FAIL: $(basename "$f") of build $1 differs from the first build (diffoscope, in Debian, shows how)"; exit 1; }
    done
    report "  $1: the same bytes as the first build"
}
tree=/home/builder/oblakin
build first $tree ""
grep -h "tests passed\|tests failed" "$out/first/build.log" | tee -a "$out/summary.txt"
# A build and debian/rules clean give back the tree as it was cloned.
left=$(git -c safe.directory='*' -C "$b$tree" status --porcelain --ignored)
[ -z "$left" ] || { echo "FAIL: after the build and debian/rules clean the tree differs:"; echo "$left"; exit 1; }
build second $tree ""
same_debs second
# Another folder, host name, umask and time zone: none of them may reach the package.
chroot "$b" su - builder -c "mkdir -p ~/elsewhere && cp -a $tree ~/elsewhere/oblakin-moved"
mkdir -p "$out/moved"
start=$(now_ns)
unshare --uts sh -c "hostname oblakin-other-host && chroot '$b' su - builder -c \
    \"cd ~/elsewhere/oblakin-moved && umask 0002 && TZ=Pacific/Kiritimati DEB_BUILD_OPTIONS=parallel=$jobs dpkg-buildpackage -us -uc -b\"" \
    >"$out/moved/build.log" 2>&1 || { tail -n 60 "$out/moved/build.log"; echo "FAIL: dpkg-buildpackage (moved)"; exit 1; }
report "build moved (other path, host name, umask 0002, TZ=Pacific/Kiritimati): $(seconds_since "$start") s wall"
cp "$b"/home/builder/elsewhere/*.deb "$out/moved/"
same_debs moved
build nocheck $tree nocheck
if grep -q "Test #" "$out/nocheck/build.log"; then echo "FAIL: nocheck still ran tests"; exit 1; fi
same_debs nocheck

deb=$(ls "$out"/first/oblakin_*.deb)
dbgsym=$(ls "$out"/first/oblakin-dbgsym_*.deb)
# Built first, so that lintian and devscripts are not there while the package builds.
chroot "$b" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends lintian devscripts' \
    >"$out/lintian-install.log" 2>&1 || { tail -n 20 "$out/lintian-install.log"; echo "FAIL: installing lintian"; exit 1; }
mkdir -p "$b/home/builder/check"
cp "$deb" "$dbgsym" "$b/home/builder/check/"
chroot "$b" chown -R builder:builder /home/builder/check
chroot "$b" su - builder -c "lintian -I --pedantic --tag-display-limit 0 ~/check/*.deb" >"$out/lintian.txt" 2>&1 || true
report "lintian -I --pedantic ($(chroot "$b" lintian --version)):"
sed 's/^/  /' "$out/lintian.txt" | tee -a "$out/summary.txt"
if lintian_remarks "$(knows_default_priority "$b")" <"$out/lintian.txt" | grep -qE '^[EW]: |hardening'; then echo "FAIL: lintian reports errors, warnings or hardening tags"; exit 1; fi
chroot "$b" su - builder -c "mkdir -p ~/check/root && dpkg-deb -x ~/check/$(basename "$deb") ~/check/root"
chroot "$b" su - builder -c 'for p in ~/check/root/usr/bin/*; do hardening-check "$p"; done' >"$out/hardening.txt" 2>&1 || true
sed "s:/home/builder/check/root::" "$out/hardening.txt" | tee -a "$out/summary.txt"
for check in "Stack protected" "Fortify Source functions" "Immediate binding" "Read-only relocations" "Position Independent Executable"; do
    n=$(grep -c "^ $check: yes" "$out/hardening.txt" || true)
    p=$(grep -c ':$' "$out/hardening.txt" || true)
    [ "$n" -eq "$p" ] || { echo "FAIL: $check: yes for $n of $p programs"; exit 1; }
done
unmount_all

# --- The new user's side --------------------------------------------------------------------
mount_kernel_fs "$u"
apt_lists "$u"
chroot "$u" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get upgrade -y -q &&
                   DEBIAN_FRONTEND=noninteractive apt-get install -y -q systemd' >"$out/user-base.log" 2>&1 ||
    { tail -n 20 "$out/user-base.log"; echo "FAIL: preparing the user's chroot"; exit 1; }
cp "$deb" "$u/tmp/"
started=$(now_ns)
chroot "$u" sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt install -y ./$(basename "$deb")" >"$out/apt-install.log" 2>&1 ||
    { tail -n 30 "$out/apt-install.log"; echo "FAIL: apt install ./$(basename "$deb")"; exit 1; }
report "apt install ./$(basename "$deb"): $(grep -o '[0-9]* newly installed' "$out/apt-install.log"), $(seconds_since "$started") s"
chroot "$u" dpkg -L oblakin >"$out/dpkg-L.txt"
chroot "$u" useradd -m -s /bin/bash anna
version=$(dpkg-deb --field "$deb" Version)
for p in $(grep '^/usr/bin/' "$out/dpkg-L.txt"); do
    line=$(chroot "$u" su - anna -c "env -u DISPLAY $p --version" | head -n1)
    [ "$line" = "$(basename "$p") (Oblakin) $version" ] || { echo "FAIL: $p --version says '$line'"; exit 1; }
    report "  $p --version: $line"
done

# The desktop, for this check only; the session runs as anna.
chroot "$u" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q xvfb xauth openbox trayer xdotool x11-utils' \
    >"$out/desktop-install.log" 2>&1 || { tail -n 20 "$out/desktop-install.log"; echo "FAIL: installing the desktop"; exit 1; }
install -m 0755 "$src/tests/packaging/widget_session.sh" "$u/tmp/widget_session.sh"
chroot "$u" su - anna -c 'bash /tmp/widget_session.sh /tmp/screens' | tee "$out/session.log" ||
    { echo "FAIL: the widget's session"; exit 1; }
mkdir -p "$out/screens"
if command -v convert >/dev/null; then
    for f in "$u"/tmp/screens/*.xwd; do convert "xwd:$f" "$out/screens/$(basename "$f" .xwd).png"; done
    read -r wx wy <"$u/tmp/screens/window-origin"
    # The handle (40 x 150 at 320,32 in the window) is drawn over the black root window.
    drawn=$(convert "$out/screens/1-start.png" -crop "40x150+$((wx + 320))+$((wy + 32))" +repage \
            -fill white +opaque black -colorspace gray -format '%[fx:mean]' info:)
    awk -v d="$drawn" 'BEGIN { exit !(d >= 0.9) }' || { echo "FAIL: the handle is not drawn ($drawn of it)"; exit 1; }
    report "screenshots in $out/screens/ (handle drawn: $drawn of its box); look at them for the Cyrillic text"
else
    cp "$u"/tmp/screens/*.xwd "$out/screens/"
    report "screenshots (X window dumps) in $out/screens/; ImageMagick's convert makes PNGs of them"
fi

chroot "$u" systemctl --global enable oblakin-bridge 2>&1 | tee -a "$out/summary.txt"
find "$u/etc/systemd/user" -name 'oblakin*' -printf '  %P -> %l\n' | tee -a "$out/summary.txt"
chroot "$u" sh -c 'DEBIAN_FRONTEND=noninteractive apt purge -y oblakin' >"$out/purge.log" 2>&1 ||
    { tail -n 20 "$out/purge.log"; echo "FAIL: apt purge oblakin"; exit 1; }
left=0
while read -r path; do
    [ "$path" != /. ] || continue
    [ -e "$u$path" ] || [ -L "$u$path" ] || continue
    chroot "$u" dpkg -S "$path" >/dev/null 2>&1 && continue  # a folder other packages share
    echo "FAIL: left behind: $path"; left=1
done <"$out/dpkg-L.txt"
# Links, the unit helper's state and anything named after the package, outside the users'
# homes (where anna's settings file stays, as a user's files do) and /tmp.
others=$(cd "$u" && find etc usr var opt -xdev \( -iname '*oblakin*' -o -lname '*oblakin*' \) -print 2>/dev/null)
[ -z "$others" ] || { echo "FAIL: left behind:"; echo "$others"; left=1; }
[ "$left" -eq 0 ] || exit 1
report "purged: nothing of the package is left ($(grep -c . "$out/dpkg-L.txt") paths checked; no link, no unit state)"
report "chroots kept in $dir/build and $dir/user; summary in $out/summary.txt"

# Shared by the clean-chroot checks (sourced, not run): the kernel file systems a build needs
# inside a chroot, unmounted again on any exit, and a work folder that only this kind of script
# may empty. Set dir and out before sourcing; report() appends to $out/summary.txt.

mounted=()
mount_kernel_fs() {
    local root=$1
    mount -t proc proc "$root/proc" && mounted+=("$root/proc")
    mount -t sysfs sysfs "$root/sys" && mounted+=("$root/sys")
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" && mounted+=("$root/dev/pts")
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
}
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || umount -l "${mounted[i]}"; done
    mounted=()
}
trap unmount_all EXIT

# fresh_work_dir PATH...: empties what an earlier run of these scripts left in $dir (never
# a folder they did not make, never across a mount) and makes $out.
fresh_work_dir() {
    local marker=$dir/.made-by-check_package_in_chroots m sub
    if [ -n "$(ls -A "$dir")" ]; then
        [ -e "$marker" ] || { echo "$0: $dir is not empty and was not made by this script" >&2; exit 2; }
        for m in $(awk -v d="$dir/" 'index($2, d) == 1 { print $2 }' /proc/mounts | sort -r); do umount "$m"; done
        for sub in "$@" "$out"; do rm -rf --one-file-system "$sub"; done
    fi
    touch "$marker"
    mkdir -p "$out"
}

now_ns() { date +%s%N; }
seconds_since() { local d=$(( $(now_ns) - $1 )); printf '%d.%01d' $((d / 1000000000)) $(( d / 100000000 % 10 )); }
report() { echo "$*" | tee -a "$out/summary.txt"; }

# add_builder ROOT SRC: a user "builder" in the chroot with a git clone of SRC (the last commit,
# no build folder) in ~builder/oblakin.
add_builder() {
    chroot "$1" useradd -m -s /bin/bash builder
    git clone -q "$2" "$1/home/builder/oblakin"
    chroot "$1" chown -R builder:builder /home/builder/oblakin
}

# apt_lists ROOT: apt-get update in the chroot. A host clock past the archive's Valid-Until (or
# a frozen mirror) makes apt refuse the lists; then, and only then, they are taken as they are,
# and the summary says so.
apt_lists() {
    chroot "$1" apt-get update -q >"$out/apt-update.log" 2>&1 || true
    if grep -q "is expired" "$out/apt-update.log"; then
        echo 'Acquire::Check-Valid-Until "false";' >"$1/etc/apt/apt.conf.d/99valid-until"
        report "note: the archive's Release file is past its Valid-Until for this clock ($(date -u +%F)); apt checks no date"
    fi
    chroot "$1" apt-get update -q >"$out/apt-update.log" 2>&1 ||
        { tail -n 20 "$out/apt-update.log"; echo "FAIL: apt-get update"; exit 1; }
}

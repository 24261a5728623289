#!/usr/bin/env bash
# The version lives in CMake's project(): a package built after a change there and in
# debian/changelog carries the new version in every program's --version, and a package whose
# changelog alone was changed does not build.
#   check_version_bump.sh SOURCE_DIR BUILD_DIR VERSION PROGRAM...
set -euo pipefail
. "$(dirname "$0")/package_build_lib.sh"
package_check_arguments "$@"
new=$version.1

top=$build/debian-version-bump
rm -rf "$top"
tree=$top/oblakin-$new
copy_sources "$src" "$tree"
nocheck_build_env "$tree"

# A new changelog entry, dated as the one before it (dates play no part here).
bump_changelog() {
    local trailer
    trailer=$(grep -m1 '^ -- ' "$tree/debian/changelog")
    { printf 'oblakin (%s) unstable; urgency=medium\n\n  * New release.\n\n%s\n\n' "$new" "$trailer"
      cat "$tree/debian/changelog"; } >"$top/changelog"
    mv "$top/changelog" "$tree/debian/changelog"
}

bump_changelog
if (cd "$tree" && dpkg-buildpackage -us -uc -b) >"$top/changelog-only.log" 2>&1; then
    echo "FAIL: a changelog saying $new built against project() saying $version"; exit 1
fi
grep -q "debian/changelog says $new, but CMakeLists.txt's project() says $version" "$top/changelog-only.log" ||
    { tail -n 30 "$top/changelog-only.log"; echo "FAIL: the build failed, but not on the version check"; exit 1; }
echo "changelog alone at $new: the build stops and says why"

(cd "$tree" && debian/rules clean) >/dev/null 2>&1
sed -i "s/^project(oblakin VERSION [0-9.]*/project(oblakin VERSION $new/" "$tree/CMakeLists.txt"
grep -q "^project(oblakin VERSION $new " "$tree/CMakeLists.txt" ||
    { echo "FAIL: no project(oblakin VERSION ...) line to change in CMakeLists.txt"; exit 1; }
(cd "$tree" && dpkg-buildpackage -us -uc -b) >"$top/build.log" 2>&1 ||
    { tail -n 60 "$top/build.log"; echo "FAIL: dpkg-buildpackage of $new (log: $top/build.log)"; exit 1; }
deb=$top/oblakin_${new}_$(dpkg --print-architecture).deb
dpkg-deb -x "$deb" "$top/root"
for p in "${programs[@]}"; do
    line=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$top/root/usr/bin/$p" --version | head -n1)
    [ "$line" = "$p (Oblakin) $new" ] || { echo "FAIL: $p of the $new package says '$line'"; exit 1; }
done
echo "the $new package: every program answers --version with $new"
rm -rf "$top"

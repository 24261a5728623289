#!/usr/bin/env bash
# Fails when a layer includes what lies above it:
#  - only app/ knows the window: nothing else includes a header of app/, but the tests and the
#    benchmark of the window's slide;
#  - gif/ and platform/ are the bottom: they include nothing of forecast/, settings/ or bridge/;
#  - the core (everything below app/ but platform/qt/) is plain C++ without Qt;
#  - no folder keeps a window part of its own (forecast/window, settings/window).
#   check-layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

status=0
# forbid WHAT PATTERN FOLDER...: every include in the folders' sources whose name starts with
# PATTERN (an extended regex after the opening quote or angle bracket) is reported.
forbid() {
  local what=$1 pattern=$2; shift 2
  local found
  if found=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.cc' "${exclude[@]}" \
               "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($pattern)" "$@" 2>/dev/null); then
    echo "$what:" >&2
    echo "$found" >&2
    status=1
  fi
}

# Every top folder of the sources but app/, tests/, bench/ and build folders (a CMakeCache.txt).
outside_app=()
for folder in */; do
  folder=${folder%/}
  case $folder in app|tests|bench) continue ;; esac
  [ -e "$folder/CMakeCache.txt" ] || outside_app+=("$folder")
done
exclude=()
forbid "includes a header of the window (app/)" 'app/' "${outside_app[@]}"
forbid "includes forecast/, settings/ or bridge/ from below them" 'forecast/|settings/|bridge/' gif platform
exclude=(--exclude-dir=qt)
forbid "includes Qt in the plain C++ core" 'Q[A-Za-z]*>|Qt[A-Za-z]*/' \
  platform gif settings forecast bridge tools fuzz
for folder in forecast/window settings/window; do
  if [ -e "$folder" ]; then
    echo "$folder exists: the window's parts belong in app/" >&2
    status=1
  fi
done

if [ $status -eq 0 ]; then echo "layers: ok"; fi
exit $status

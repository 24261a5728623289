#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the normal build (and the same tree built
# by clang), the same tests under AddressSanitizer + UndefinedBehaviorSanitizer, and a short run
# of each fuzz target. The configurations are the presets of CMakePresets.json (build, build-clang,
# build-asan, build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export LC_ALL=C.UTF-8

# build PRESET: configure (quietly) and build it.
build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$jobs"
}

echo "== layers"
scripts/check-layers.sh

echo "== format"
scripts/check-format.sh

echo "== build and test"
build normal
dbus-run-session -- ctest --preset normal -j"$jobs"

echo "== clang"
# Every target, warnings as errors, and the quick suite.
build clang
ctest --preset clang -j"$jobs"

echo "== sanitizers"
build asan
dbus-run-session -- ctest --preset asan -j"$jobs"

echo "== fuzz"
build fuzz
ctest --preset fuzz
scripts/fuzz.sh build-fuzz "${OBLAKIN_FUZZ_SECONDS:-60}"
echo "== all tests passed"

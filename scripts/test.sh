#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the normal build, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export LC_ALL=C.UTF-8

echo "== layers"
scripts/check-layers.sh

echo "== build and test"
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOBLAKIN_WERROR=ON
(cd build && dbus-run-session -- ctest --output-on-failure -j"$jobs" --timeout 300)

echo "== sanitizers"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DOBLAKIN_SANITIZE=ON -DOBLAKIN_BENCH=OFF -DOBLAKIN_WERROR=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/../tests/lsan.supp \
   UBSAN_OPTIONS=print_stacktrace=1 dbus-run-session -- ctest --output-on-failure -j"$jobs" --timeout 600)

echo "== fuzz"
CXX=clang++ scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOBLAKIN_FUZZ=ON -DOBLAKIN_WERROR=ON \
  -DOBLAKIN_GUI=OFF -DOBLAKIN_TESTS=OFF -DOBLAKIN_BENCH=OFF
scripts/fuzz.sh build-fuzz "${OBLAKIN_FUZZ_SECONDS:-60}"
echo "== all tests passed"

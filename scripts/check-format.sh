#!/usr/bin/env bash
# Fails when a C++ file of the tree drifts from .clang-format; prints what clang-format would change.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

#!/usr/bin/env bash
# Installs what is needed, builds and starts the widget.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec build/app/oblakin

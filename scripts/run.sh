#!/usr/bin/env bash
# Installs what is needed, builds and starts the widget. The widget starts the
# oblakin-bridge beside it in build/bin (the local feed server the built-in cities point at) when its refresh
# finds none running, and ends it when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec build/bin/oblakin

#!/usr/bin/env bash
# Shows the widget with a real forecast and no internet: starts the local sample feed server,
# and the widget with throwaway config and state directories, whose settings select a user city
# on that server. Everything is removed when the widget is closed.
#   scripts/demo.sh            (builds into build/ first if the widget is not there yet)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OBLAKIN_BUILD_DIR:-build}
if [ ! -x "$build/bin/oblakin" ]; then
  scripts/install-deps.sh
  scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOBLAKIN_TESTS=OFF -DOBLAKIN_BENCH=OFF
fi

source scripts/listening-child.sh
work=$(mktemp -d)
child_pid=""
cleanup() {
  [ -n "$child_pid" ] && kill "$child_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

start_listening_child "$work/server.log" python3 tools/sample-feed-server.py --port 0
base=$child_base
echo "sample feed server at $base"

# Settings: slide speed 10, selected city 8 (the user city below), automatic refresh on; the
# file is Windows-1251 with CR LF line ends.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -p "$XDG_CONFIG_HOME"
printf '10\r\n8\r\nда\r\nДемо Враца\r\n%sweather/rss/local/BUXX0008?cm_ven=LWO&cm_cat=rss&par=LWO_rss\r\n' "$base" |
  iconv -f UTF-8 -t WINDOWS-1251 > "$XDG_CONFIG_HOME/Nastroiki_za_Oblakin.oblak"

echo "Double-click the thermometer to slide the panel out, then click the tab on its right edge"
echo "(П О Д Н О В И) to fetch the forecast. Close the widget to end the demo."
"$build/bin/oblakin"

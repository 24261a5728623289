#!/usr/bin/env bash
# Fails when a layer includes what lies above it:
#  - only app/ knows the window: nothing else includes a header of app/, but the tests and the
#    benchmark of the window's slide;
#  - gif/ and platform/ are the bottom: they include nothing of forecast/, settings/ or bridge/;
#  - the core (everything below app/ but platform/qt/) is plain C++ without Qt;
#  - no folder keeps a window part of its own (forecast/window, settings/window).
# With a build folder, also what the build enforces: a scratch file that includes a header of a
# higher layer does not compile with the flags of a lower layer's source, while one including a
# header the layer may use does.
#   check-layers.sh [SOURCE_DIR [BUILD_DIR]]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
build=${2:-}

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

# probes < TABLE: for each line "SOURCE HEADER yes|no", whether a file that includes HEADER compiles
# with the flags of SOURCE (a source this build compiles) as the line says.
probe_script=$(cat <<'PYTHON'
import json, os, shlex, subprocess, sys, tempfile
commands = {os.path.relpath(c["file"], sys.argv[2]): c for c in json.load(open(sys.argv[1]))}
failed = 0
ran = False
with tempfile.TemporaryDirectory() as scratch:
    for line in sys.stdin:
        if not line.strip():
            continue
        source, header, expected = line.split()
        if source not in commands:
            continue  # not built in this configuration
        probe = os.path.join(scratch, "probe.cpp")
        with open(probe, "w") as f:
            f.write('#include "%s"\n' % header)
        c = commands[source]
        args = shlex.split(c["command"]) if "command" in c else c["arguments"]
        i = args.index("-o")
        args = args[:i] + args[i + 2:]
        args = [probe if a == c["file"] else a for a in args] + ["-fsyntax-only"]
        compiled = subprocess.run(args, cwd=c["directory"], capture_output=True).returncode == 0
        ran = True
        if compiled != (expected == "yes"):
            print("%s with the flags of %s: %s" % (header, source, "compiles" if compiled else "does not compile"),
                  file=sys.stderr)
            failed = 1
if not ran:
    print("no source of the probes is compiled in this build", file=sys.stderr)
    failed = 1
sys.exit(failed)
PYTHON
)
probes() { python3 -c "$probe_script" "$build/compile_commands.json" "$PWD"; }
if [ -n "$build" ]; then
    # SOURCE HEADER COMPILES: the first line of each layer shows the probe itself works.
    probes <<'TABLE' || status=1
platform/Bitmap.cpp        platform/Stream.h         yes
platform/Bitmap.cpp        platform/Curl.h           no
platform/Bitmap.cpp        gif/GIF.h                 no
platform/Bitmap.cpp        platform/qt/QtText.h      no
gif/GIF.cpp                platform/Bitmap.h         yes
gif/GIF.cpp                forecast/Feed.h           no
gif/GIF.cpp                settings/SettingsFile.h   no
gif/GIF.cpp                bridge/Bridge.h           no
settings/SettingsFile.cpp  platform/Stream.h         yes
settings/SettingsFile.cpp  app/TForm1.h              no
forecast/Feed.cpp          gif/GIF.h                 yes
forecast/Feed.cpp          settings/SettingsFile.h   no
forecast/Feed.cpp          app/TForm1.h              no
bridge/Bridge.cpp          gif/GIF.h                 yes
bridge/Bridge.cpp          forecast/Feed.h           no
bridge/Bridge.cpp          app/TForm1.h              no
platform/qt/WindowShape.cpp platform/qt/QtText.h     yes
platform/qt/WindowShape.cpp app/TForm1.h             no
tools/feed/main.cpp        forecast/Feed.h           yes
tools/feed/main.cpp        app/TForm1.h              no
TABLE
fi

if [ $status -eq 0 ]; then echo "layers: ok"; fi
exit $status

#!/usr/bin/env python3
"""Installs the build into a temporary DESTDIR under /usr and checks the tree: exactly the
expected files, desktop entries and AppStream data accepted by their validators (AppStream
pedantically, and listing every program), every PNG icon as large as its folder says, a
well-formed SVG icon, gzip'd man pages that name their program.

    check_installed_tree.py BUILD_DIR APP_ID PROGRAM...
"""
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

build, app_id, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

expected = {f"usr/bin/{p}" for p in programs}
expected |= {f"usr/share/man/man1/{p}.1.gz" for p in programs}
expected |= {
    f"usr/share/applications/{app_id}.desktop",
    f"usr/share/metainfo/{app_id}.metainfo.xml",
    f"usr/share/oblakin/autostart/{app_id}.desktop",
    f"usr/share/icons/hicolor/scalable/apps/{app_id}.svg",
}
expected |= {f"usr/share/icons/hicolor/{s}x{s}/apps/{app_id}.png" for s in ICON_SIZES}
if "oblakin-bridge" in programs:
    expected.add("usr/lib/systemd/user/oblakin-bridge.service")

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def validate(command, path):
    run = subprocess.run(command + [path], capture_output=True, text=True)
    check(run.returncode == 0, f"{command[0]} rejects {path}:\n{run.stdout}{run.stderr}")
    return run.stdout + run.stderr


def appstream_version():
    run = subprocess.run(["appstreamcli", "--version"], capture_output=True, text=True)
    found = re.search(r"(\d+)\.(\d+)", run.stdout)
    return (int(found[1]), int(found[2])) if found else (0, 0)


# Infos an older validator gives for a form that its successors ask for, by the last version
# that gives it. Nothing else is let through.
NEWER_FORMS = [
    ((0, 16), r"^I: [^:]+:\d+: unknown-tag developer$"),  # <developer id=...><name>, AppStream 1.0
]


def newer_form(line, version):
    return any(version <= upto and re.match(pattern, line) for upto, pattern in NEWER_FORMS)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


with tempfile.TemporaryDirectory() as root:
    env = dict(os.environ, DESTDIR=root)
    install = subprocess.run(["cmake", "--install", build, "--prefix", "/usr"], env=env,
                             capture_output=True, text=True)
    if install.returncode != 0:
        sys.exit(f"cmake --install failed:\n{install.stdout}{install.stderr}")

    found = set()
    for top, dirs, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(top, name), root))
    for path in sorted(found - expected):
        check(False, f"installed but not expected: {path}")
    for path in sorted(expected - found):
        check(False, f"expected but not installed: {path}")

    def at(rel):
        return os.path.join(root, rel)

    for rel in sorted(found):
        mode = os.stat(at(rel)).st_mode & 0o777
        want = 0o755 if rel.startswith("usr/bin/") else 0o644
        check(mode == want, f"{rel} has mode {mode:o}, expected {want:o}")

    for entry in (f"usr/share/applications/{app_id}.desktop", f"usr/share/oblakin/autostart/{app_id}.desktop"):
        if entry in found:
            validate(["desktop-file-validate"], at(entry))
            with open(at(entry), encoding="utf-8") as f:
                text = f.read()
            check(f"\nIcon={app_id}\n" in text, f"{entry}: Icon is not {app_id}")
            check("\nExec=oblakin\n" in text, f"{entry}: Exec is not oblakin")

    metainfo = f"usr/share/metainfo/{app_id}.metainfo.xml"
    if metainfo in found:
        notes = validate(["appstreamcli", "validate", "--pedantic", "--no-net"], at(metainfo))
        remarks = [line for line in notes.splitlines()
                   if re.match(r"[EWIP]: ", line) and not newer_form(line, appstream_version())]
        check(not remarks, f"{metainfo}: appstreamcli has remarks:\n{notes}")
        component = ET.parse(at(metainfo)).getroot()
        provided = sorted(b.text for b in component.iterfind("provides/binary"))
        check(provided == sorted(programs), f"{metainfo}: provides {provided}, the build has {sorted(programs)}")
        check(component.findtext("id") == app_id, f"{metainfo}: id is not {app_id}")
        check(component.find("launchable").text == f"{app_id}.desktop", f"{metainfo}: launchable is not the desktop entry")

    # The feed server's user unit keeps its sandbox: systemd's own score, 0 (shut away) to 10.
    unit = "usr/lib/systemd/user/oblakin-bridge.service"
    if unit in found and shutil.which("systemd-analyze"):
        run = subprocess.run(["systemd-analyze", "security", "--offline=yes", "--threshold=49", at(unit)],
                             capture_output=True, text=True, env=dict(os.environ, SYSTEMD_COLORS="0"))
        score = re.search(r"Overall exposure level for \S+: ([\d.]+)", run.stdout)
        check(run.returncode == 0 and score is not None,
              f"{unit}: exposure {score[1] if score else '?'} is 5 or more:\n{run.stdout[-3000:]}{run.stderr}")

    for size in ICON_SIZES:
        png = f"usr/share/icons/hicolor/{size}x{size}/apps/{app_id}.png"
        if png in found:
            check(png_size(at(png)) == (size, size), f"{png} is {png_size(at(png))}, not {size}x{size}")

    svg = f"usr/share/icons/hicolor/scalable/apps/{app_id}.svg"
    if svg in found:
        try:
            root_el = ET.parse(at(svg)).getroot()
            check(root_el.tag == "{http://www.w3.org/2000/svg}svg", f"{svg}: root is {root_el.tag}")
            check(root_el.get("viewBox") == "0 0 256 256", f"{svg}: viewBox is {root_el.get('viewBox')}")
            check(len(root_el) > 0, f"{svg}: no shapes")
        except ET.ParseError as e:
            check(False, f"{svg}: not well-formed: {e}")

    for program in programs:
        page = f"usr/share/man/man1/{program}.1.gz"
        if page in found:
            with gzip.open(at(page), "rt", encoding="utf-8") as f:
                text = f.read()
            check(f'.TH {program.upper()} "1"' in text, f"{page}: no .TH header for {program}")
            check("\\-\\-version" in text, f"{page}: the options are missing")

for message in failures:
    print("FAIL:", message)
if failures:
    sys.exit(1)
print(f"installed tree: {len(found)} files as expected; validators and icon sizes fine")

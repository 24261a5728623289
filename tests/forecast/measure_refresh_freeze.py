#!/usr/bin/env python3
"""Measures, by hand, the worst freeze of a refresh: the real widget on a private X server
(Xvfb), its selected city's feed on a server that accepts the connection and never answers.

    tests/forecast/measure_refresh_freeze.py [BUILD_DIR] [PATH]

PATH is the sample server's path for the city (default /fault/silent; /fault/trickle/5 is the
other slow case). The time runs from the click on the refresh tab until the status line changes
for the second time (first to the downloading text, then to the refresh's last text), read from
the X server's own framebuffer. Prints the seconds and the status line as a picture.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from child_server import start  # noqa: E402
WINDOW = (169, 136)                       # the window's place on screen
HANDLE = (320 + 20, 32 + 75)              # middle of the thermometer, in the window
TAB = (648 + 13, 24 + 114)                # middle of the refresh tab once the panel is out
STATUS = (376, 272, 257, 13)              # the status line: left, top, width, height


def framebuffer_region(path, left, top, width, height):
    # XWD: a big-endian header (its size first), then the colour map, then 32-bit pixels.
    with open(path, "rb") as f:
        data = f.read()
    header_size = struct.unpack(">I", data[0:4])[0]
    pixmap_width = struct.unpack(">I", data[16:20])[0]
    bytes_per_line = struct.unpack(">I", data[48:52])[0]
    ncolors = struct.unpack(">I", data[76:80])[0]
    base = header_size + ncolors * 12
    del pixmap_width
    return b"".join(data[base + (top + y) * bytes_per_line + left * 4:
                         base + (top + y) * bytes_per_line + (left + width) * 4] for y in range(height))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    feed_path = sys.argv[2] if len(sys.argv) > 2 else "/fault/silent"
    exe = os.path.join(build, "bin", "oblakin")
    work = tempfile.mkdtemp(prefix="oblakin-freeze.")
    procs = []
    try:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                 "-fbdir", work], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(xvfb)
        display = ":" + xvfb.stdout.readline().decode().strip()
        server, base, _ = start([sys.executable, os.path.join(ROOT, "tools", "sample-feed-server.py"), "--port", "0"])
        procs.append(server)
        base = base.rstrip("/")

        config = os.path.join(work, "config")
        run = os.path.join(work, "run")
        os.makedirs(config)
        os.makedirs(run, mode=0o700)
        settings = "10\r\n8\r\nне\r\nТест\r\n" + base + feed_path + "\r\n"
        with open(os.path.join(config, "Nastroiki_za_Oblakin.oblak"), "wb") as f:
            f.write(settings.encode("cp1251"))

        env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config, XDG_STATE_HOME=os.path.join(work, "state"),
                   XDG_RUNTIME_DIR=run, QT_QPA_PLATFORM="xcb",
                   no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
        env.pop("WAYLAND_DISPLAY", None)
        app = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(app)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Oblakin$"], env=env,
                       stdout=subprocess.DEVNULL, timeout=20, check=True)
        time.sleep(1)

        def at(point):
            return [str(WINDOW[0] + point[0]), str(WINDOW[1] + point[1])]

        subprocess.run(["xdotool", "mousemove"] + at(HANDLE) + ["click", "--repeat", "2", "--delay", "80", "1"],
                       env=env, check=True)
        time.sleep(3)  # the panel slides out
        subprocess.run(["xdotool", "mousemove"] + at(TAB), env=env, check=True)
        fb = os.path.join(work, "Xvfb_screen0")
        region = (WINDOW[0] + STATUS[0], WINDOW[1] + STATUS[1], STATUS[2], STATUS[3])
        idle = framebuffer_region(fb, *region)

        start = time.monotonic()
        subprocess.run(["xdotool", "click", "1"], env=env, check=True)
        seen = [idle]
        while len(seen) < 3 and time.monotonic() - start < 120:
            now = framebuffer_region(fb, *region)
            if now != seen[-1]:
                seen.append(now)
                print("status line changed after %.2f s" % (time.monotonic() - start), flush=True)
            time.sleep(0.02)
        frozen = time.monotonic() - start
        if len(seen) < 3:
            print("the refresh did not end within 120 s")
            return 1
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (region[2], region[3], region[0], region[1]),
                        os.path.join(build, "oblakin-freeze-status.png")], env=env)
        print("freeze from the click to the end of the refresh: %.2f s (%s)" % (frozen, feed_path))
        print("status line: %s" % os.path.join(build, "oblakin-freeze-status.png"))
        return 0
    finally:
        for p in reversed(procs):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

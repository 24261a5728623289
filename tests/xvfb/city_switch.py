#!/usr/bin/env python3
"""Switching to a city whose forecast cannot be had, in the real program under Xvfb and
openbox: the old city's forecast leaves the screen.

A city on the sample feed server is shown; then the settings panel selects a city whose server
is not there, and is saved. Every place of the forecast (icon, condition, temperature, the bulb
and its bar, the three lines, the time) must look exactly as at start-up, before any forecast.

    city_switch.py BUILD_DIR SCALE [OUT_DIR]
"""
import os
import subprocess
import sys
import time

from xsession import XSession, report, run, skip_without_tools

# Logical window rectangles (x, y, width, height) of the forecast's places with the panel out.
PLACES = {
    "icon": (375, 32, 31, 31),
    "condition and temperature": (495, 72, 100, 30),
    "last refresh": (495, 104, 100, 13),
    "line 1": (375, 120, 270, 40),
    "line 2": (375, 174, 270, 40),
    "line 3": (375, 216, 270, 40),
    "bulb and bar": (326, 40, 25, 135),
}


def crop(shot, p, rect, path):
    x, y = p.at(rect[0], rect[1])
    w, h = round(rect[2] * p.scale), round(rect[3] * p.scale)
    run("convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path)


def differing(a, b):
    done = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return int(float(done.stderr.split()[0]))


def main():
    skip_without_tools()
    build, scale = sys.argv[1], float(sys.argv[2])
    out = sys.argv[3] if len(sys.argv) > 3 else None
    failures = []
    with XSession(build, 1920, 1080) as x:
        shots = out or x.work
        os.makedirs(shots, exist_ok=True)
        settings = ("10\r\n8\r\nне\r\nПроба\r\n%sfeed/50\r\nРусе-2\r\nhttp://127.0.0.1:1/feed\r\n" % x.base)
        p = x.start_program(settings, scale)
        try:
            if not p.appeared:
                sys.exit("FAIL: the program did not show")
            p.slide_out()
            x.screenshot(os.path.join(shots, "start.png"))
            x.click(*p.at(660, 138))  # the refresh tab
            time.sleep(2)
            x.screenshot(os.path.join(shots, "shown.png"))
            x.click(*p.at(605, 46))  # the settings glyph: open
            time.sleep(0.5)
            x.click(*p.at(420, 190))  # the list
            x.key("End")              # its last city, the one whose server is not there
            time.sleep(0.3)
            x.click(*p.at(605, 46))  # save; its refresh fails
            time.sleep(2)
            x.screenshot(os.path.join(shots, "switched.png"))
            for name, rect in PLACES.items():
                parts = {}
                for shot in ("start", "shown", "switched"):
                    parts[shot] = os.path.join(x.work, "%s-%s.png" % (shot, name.replace(" ", "-")))
                    crop(os.path.join(shots, shot + ".png"), p, rect, parts[shot])
                changed = differing(parts["start"], parts["shown"])
                left = differing(parts["start"], parts["switched"])
                print("%s: %d pixels changed by the forecast, %d differ from start-up after the switch"
                      % (name, changed, left))
                if changed == 0:
                    failures.append("%s: the first city's forecast did not show" % name)
                if left:
                    failures.append("%s: the first city's forecast stays after the switch" % name)
        finally:
            p.end()
    report(failures)


if __name__ == "__main__":
    main()

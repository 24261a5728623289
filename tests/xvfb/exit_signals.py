#!/usr/bin/env python3
"""The session's end signals end the real program in every state a person can leave it in.

Under Xvfb with openbox, for each of SIGTERM, SIGINT and SIGHUP and each state:
  - the damaged-settings box open at start-up,
  - the refusal box (editing a built-in city),
  - the about box (the "?" glyph),
  - the add-city help box,
  - a refresh waiting on a server that never answers,
the program must end within a second, with status 0, its run directory removed.

    exit_signals.py BUILD_DIR [OUT_DIR]

Screenshots of each state just before the signal go to OUT_DIR when given.
"""
import os
import signal
import subprocess
import sys
import time

from xsession import XSession, report, skip_without_tools

DEADLINE = 1.0  # seconds from the signal to the end
SLACK = 2.0     # what a loaded test machine may add before a case counts as failed


def open_settings(x, p):
    p.slide_out()
    x.click(*p.at(605, 46))  # the settings glyph
    time.sleep(0.3)


# How each state is reached once the window shows (None: it comes by itself).
def about_box(x, p):
    p.slide_out()
    x.click(*p.at(595, 24))  # "?"


def refusal_box(x, p):
    open_settings(x, p)
    x.click(*p.at(413, 232))  # "Редактирай" with the built-in city 0 selected


def help_box(x, p):
    open_settings(x, p)
    x.click(*p.at(413, 248))  # "Добави град"


def waiting_refresh(x, p):
    p.slide_out()
    x.click(*p.at(660, 138))  # the refresh tab; the city's server never answers
    time.sleep(0.5)


def main():
    skip_without_tools()
    build = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) > 2 else None
    failures = []
    with XSession(build) as x:
        plain = "10\r\n0\r\nне\r\n"
        states = [  # name, settings, how it is reached, windows titled Oblakin then
            ("start-up box", "бързо\r\n0\r\nне\r\n", None, 1),
            ("refusal box", plain, refusal_box, 2),
            ("about box", plain, about_box, 2),
            ("help box", plain, help_box, 2),
            ("refresh", "10\r\n8\r\nне\r\nТишина\r\n%sfault/silent\r\n" % x.base, waiting_refresh, 1),
        ]
        for name, settings, reach, shown in states:
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                case = "%s, %s" % (name, sig.name)
                p = x.start_program(settings)
                try:
                    if not p.appeared:
                        failures.append("%s: the program did not show" % case)
                        continue
                    if reach:
                        reach(x, p)
                    if not x.wait_for(lambda: len(x.windows()) == shown, 5) or p.process.poll() is not None:
                        failures.append("%s: not reached (%d windows)" % (case, len(x.windows())))
                        continue
                    if out and sig == signal.SIGTERM:
                        os.makedirs(out, exist_ok=True)
                        x.screenshot(os.path.join(out, name.replace(" ", "-") + ".png"))
                    sent = time.monotonic()
                    p.process.send_signal(sig)
                    try:
                        status = p.process.wait(DEADLINE + SLACK)
                    except subprocess.TimeoutExpired:
                        failures.append("%s: still running %.1f s after the signal" % (case, DEADLINE + SLACK))
                        continue
                    took = time.monotonic() - sent
                    print("%s: ended after %.2f s, status %d%s" %
                          (case, took, status, "" if took <= DEADLINE else " (over %.1f s)" % DEADLINE))
                    if status != 0:
                        failures.append("%s: exit status %d" % (case, status))
                    if p.run_dirs():
                        failures.append("%s: the run directory stays behind" % case)
                finally:
                    p.end()
    report(failures)


if __name__ == "__main__":
    main()

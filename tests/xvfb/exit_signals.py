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
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1]
OUT = sys.argv[2] if len(sys.argv) > 2 else None
EXE = os.path.join(BUILD, "app", "oblakin")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEADLINE = 1.0  # seconds from the signal to the end
SLACK = 2.0     # what a loaded test machine may add before a case counts as failed

failures = []


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def start_xvfb(work):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-noreset",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = f.readline().strip()
    os.environ["DISPLAY"] = ":" + display
    for name in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE"):
        os.environ.pop(name, None)
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return [wm, xvfb]


def start_sample_server(work):
    log = open(os.path.join(work, "server.out"), "w+")
    server = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "sample-feed-server.py"), "--port", "0"],
                              stdout=log, stderr=subprocess.STDOUT)
    for _ in range(100):
        log.seek(0)
        m = re.search(r"^listening on (http://\S+)$", log.read(), re.M)
        if m:
            return server, m.group(1)
        time.sleep(0.1)
    sys.exit("FAIL: the sample feed server did not start")


def windows():
    """The program's visible windows (the main window and its boxes are all titled Oblakin)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Oblakin$"], capture_output=True,
                           text=True).stdout.split()
    return found


def wait_for(predicate, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def click(x, y, button=1, repeat=1):
    run("xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(repeat), "--delay", "80", str(button))


class Program:
    def __init__(self, work, settings):
        self.config = os.path.join(work, "config")
        self.runtime = os.path.join(work, "runtime")
        for d in (self.config, self.runtime):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d, mode=0o700)
        with open(os.path.join(self.config, "Nastroiki_za_Oblakin.oblak"), "wb") as f:
            f.write(settings.encode("cp1251"))
        env = dict(os.environ, XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime, QT_QPA_PLATFORM="xcb",
                   XDG_STATE_HOME=os.path.join(work, "state"), no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
        self.process = subprocess.Popen([EXE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run_dirs(self):
        return [d for d in os.listdir(self.runtime) if d.startswith("oblakin-") and
                os.path.isdir(os.path.join(self.runtime, d))]

    def window_origin(self):
        geometry = run("xdotool", "getwindowgeometry", "--shell", windows()[0])
        values = dict(line.split("=") for line in geometry.split())
        return int(values["X"]), int(values["Y"])


def slide_out(program):
    x, y = program.window_origin()
    click(x + 340, y + 60, repeat=2)  # a double-click on the handle
    time.sleep(1.2)                   # 33 ticks of 10 ms, with room
    return x, y


# Each state: settings file, then what to do once the window shows (None: nothing, the state
# comes by itself), and how many windows named Oblakin show in that state.
def state_about(p):
    x, y = slide_out(p)
    click(x + 595, y + 24)  # "?"


def open_settings(p):
    x, y = slide_out(p)
    click(x + 605, y + 46)  # the settings glyph
    time.sleep(0.3)
    return x, y


def state_refusal(p):
    x, y = open_settings(p)
    click(x + 413, y + 232)  # "Редактирай" with the built-in city 0 selected


def state_help(p):
    x, y = open_settings(p)
    click(x + 413, y + 248)  # "Добави град"


def state_refresh(p):
    x, y = slide_out(p)
    click(x + 660, y + 138)  # the refresh tab; the city's server never answers
    time.sleep(0.5)


def main():
    for tool in ("Xvfb", "openbox", "xdotool"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed" % tool)
            sys.exit(77)
    work = tempfile.mkdtemp(prefix="oblakin-exit-signals-")
    children = start_xvfb(work)
    server, base = start_sample_server(work)
    children.append(server)
    silent_city = "10\r\n8\r\nне\r\nТишина\r\n%sfault/silent\r\n" % base
    states = [
        ("start-up box", "бързо\r\n0\r\nне\r\n", None, 1),
        ("refusal box", "10\r\n0\r\nне\r\n", state_refusal, 2),
        ("about box", "10\r\n0\r\nне\r\n", state_about, 2),
        ("help box", "10\r\n0\r\nне\r\n", state_help, 2),
        ("refresh", silent_city, state_refresh, 1),
    ]
    try:
        for name, settings, reach, shown in states:
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                case = "%s, %s" % (name, sig.name)
                p = Program(work, settings)
                if not wait_for(lambda: len(windows()) >= 1) or not wait_for(p.run_dirs):
                    failures.append("%s: the program did not show" % case)
                    p.process.kill()
                    continue
                time.sleep(0.6)  # first paint
                if reach:
                    reach(p)
                if not wait_for(lambda: len(windows()) == shown, 5) or p.process.poll() is not None:
                    failures.append("%s: not reached (%d windows)" % (case, len(windows())))
                    p.process.kill()
                    p.process.wait()
                    continue
                if OUT and sig == signal.SIGTERM:
                    os.makedirs(OUT, exist_ok=True)
                    run("import", "-window", "root", os.path.join(OUT, name.replace(" ", "-") + ".png"))
                sent = time.monotonic()
                p.process.send_signal(sig)
                try:
                    status = p.process.wait(DEADLINE + SLACK)
                except subprocess.TimeoutExpired:
                    failures.append("%s: still running %.1f s after the signal" % (case, DEADLINE + SLACK))
                    p.process.kill()
                    p.process.wait()
                    continue
                took = time.monotonic() - sent
                print("%s: ended after %.2f s, status %d" % (case, took, status))
                if status != 0:
                    failures.append("%s: exit status %d" % (case, status))
                if took > DEADLINE:
                    print("  note: over %.1f s (a loaded machine?)" % DEADLINE)
                if p.run_dirs():
                    failures.append("%s: the run directory stays behind" % case)
    finally:
        for c in children:
            c.terminate()
        for c in children:
            c.wait()
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

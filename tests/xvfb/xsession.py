"""A private X session for checks of the real program: Xvfb, openbox, the local sample feed
server, and the program started in throwaway configuration, state and runtime folders.

    with XSession(build_dir) as x:
        p = x.start_program("10\r\n0\r\nне\r\n")      # settings file text, written as Windows-1251
        if p.appeared: p.slide_out(); x.click(*p.at(605, 46))
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from child_server import start  # noqa: E402

TOOLS = ("Xvfb", "openbox", "xdotool", "import")


def skip_without_tools():
    """Ends the check as skipped (77) where one of its tools is not installed."""
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print("SKIP: not installed:", " ".join(missing))
        sys.exit(77)


def report(failures):
    """Prints the failures and ends the check with its status."""
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def wait_for(predicate, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


class Program:
    """One run of the widget; window points are given in the design's logical pixels."""

    def __init__(self, session, settings, scale):
        self.session = session
        self.scale = scale
        work = session.work
        self.config = os.path.join(work, "config")
        self.runtime = os.path.join(work, "runtime")
        for d in (self.config, self.runtime):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d, mode=0o700)
        with open(os.path.join(self.config, "Nastroiki_za_Oblakin.oblak"), "wb") as f:
            f.write(settings.encode("cp1251"))
        env = dict(os.environ, XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime, QT_QPA_PLATFORM="xcb",
                   XDG_STATE_HOME=os.path.join(work, "state"), QT_SCALE_FACTOR=str(scale),
                   no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
        self.process = subprocess.Popen([os.path.join(session.build, "bin", "oblakin")], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The window up, its run directory made and the first paint done; False if they do not come.
        self.appeared = session.wait_for(self.shown)
        if self.appeared:
            time.sleep(0.6)

    def run_dirs(self):
        return [d for d in os.listdir(self.runtime)
                if d.startswith("oblakin-") and os.path.isdir(os.path.join(self.runtime, d))]

    def shown(self):
        """The window is up and its run directory made."""
        return bool(self.session.windows()) and bool(self.run_dirs())

    def origin(self):
        values = dict(line.split("=") for line in run("xdotool", "getwindowgeometry", "--shell",
                                                      self.session.windows()[0]).split())
        return int(values["X"]), int(values["Y"])

    def at(self, x, y):
        """A logical window point as a screen point."""
        ox, oy = self.origin()
        return ox + round(x * self.scale), oy + round(y * self.scale)

    def slide_out(self):
        self.session.click(*self.at(340, 60), repeat=2)  # a double-click on the handle
        time.sleep(1.5)  # 33 ticks of 10 ms, with room

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class XSession:
    def __init__(self, build, width=1280, height=800):
        self.build = build
        self.size = (width, height)
        self.children = []

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix="oblakin-xsession-")
        read, write = os.pipe()
        self.children.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % self.size, "-noreset", "-nolisten", "tcp"],
            pass_fds=(write,), stderr=subprocess.DEVNULL))
        os.close(write)
        with os.fdopen(read) as f:
            os.environ["DISPLAY"] = ":" + f.readline().strip()
        for name in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE"):
            os.environ.pop(name, None)
        self.children.append(subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        server, self.base, _ = start([sys.executable, os.path.join(SOURCE, "tools", "sample-feed-server.py"),
                                      "--port", "0"], stderr=subprocess.DEVNULL)
        self.children.append(server)
        time.sleep(0.5)
        return self

    def __exit__(self, *exc):
        for c in reversed(self.children):
            c.terminate()
        for c in self.children:
            c.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def start_program(self, settings, scale=1):
        """The program started with this settings file text; waits for its window (see appeared)."""
        return Program(self, settings, scale)

    @staticmethod
    def windows():
        """The program's visible windows: the main window and its boxes are all titled Oblakin."""
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Oblakin$"], capture_output=True,
                              text=True).stdout.split()

    wait_for = staticmethod(wait_for)

    @staticmethod
    def click(x, y, button=1, repeat=1):
        run("xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(repeat), "--delay", "80", str(button))

    @staticmethod
    def key(*keys):
        run("xdotool", "key", *keys)

    def screenshot(self, path):
        run("import", "-window", "root", path)

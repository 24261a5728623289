#!/usr/bin/env python3
"""The real window answers while a refresh waits, and ends at once when asked.

Under Xvfb with openbox, in a network (and mount) namespace of its own, with the real bridge on
the built-in cities' port 127.0.0.1:8186, for each slow case:
  - a feed server that takes the connection and never answers,
  - a name look-up that never ends (a user city on a host name; the namespace's resolver takes
    the question and never answers),
  - a bridge held by 64 slow requests of another program (the forecast service behind it slow),
the window is pinged every 50 ms with _NET_WM_PING from the refresh-tab click to the exit; during
the wait a drag must move the window and a double-click on the handle slide the panel in, and
"Изход" of the handle's menu end the program within a second, no bridge left behind.

Prints the longest wait for an answer to a ping per case, like a benchmark (the window answers
from its message loop: a few milliseconds; the refresh that blocked it took 10 s). Fails when a
ping goes unanswered for a whole second, a drag or slide does nothing, the exit takes more than
a second (with slack for a loaded machine), or a bridge outlives the program.

    answers_while_waiting.py BUILD_DIR [OUT_DIR]      (screenshots of each case in OUT_DIR)
"""
import http.client
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from xsession import XSession, report, run, skip_without_tools  # noqa: E402

PING_EVERY = 0.05
FROZEN = 1.0     # seconds without an answer that count as a frozen window
EXIT_DEADLINE = 1.0
SLACK = 1.0      # what a loaded test machine may add before an exit counts as too slow
HANDLE = (340, 100)     # the thermometer, in logical window points
REFRESH_TAB = (661, 140)


def enter_private_network():
    """Runs this script again in namespaces of its own, unless it already is in them."""
    if os.environ.get("OBLAKIN_PRIVATE_NETWORK"):
        return
    skip_without_tools()
    for tool in ("unshare", "ip", "mount", "dbus-run-session"):
        if not shutil.which(tool):
            print("SKIP: not installed:", tool)
            sys.exit(77)
    try:
        import Xlib  # noqa: F401
    except ImportError:
        print("SKIP: python3-xlib is not installed")
        sys.exit(77)
    if subprocess.run(["unshare", "-rnm", "true"], capture_output=True).returncode != 0:
        print("SKIP: no network namespace can be made here")
        sys.exit(77)
    os.execvp("unshare", ["unshare", "-rnm", "env", "OBLAKIN_PRIVATE_NETWORK=1", "dbus-run-session", "--",
                          sys.executable] + sys.argv)


def silent_resolver(work):
    """A name server on 127.0.0.1:53 that takes every question and answers none; the namespace's
    resolver configuration points at it."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 53))
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.bind(("127.0.0.1", 53))
    tcp.listen(64)
    conf = os.path.join(work, "resolv.conf")
    with open(conf, "w") as f:
        f.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n")
    run("mount", "--bind", conf, "/etc/resolv.conf")

    def swallow():
        while True:
            sock.recvfrom(4096)
    threading.Thread(target=swallow, daemon=True).start()
    return sock, tcp


class Pinger(threading.Thread):
    """Sends _NET_WM_PING to the window every 50 ms and keeps the longest wait for an answer
    (an answer still missing counts from its ping until stop())."""

    def __init__(self, window_id):
        super().__init__(daemon=True)
        from Xlib import X, display
        self.X = X
        self.display = display.Display()
        self.root = self.display.screen().root
        self.window = self.display.create_resource_object("window", window_id)
        self.protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.ping = self.display.intern_atom("_NET_WM_PING")
        self.root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        self.sent = {}
        self.longest = 0.0
        self.when = None
        self.answered = 0
        self.phases = []  # (time, what the script did then)
        self.stopping = threading.Event()

    def run(self):
        from Xlib import protocol
        stamp = 0x5a000000
        next_ping = time.monotonic()
        while not self.stopping.is_set():
            now = time.monotonic()
            if now >= next_ping:
                stamp += 1
                event = protocol.event.ClientMessage(window=self.window, client_type=self.protocols,
                                                     data=(32, [self.ping, stamp, self.window.id, 0, 0]))
                self.window.send_event(event, event_mask=0)
                self.display.flush()
                self.sent[stamp] = now
                next_ping += PING_EVERY
            while self.display.pending_events():
                e = self.display.next_event()
                if e.type != self.X.ClientMessage or e.client_type != self.protocols:
                    continue
                fmt, values = e.data
                if values[0] == self.ping and values[1] in self.sent:
                    sent = self.sent.pop(values[1])
                    waited = time.monotonic() - sent
                    if waited > self.longest:
                        self.longest, self.when = waited, sent
                    self.answered += 1
            # Wake for the next ping or an answer, whichever comes first.
            select.select([self.display.fileno()], [], [], max(0.0, next_ping - time.monotonic()))

    def phase(self, what):
        self.phases.append((time.monotonic(), what))

    def stop(self):
        """The longest wait, the number of answers, and what the script was doing when the longest
        wait began."""
        self.stopping.set()
        self.join()
        now = time.monotonic()
        for sent in self.sent.values():
            if now - sent > self.longest:
                self.longest, self.when = now - sent, sent
        self.display.close()
        doing = [what for at, what in self.phases if self.when is not None and at <= self.when]
        return self.longest, self.answered, doing[-1] if doing else "-"


class SlowClients:
    """Another program's 64 requests to the bridge, each for a place it has not seen, so each waits
    for the slow forecast service; every one that ends is sent again until stop()."""

    def __init__(self, port, count=64):
        self.port = port
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self.client, args=(i,), daemon=True) for i in range(count)]
        for t in self.threads:
            t.start()

    def client(self, i):
        n = 0
        while not self.stopping.is_set():
            n += 1
            try:
                c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
                c.request("GET", "/weather/rss/local/%d.%02d,%d.%02d" % (30 + i // 10, n % 100, 10 + i % 10, i))
                c.getresponse().read()
                c.close()
            except OSError:
                time.sleep(0.1)

    def stop(self):
        self.stopping.set()


def geometry(window):
    values = dict(line.split("=") for line in run("xdotool", "getwindowgeometry", "--shell", window).split())
    return int(values["X"]), int(values["Y"])


def shape_width(window):
    """The width of the window's shape: the whole panel when it is out, the handle when it is in."""
    from Xlib import display
    from Xlib.ext import shape
    d = display.Display()
    try:
        rects = d.create_resource_object("window", int(window)).shape_get_rectangles(shape.SK.Bounding).rectangles
        return max((r.x + r.width for r in rects), default=0) - min((r.x for r in rects), default=0)
    finally:
        d.close()


def bridge_children(pid):
    """Process ids of the oblakin-bridge children of pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.find("(") + 1:stat.rfind(")")]
        fields = stat[stat.rfind(")") + 2:].split()
        if name == "oblakin-bridge" and int(fields[1]) == pid and fields[0] != "Z":
            found.append(int(entry))
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def one_case(x, name, settings, out, failures, during=None):
    p = x.start_program(settings)
    clients = None
    try:
        if not x.wait_for(p.shown):
            failures.append("%s: the program did not show" % name)
            return
        window = x.windows()[0]
        # The start's bridge on the built-in cities' port.
        if not x.wait_for(lambda: bridge_children(p.process.pid), 5):
            failures.append("%s: the program started no bridge" % name)
        bridges = bridge_children(p.process.pid)
        time.sleep(0.6)
        p.slide_out()
        if during:
            clients = during()
        pinger = Pinger(int(window))
        pinger.start()
        pinger.phase("the refresh tab's click")
        x.click(*p.at(*REFRESH_TAB))
        time.sleep(0.5)
        if out:
            x.screenshot(os.path.join(out, name.replace(" ", "-") + "-waiting.png"))

        # A drag on the handle moves the window.
        before = geometry(window)
        pinger.phase("the drag")
        hx, hy = p.at(*HANDLE)
        run("xdotool", "mousemove", str(hx), str(hy), "mousedown", "1")
        for step in range(1, 7):
            run("xdotool", "mousemove", str(hx + 10 * step), str(hy + 5 * step))
            time.sleep(0.03)
        time.sleep(0.2)
        run("xdotool", "mouseup", "1")
        time.sleep(0.3)
        dx, dy = geometry(window)[0] - before[0], geometry(window)[1] - before[1]
        print("%s: a drag of +60,+30 moved the window by %+d,%+d" % (name, dx, dy))
        # The window follows the pointer as the window manager reports where it went; a loaded
        # machine may leave the last step out.
        if dx < 30 or dy < 15:
            failures.append("%s: a drag of 60,30 moved the window by %d,%d" % (name, dx, dy))

        # A double-click on the handle slides the panel in.
        out_width = shape_width(window)
        pinger.phase("the slide")
        x.click(*p.at(*HANDLE), repeat=2)
        time.sleep(1.0)
        in_width = shape_width(window)
        print("%s: the shape is %d pixels wide with the panel out, %d once slid in" % (name, out_width, in_width))
        if not in_width < out_width / 2:
            failures.append("%s: the double-click did not slide the panel in (%d then %d pixels wide)" %
                            (name, out_width, in_width))
        if out:
            x.screenshot(os.path.join(out, name.replace(" ", "-") + ".png"))

        # "Изход" of the handle's menu, while the refresh still waits.
        pinger.phase("the menu")
        x.click(*p.at(*HANDLE), button=3)
        time.sleep(0.6)
        x.key("Down", "Down", "Down", "Down", "Down")
        time.sleep(0.2)
        longest, answered, doing = pinger.stop()
        asked = time.monotonic()
        x.key("Return")
        try:
            status = p.process.wait(EXIT_DEADLINE + SLACK)
            took = time.monotonic() - asked
        except subprocess.TimeoutExpired:
            status, took = None, None
        print("%s: longest wait for an answer to a ping %.1f ms (%d pings answered; at %s)" %
              (name, longest * 1000, answered, doing))
        if longest >= FROZEN:
            failures.append("%s: the window did not answer for %.1f s" % (name, longest))
        if took is None:
            failures.append("%s: still running %.1f s after \"Изход\"" % (name, EXIT_DEADLINE + SLACK))
        else:
            print("%s: ended %.2f s after \"Изход\", status %d" % (name, took, status))
            if status != 0:
                failures.append("%s: exit status %d" % (name, status))
        for bridge in bridges:
            if x.wait_for(lambda: not alive(bridge), 2):
                print("%s: its bridge %d is gone" % (name, bridge))
            else:
                failures.append("%s: its bridge %d outlived it" % (name, bridge))
                os.kill(bridge, 9)
    finally:
        if clients:
            clients.stop()
        p.end()


def main():
    enter_private_network()
    build = os.path.abspath(sys.argv[1])
    out = sys.argv[2] if len(sys.argv) > 2 else None
    if out:
        os.makedirs(out, exist_ok=True)
    run("ip", "link", "set", "lo", "up")
    # X servers' sockets of our own: a server in another network namespace may have the same
    # display number, and clients that connect through the file system would reach it.
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    run("mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix")
    work = tempfile.mkdtemp(prefix="oblakin-answers-")
    failures = []
    upstream = None
    try:
        resolver = silent_resolver(work)
        sys.path.insert(0, os.path.join(HERE, "..", "support"))
        from child_server import start
        # The forecast service behind the bridge answers after 30 s: the bridge waits its own
        # bound for each request.
        upstream, base, _ = start([sys.executable, os.path.join(HERE, "..", "bridge", "fake-upstream.py"),
                                   "--port", "0", "--mode", "slow", "--slow", "30"], stderr=subprocess.DEVNULL)
        os.environ["OBLAKIN_FORECAST_URL"] = base
        os.environ["OBLAKIN_GEOCODING_URL"] = base
        os.environ["PATH"] = os.path.join(build, "bin") + os.pathsep + os.environ["PATH"]
        with XSession(build) as x:
            one_case(x, "silent feed server", "10\r\n8\r\nне\r\nТишина\r\n%sfault/silent\r\n" % x.base, out, failures)
            one_case(x, "hanging name look-up", "10\r\n8\r\nне\r\nНикъде\r\nhttp://prognoza.example.com/feed\r\n",
                     out, failures)
            one_case(x, "bridge held by 64 slow requests", "10\r\n0\r\nне\r\n", out, failures,
                     during=lambda: SlowClients(8186))
        del resolver
    finally:
        if upstream:
            upstream.terminate()
            upstream.wait()
        shutil.rmtree(work, ignore_errors=True)
    report(failures)


if __name__ == "__main__":
    main()

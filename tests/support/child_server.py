"""A server run as a child process for a test: it listens on a free port of 127.0.0.1 and says so
in its first line on standard output, "listening on http://127.0.0.1:PORT/".

    proc, base, port = start([program, "--port", "0"])   # base: "http://127.0.0.1:PORT/"
    ...
    stop(proc)                                           # SIGTERM, its exit status
"""
import os
import re
import signal
import socket
import subprocess
import sys

LISTENING = re.compile(r"listening on (http://127\.0\.0\.1:(\d+)/)$")


def loopback_works():
    """Whether 127.0.0.1 takes a connection here (a build chroot may have its loopback down)."""
    try:
        with socket.socket() as server:
            server.bind(("127.0.0.1", 0))
            server.listen(1)
            with socket.create_connection(server.getsockname(), timeout=2):
                return True
    except OSError:
        return False


def skip_without_loopback():
    """Ends the test at once with status 77 (skipped) when no local server can run, and with it
    what the test has started so far (an X server, say), which would otherwise keep its output
    open and the test runner waiting."""
    if loopback_works():
        return
    print("skipped: 127.0.0.1 does not work on this host", file=sys.stderr, flush=True)
    for pid in _children():
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    os._exit(77)  # not SystemExit, which a test runner would count as an error


def _children():
    pids = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/children" % task) as f:
                pids += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return pids


def start(args, **kw):
    """(process, base address, port); a program that does not say it listens is ended, not left
    running. The program gets SIGTERM when this process dies first (setpriv --pdeathsig), and
    runs in a process group of its own."""
    skip_without_loopback()
    proc = subprocess.Popen(["setpriv", "--pdeathsig", "TERM", "--"] + list(args), stdout=subprocess.PIPE,
                            text=True, process_group=0, **kw)
    line = proc.stdout.readline()
    m = LISTENING.match(line.rstrip("\n"))
    if not m:
        _signal_group(proc, signal.SIGKILL)
        proc.wait()
        proc.stdout.close()
        raise RuntimeError("%s did not start: %r" % (args[0], line))
    return proc, m.group(1), int(m.group(2))


def stop(proc, timeout=10):
    """Ends a started server and what it started with SIGTERM; its exit status."""
    _signal_group(proc, signal.SIGTERM)
    try:
        return proc.wait(timeout)
    finally:
        proc.stdout.close()


def _signal_group(proc, sig):
    try:
        os.killpg(proc.pid, sig)
    except ProcessLookupError:
        pass

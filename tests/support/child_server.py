"""A server run as a child process for a test: it listens on a free port of 127.0.0.1 and says so
in its first line on standard output, "listening on http://127.0.0.1:PORT/".

    proc, base, port = start([program, "--port", "0"])   # base: "http://127.0.0.1:PORT/"
    ...
    stop(proc)                                           # SIGTERM, its exit status
"""
import re
import subprocess

LISTENING = re.compile(r"listening on (http://127\.0\.0\.1:(\d+)/)$")


def start(args, **kw):
    """(process, base address, port); a program that does not say it listens is ended, not left running."""
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True, **kw)
    line = proc.stdout.readline()
    m = LISTENING.match(line.rstrip("\n"))
    if not m:
        proc.kill()
        proc.wait()
        proc.stdout.close()
        raise RuntimeError("%s did not start: %r" % (args[0], line))
    return proc, m.group(1), int(m.group(2))


def stop(proc, timeout=10):
    """Ends a started server with SIGTERM; its exit status."""
    proc.terminate()
    try:
        return proc.wait(timeout)
    finally:
        proc.stdout.close()

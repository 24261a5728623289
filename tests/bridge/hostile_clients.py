#!/usr/bin/env python3
"""oblakin-bridge, the real executable, under hostile clients: slow clients, header floods, too
many connections from one address, pipelined requests, forged Host headers, a hostile place
search, a second bridge on the same port, SIGTERM whatever the clients do.

    hostile_clients.py BRIDGE
"""
import http.server
import json
import os
import re
import resource
import selectors
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from child_server import start, stop  # noqa: E402
from end_to_end import get  # noqa: E402

BRIDGE = None
HEAD_LIMIT = 16 * 1024
PER_ADDRESS = 1024
HEAD_DEADLINE = 5


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def sanitized(pid):
    """Whether the process runs under AddressSanitizer, whose quarantine keeps freed memory."""
    with open("/proc/%d/maps" % pid) as f:
        return "libasan" in f.read()


def raise_file_limit(wanted):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < wanted:
        return False
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, wanted), hard))
    return True


def read_answers(sock, count):
    """The first count answers on sock as (status, headers, body), however they arrive."""
    data, answers = b"", []
    while len(answers) < count:
        end = data.find(b"\r\n\r\n")
        if end >= 0:
            head = data[:end].decode("latin-1")
            length = int(re.search(r"(?im)^content-length:\s*(\d+)", head).group(1))
            if len(data) >= end + 4 + length:
                status = int(head.split()[1])
                answers.append((status, head, data[end + 4:end + 4 + length]))
                data = data[end + 4 + length:]
                continue
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    return answers


def ask(port, request, timeout=10, source="127.0.0.1"):
    """The first answer to a raw request, or None when the connection ends without one."""
    with socket.socket() as s:
        s.settimeout(timeout)
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        s.sendall(request)
        answers = read_answers(s, 1)
    return answers[0] if answers else None


def closed_by_peer_among(socks, timeout, settle=0.3):
    """The sockets of socks whose other side ends the connection within timeout seconds; once one
    has ended, the others have settle seconds more to show."""
    ended = set()
    with selectors.DefaultSelector() as selector:
        for s in socks:
            selector.register(s, selectors.EVENT_READ)
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            for key, _ in selector.select(left):
                selector.unregister(key.fileobj)
                try:
                    if key.fileobj.recv(4096, socket.MSG_DONTWAIT) == b"":
                        ended.add(key.fileobj)
                except ConnectionResetError:
                    ended.add(key.fileobj)
                except BlockingIOError:
                    pass
                if ended:
                    deadline = min(deadline, time.monotonic() + settle)
    return ended


class SlowClients:
    """n connections that send the start of a request, then one more header line every second:
    never idle, never done."""

    def __init__(self, port, n):
        self.socks = []
        for _ in range(n):
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            s.sendall(b"GET /weather/rss/local/BUXX0008 HTTP/1.1\r\n")
            s.setblocking(False)
            self.socks.append(s)
        self.started = time.monotonic()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.trickle)
        self.thread.start()

    def trickle(self):
        while not self.stop.wait(1):
            for s in self.socks:
                try:
                    s.send(b"X-Slow: 1\r\n")
                except OSError:
                    pass

    def ended(self):
        """How many of them the bridge has closed."""
        closed = 0
        for s in self.socks:
            try:
                if s.recv(4096) == b"":
                    closed += 1
            except BlockingIOError:
                pass
            except OSError:
                closed += 1
        return closed

    def close(self):
        self.stop.set()
        self.thread.join()
        for s in self.socks:
            s.close()


class HostileSearch(http.server.BaseHTTPRequestHandler):
    """A place search that answers every name with a 900 kB one full of characters XML forbids."""
    NAME = "Вр\ufffeа\uffff\x01ца" + "Я" * 450000

    def do_GET(self):
        body = json.dumps({"results": [{"name": self.NAME, "latitude": 43.21, "longitude": 23.55,
                                        "country_code": "BG"}]}, ensure_ascii=False).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Bridge(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not raise_file_limit(4096):
            raise unittest.SkipTest("needs 4096 open files")
        cls.upstream, cls.up, _ = start([sys.executable, os.path.join(HERE, "fake-upstream.py")])
        cls.search = http.server.ThreadingHTTPServer(("127.0.0.1", 0), HostileSearch)
        threading.Thread(target=cls.search.serve_forever, daemon=True).start()
        search = "http://127.0.0.1:%d" % cls.search.server_address[1]
        cls.bridge, cls.base, cls.port = start([BRIDGE, "--port", "0", "--upstream", cls.up, "--geocoding", search],
                                               stderr=subprocess.DEVNULL)
        get(cls.base + "weather/rss/local/BUXX0008")  # in the cache from now on

    @classmethod
    def tearDownClass(cls):
        code = stop(cls.bridge)
        stop(cls.upstream)
        cls.search.shutdown()
        cls.search.server_close()
        assert code == 0, "the bridge ended with status %d" % code

    def feed_request(self, timeout):
        return ask(self.port, b"GET /weather/rss/local/BUXX0008 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              b"Connection: close\r\n\r\n", timeout=timeout)

    def test_slow_clients_hold_no_worker_and_are_closed_at_the_head_deadline(self):
        baseline = rss_kb(self.bridge.pid)
        for n in (16, 500, 1000):
            with self.subTest(slow_clients=n):
                clients = SlowClients(self.port, n)
                try:
                    # Answered while they are all connected, long before any of them is closed.
                    answer = self.feed_request(timeout=HEAD_DEADLINE - 1)
                    self.assertEqual(answer[0], 200)
                    self.assertEqual(clients.ended(), 0)
                    # Each sends a line a second, so no idle time-out ends them: the deadline for
                    # the whole head does.
                    while clients.ended() < n and time.monotonic() - clients.started < HEAD_DEADLINE + 4:
                        time.sleep(0.2)
                    self.assertEqual(clients.ended(), n)
                    self.assertGreater(time.monotonic() - clients.started, HEAD_DEADLINE - 1)
                finally:
                    clients.close()
        self.assertIsNone(self.bridge.poll(), "the bridge ended")
        grown = rss_kb(self.bridge.pid) - baseline
        if not sanitized(self.bridge.pid):
            self.assertLess(grown, 20 * 1024, "memory grew by %d kB" % grown)

    def test_a_head_above_16_kib_is_431_and_the_memory_of_a_flood_is_given_back(self):
        def head_of(size):
            start_ = b"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nX-Pad: "
            return start_ + b"p" * (size - len(start_) - 4) + b"\r\n\r\n"
        for size, status in [(HEAD_LIMIT, 404), (HEAD_LIMIT + 1, 431), (30000, 431)]:
            with self.subTest(head=size):
                self.assertEqual(len(head_of(size)), size)
                self.assertEqual(ask(self.port, head_of(size))[0], status)

        baseline = rss_kb(self.bridge.pid)
        statuses = []

        def flood():
            with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
                lines = b"X-Flood: 1\r\n" * 8192
                try:
                    s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                    for _ in range(50 * 2 ** 20 // len(lines)):
                        s.sendall(lines)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # refused long before the end
                try:
                    statuses.append(int(s.recv(64).split()[1]))
                except (OSError, IndexError):
                    statuses.append(None)
        threads = [threading.Thread(target=flood) for _ in range(16)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(statuses.count(431), 16, statuses)
        grown = rss_kb(self.bridge.pid) - baseline
        if not sanitized(self.bridge.pid):
            self.assertLess(grown, 10 * 1024, "memory grew by %d kB" % grown)
        self.assertEqual(self.feed_request(timeout=10)[0], 200)

    def test_connections_beyond_the_cap_of_one_address_are_closed_at_once(self):
        held = []
        try:
            for _ in range(PER_ADDRESS + 1):
                s = socket.socket()
                s.bind(("127.0.0.2", 0))
                s.connect(("127.0.0.1", self.port))
                held.append(s)
            # One of them is closed before it sends anything, not at the head deadline: the one the
            # server took last, which need not be the last connected, as its event threads take
            # connections side by side.
            closed = closed_by_peer_among(held, HEAD_DEADLINE - 2)
            self.assertEqual(len(closed), 1)
            # Another address is still served; the held ones are not closed by it.
            self.assertEqual(self.feed_request(timeout=10)[0], 200)
            self.assertEqual(closed_by_peer_among(held, 0.2), closed)
        finally:
            for s in held:
                s.close()
        time.sleep(0.5)
        answer = ask(self.port, b"GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", source="127.0.0.2")
        self.assertEqual(answer[0], 404)

    def test_pipelined_requests_are_answered_in_order_at_once(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=HEAD_DEADLINE - 2) as s:
            s.sendall(b"GET /icons/sunny.gif HTTP/1.1\r\nHost: x\r\n\r\n"
                      b"GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n"
                      b"GET /weather/rss/local/BUXX0008 HTTP/1.1\r\nHost: x\r\n\r\n")
            answers = read_answers(s, 3)
        self.assertEqual([a[0] for a in answers], [200, 404, 200])
        self.assertEqual(answers[0][2][:6], b"GIF89a")
        self.assertIn(b"Weather for", answers[2][2])

    def test_feeds_name_the_bridges_own_address_whatever_the_host_header(self):
        own = "http://127.0.0.1:%d/icons/" % self.port
        for host in [b"evil.example:80", b":::", b"169.254.169.254", b"[::1]:8186", b"localhost:8186", b""]:
            with self.subTest(host=host):
                status, _, body = ask(self.port, b"GET /weather/rss/local/BUXX0008 HTTP/1.1\r\nHost: " + host +
                                      b"\r\nConnection: close\r\n\r\n")
                self.assertEqual(status, 200)
                channel = ElementTree.fromstring(body).find("channel")
                self.assertTrue(channel.find("image/url").text.startswith(own))
                current = channel.findall("item")[0].find("description").text
                self.assertIn('<img src="' + own, current)
        status, _, body = ask(self.port, b"GET /weather/rss/local/BUXX0008 HTTP/1.0\r\n\r\n")
        self.assertIn(own.encode(), body)

    def test_names_from_a_hostile_place_search_are_cut_and_made_xml(self):
        status, _, body = ask(self.port, b"GET /weather/rss/local/Anywhere HTTP/1.1\r\nHost: x\r\n"
                                         b"Connection: close\r\n\r\n", timeout=20)
        self.assertEqual(status, 200)
        self.assertLess(len(body), 16 * 1024)
        title = ElementTree.fromstring(body).find("channel/title").text  # an XML parser takes it
        self.assertTrue(title.startswith("Weather for Враца" + "Я" * 10), title[:40])
        self.assertLessEqual(len(title[len("Weather for "):].encode()), 200)

    def test_only_get_and_head_are_served_and_a_get_has_no_body(self):
        cases = [
            (b"HEAD /icons/sunny.gif HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200),
            (b"POST /weather/rss/local/BUXX0008 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405),
            (b"BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n", 405),
            (b"GET /icons/sunny.gif HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 400),
        ]
        for request, status in cases:
            with self.subTest(request=request[:20]):
                with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
                    s.sendall(request)
                    data = b""
                    while True:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                self.assertEqual(int(data.split()[1]), status)
                if request.startswith(b"HEAD"):
                    self.assertTrue(data.endswith(b"\r\n\r\n"), data)  # the head only
                    self.assertIn(b"Content-Length: 270", data)
                if status == 405:
                    self.assertIn(b"Allow: GET, HEAD", data)


class Process(unittest.TestCase):
    def test_a_second_bridge_on_a_port_in_use_exits_at_once(self):
        first, base, port = start([BRIDGE, "--port", "0", "--upstream", "http://127.0.0.1:9"],
                                  stderr=subprocess.DEVNULL)
        try:
            started = time.monotonic()
            second = subprocess.run([BRIDGE, "--port", str(port)], capture_output=True, text=True, timeout=10)
            self.assertLess(time.monotonic() - started, 2)
            self.assertEqual(second.returncode, 1)
            self.assertEqual(second.stdout, "")
            self.assertIn("127.0.0.1:%d is already in use" % port, second.stderr)
            self.assertEqual(get(base + "icons/sunny.gif")[0], 200)  # the first still serves
        finally:
            stop(first)

    def test_sigterm_ends_the_bridge_within_two_seconds_whatever_the_clients_do(self):
        if not raise_file_limit(4096):
            self.skipTest("needs 4096 open files")
        # An API that takes connections and never answers: requests wait in the workers.
        with socket.socket() as silent:
            silent.bind(("127.0.0.1", 0))
            silent.listen(64)
            api = "http://127.0.0.1:%d" % silent.getsockname()[1]
            bridge, _, port = start([BRIDGE, "--port", "0", "--upstream", api, "--geocoding", api, "--timeout", "20"],
                                    stderr=subprocess.DEVNULL)
            slow = SlowClients(port, 1000)
            waiting = []
            try:
                for i in range(24):  # more than the workers
                    s = socket.create_connection(("127.0.0.1", port), timeout=10)
                    s.sendall(b"GET /weather/rss/local/%d.5,1.5 HTTP/1.1\r\nHost: x\r\n\r\n" % i)
                    waiting.append(s)
                time.sleep(1)
                started = time.monotonic()
                bridge.send_signal(signal.SIGTERM)
                code = bridge.wait(10)
                self.assertLess(time.monotonic() - started, 2)
                self.assertEqual(code, 0)
                # Each request in hand was answered, or its connection closed; none left hanging.
                for s in waiting:
                    try:
                        answers = read_answers(s, 1)
                    except ConnectionResetError:
                        answers = []
                    if answers:
                        self.assertIn(answers[0][0], (502, 503))
            finally:
                slow.close()
                for s in waiting:
                    s.close()
                if bridge.poll() is None:
                    bridge.kill()
                    bridge.wait()
                bridge.stdout.close()


if __name__ == "__main__":
    BRIDGE = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)

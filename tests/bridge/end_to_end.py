#!/usr/bin/env python3
"""oblakin-bridge end to end: the stand-in forecast API -> the bridge -> oblakin-feed, the way the
widget reads a feed; the real service's awkward answers; faults of the API and old forecasts
standing in; hostile requests (hostile clients: hostile_clients.py).

    end_to_end.py BRIDGE OBLAKIN_FEED
"""
import json
import os
import re
import socket
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from child_server import start, stop  # noqa: E402

BRIDGE = FEED = None
os.environ["no_proxy"] = os.environ["NO_PROXY"] = "127.0.0.1,localhost"


def get(url, timeout=30, headers=False):
    """(status, body bytes[, headers]) of a GET, without a proxy."""
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        with opener.open(url, timeout=timeout) as r:
            answer = r.status, r.read(), r.headers
    except urllib.error.HTTPError as e:
        answer = e.code, e.read(), e.headers
    return answer if headers else answer[:2]


def latin_except_c(text):
    return re.sub(r"[^A-Za-z]|C", "", text)


class Servers(unittest.TestCase):
    BRIDGE_ARGS = []

    @classmethod
    def setUpClass(cls):
        cls.upstream, cls.up, _ = start([sys.executable, os.path.join(HERE, "fake-upstream.py"), "--slow", "6"])
        cls.stderr = open(os.devnull, "w") if not os.environ.get("BRIDGE_LOG") else None
        try:
            cls.bridge, cls.base, cls.port = start(
                [BRIDGE, "--port", "0", "--upstream", cls.up, "--geocoding", cls.up, "--timeout", "3"] + cls.BRIDGE_ARGS,
                stderr=cls.stderr)
        except Exception:
            # No tearDownClass follows a failed setUpClass: the stand-in would outlive the test.
            stop(cls.upstream)
            raise

    @classmethod
    def tearDownClass(cls):
        codes = [stop(p) for p in (cls.bridge, cls.upstream)]
        if cls.stderr:
            cls.stderr.close()
        # A clean stop; under the sanitizers also no leak or error report.
        assert codes[0] == 0, "the bridge ended with status %d" % codes[0]

    def mode(self, m):
        self.assertEqual(get(self.up + "control/mode/" + m)[0], 200)

    def feed(self, path):
        out = subprocess.run([FEED, self.base + path], capture_output=True, text=True, timeout=60)
        return json.loads(out.stdout)

    def calls(self):
        return int(get(self.up + "control/calls")[1])

    def check_bulgarian(self, got):
        self.assertNotIn("error", got)
        self.assertEqual(latin_except_c(got["condition"]), "", got)
        self.assertEqual(len(got["lines"]), 3)
        for line in got["lines"]:
            self.assertEqual(latin_except_c(line), "", got)
        self.assertRegex(got["icon"], r"^http://127\.0\.0\.1:%d/icons/\w+\.gif$" % self.port)

    def check_forecast(self, got, celsius, condition, lines):
        """The widget's view of a feed: Celsius now, the condition, the lines (LF CR as "|")."""
        self.check_bulgarian(got)
        self.assertEqual(got["celsius"], celsius)
        self.assertEqual(got["condition"], condition)
        for want, line in zip(lines or [None] * 3, got["lines"]):
            if want:
                self.assertEqual(line.replace("\n\r", "|"), want)


class EndToEnd(Servers):
    # code: Celsius now, the condition, the three lines as the widget shows them (LF CR as "|")
    BUILT_IN = {
        "BUXX0008": (5, "Облачно", ["Днес: Облачно|Най-висока температура 7°C",
                                    "Утре: Дъжд|Най-висока температура 9°C",
                                    "Петък: Сняг|Най-висока температура 2°C"]),
        "BUXX0005": (2, "Слънчево", ["Днес: Слънчево|Най-висока температура 4°C",
                                     "Утре: Предимно Слънчево|Най-висока температура 6°C",
                                     "Петък: Частично Облачно|Най-висока температура 7°C"]),
        "BUXX0007": (10, "Частично Облачно", None),
        "BUXX0004": (4, "Мъгла", ["Тази вечер: Мъгла|Най-ниска температура 0°C", None, None]),
        "BUXX0001": (16, "Валеж от Дъжд", None),
        "BUXX0006": (-2, "Сняг", None),
        "BUXX0003": (8, "Дъжд", [None, None, "Петък: Буря с Градушка|Най-висока температура 11°C"]),
        "BUXX0011": (-20, "Сняг", ["Тази вечер: Сняг|Най-ниска температура -15°C", None, None]),
    }

    def test_the_eight_built_in_cities(self):
        for code, (celsius, condition, lines) in self.BUILT_IN.items():
            with self.subTest(code=code):
                got = self.feed("weather/rss/local/%s?cm_ven=LWO&cm_cat=rss&par=LWO_rss" % code)
                self.check_forecast(got, celsius, condition, lines)
                status, icon = get(got["icon"])
                self.assertEqual(status, 200)
                self.assertEqual(icon[:6], b"GIF89a")

    def test_coordinates_and_place_names(self):
        # Велико Търново: by coordinates, by name typed plainly (the widget encodes it), in UTF-8
        # and in Windows-1251.
        for path in ["43.08,25.63", "Велико Търново",
                     "%D0%92%D0%B5%D0%BB%D0%B8%D0%BA%D0%BE%20%D0%A2%D1%8A%D1%80%D0%BD%D0%BE%D0%B2%D0%BE",
                     "%C2%E5%EB%E8%EA%EE%20%D2%FA%F0%ED%EE%E2%EE"]:
            with self.subTest(path=path):
                got = self.feed("weather/rss/local/" + path)
                self.check_bulgarian(got)
                self.assertEqual(got["celsius"], 1)
                self.assertEqual(got["condition"], "Облачно")
                self.assertEqual(got["lines"][1], "Утре: Замръзващ Ръмеж\n\rНай-висока температура 4°C")
        # The Bulgarian match of a name wins over the first one.
        status, body = get(self.base + "weather/rss/local/%D0%9B%D0%B5%D0%B2%D1%81%D0%BA%D0%B8")
        self.assertEqual(status, 200)
        self.assertIn("Weather for Левски", body.decode())
        self.assertEqual(get(self.base + "weather/rss/local/Nowhere")[0], 404)

    def test_negative_forecast_temperatures_are_written_with_an_ascii_minus(self):
        status, body = get(self.base + "weather/rss/local/60.00,25.00")
        self.assertEqual(status, 200)
        self.assertIn("Tonight: Snow/Low -6&amp;deg;F-&lt;br&gt;", body.decode())

    def test_negative_forecast_lines_in_the_widget(self):
        got = self.feed("weather/rss/local/60.00,25.00")
        self.check_bulgarian(got)
        self.assertEqual(got["lines"][0], "Тази вечер: Сняг\n\rНай-ниска температура -21°C")

    def test_api_faults_give_502_at_once(self):
        # Well under the bridge's 3 s limit, but for the slow mode, which ends at that limit.
        limits = {"down": 2, "garbage": 2, "empty": 2, "error": 2, "huge": 2, "slow": 3 + 2}
        try:
            for i, (m, limit) in enumerate(limits.items()):
                with self.subTest(mode=m):
                    self.mode(m)
                    started = time.monotonic()
                    status, body = get(self.base + "weather/rss/local/%d.5,%d.5" % (i + 1, i + 1))
                    elapsed = time.monotonic() - started
                    self.assertEqual(status, 502)
                    self.assertLess(len(body), 300)
                    self.assertLess(elapsed, limit)
                    # A name looked up while the API fails: 502 too, not "no such place" (which is
                    # kept for an hour, hence a name of its own each time).
                    self.assertEqual(get(self.base + "weather/rss/local/Paris%d" % i)[0], 502 if m != "empty" else 404)
                    got = self.feed("weather/rss/local/%d.5,%d.5" % (i + 1, i + 1))
                    self.assertIn("error", got)
        finally:
            self.mode("ok")
        self.assertEqual(get(self.base + "weather/rss/local/1.5,1.5")[0], 200)

    # The real service's awkward answers, each a place of the stand-in: path, then as BUILT_IN.
    AWKWARD = {
        # Today's 33.5 C is 92.3 F, which written as 92 would show 33; halves go away from zero.
        "25.00,55.00": (34, "Слънчево", ["Днес: Слънчево|Най-висока температура 34°C",
                                         "Утре: Предимно Слънчево|Най-висока температура 32°C",
                                         "Петък: Частично Облачно|Най-висока температура -1°C"]),
        # Codes and is_day null: the unknown condition; nulls outside the three days do not matter.
        "50.00,14.00": (12, "Няма информация", ["Днес: Облачно|Най-висока температура 15°C",
                                                "Утре: Няма информация|Най-висока температура 14°C",
                                                "Петък: Слънчево|Най-висока температура 15°C"]),
        # India just after midnight: the service's first day is the day before yesterday.
        "28.61,77.21": (14, "Мъгла", ["Днес: Мъгла|Най-висока температура 25°C",
                                      "Утре: Слънчево|Най-висока температура 26°C",
                                      "Събота: Предимно Слънчево|Най-висока температура 26°C"]),
        # Newfoundland just before midnight: the service's first day is today.
        "47.56,-52.71": (-3, "Сняг", ["Тази вечер: Сняг|Най-ниска температура -7°C",
                                      "Утре: Сняг|Най-висока температура 0°C",
                                      "Петък: Облачно|Най-висока температура 3°C"]),
        # A thunderstorm now; ice and a thunderstorm with hail to come: Bulgarian, as written.
        "44.00,26.00": (25, "Гръмотевична Буря", ["Тази вечер: Гръмотевична Буря|Най-ниска температура -1°C", None,
                                                  None]),
        "45.00,27.00": (-1, "Замръзващ Ръмеж", ["Днес: Замръзващ Дъжд|Най-висока температура 1°C",
                                                "Утре: Замръзващ Дъжд|Най-висока температура 1°C",
                                                "Петък: Буря с Градушка|Най-висока температура 18°C"]),
        # No high for the third day: that line says so, the rest as ever.
        "52.00,16.00": (3, "Облачно", ["Днес: Облачно|Най-висока температура 5°C",
                                       "Утре: Дъжд|Най-висока температура 6°C",
                                       "Петък: Няма данни"]),
        # Found by name, at longitude 0, which the search leaves out.
        "Гринуич": (8, "Дъжд", ["Днес: Дъжд|Най-висока температура 9°C",
                                "Утре: Облачно|Най-висока температура 9°C",
                                "Петък: Слънчево|Най-висока температура 11°C"]),
    }

    def test_the_real_services_awkward_answers(self):
        for path, (celsius, condition, lines) in self.AWKWARD.items():
            with self.subTest(path=path):
                self.check_forecast(self.feed("weather/rss/local/" + path), celsius, condition, lines)
        status, body = get(self.base + "weather/rss/local/%D0%93%D1%80%D0%B8%D0%BD%D1%83%D0%B8%D1%87")
        self.assertEqual(status, 200)
        self.assertIn("Weather for Гринуич", body.decode())
        # No current temperature and no older forecast: a 502 that says what is missing.
        status, body = get(self.base + "weather/rss/local/51.00,15.00")
        self.assertEqual((status, body), (502, b"No forecast: the forecast service gave no current temperature\n"))

    def test_the_stand_in_is_as_strict_as_the_service(self):
        ok = "v1/forecast?latitude=1&longitude=2&current=temperature_2m"
        for path, status in [
                (ok, 200),
                ("v1/forecast?latitude=1&longitude=2&current=temprature_2m", 400),
                ("v1/forecast?latitude=1&longitude=2&daily=weather_code", 400),
                ("v1/forecast?latitude=1&longitude=2&daily=weather_code&timezone=auto", 200),
                ("v1/forecast?latitude=1&longitude=2&current=temperature_2m&temperature_unit=kelvin", 400),
                ("v1/forecast?latitude=91&longitude=2&current=temperature_2m", 400),
                ("v1/search?name=Paris&count=0", 400),
                ("v1/search?name=Paris&count=101", 400),
                ("v1/search?name=Paris&count=100", 200)]:
            with self.subTest(path=path):
                got, body = get(self.up + path)
                self.assertEqual(got, status)
                if status == 400:
                    self.assertEqual(json.loads(body)["error"], True)
                    self.assertTrue(json.loads(body)["reason"])
        celsius = json.loads(get(self.up + ok)[1])["current"]["temperature_2m"]
        fahrenheit = json.loads(get(self.up + ok + "&temperature_unit=fahrenheit")[1])["current"]["temperature_2m"]
        self.assertAlmostEqual(fahrenheit, celsius * 9 / 5 + 32, places=1)
        self.assertNotIn("results", json.loads(get(self.up + "v1/search?name=Nowhere")[1]))

    def test_a_429_holds_every_call_for_its_retry_after(self):
        before = self.calls()
        try:
            get(self.up + "control/retry-after/1")
            self.mode("429")
            status, body = get(self.base + "weather/rss/local/7.77,7.77")
            self.assertEqual(status, 503)
            self.assertIn(b"budget is spent (the forecast service asked for a pause) until ", body)
            self.mode("ok")
            # No call at all until the Retry-After is over, whatever the place.
            for place in ["7.77,7.77", "7.78,7.78", "Paris"]:
                self.assertEqual(get(self.base + "weather/rss/local/" + place)[0], 503)
            self.assertEqual(self.calls(), before + 1)
            time.sleep(1.2)
            self.assertEqual(get(self.base + "weather/rss/local/7.77,7.77")[0], 200)
            self.assertEqual(self.calls(), before + 2)
        finally:
            self.mode("ok")
            get(self.up + "control/retry-after/60")

    def test_upstream_from_the_environment(self):
        # The variables point a bridge at the stand-in; an option given beside them wins.
        env = dict(os.environ, OBLAKIN_FORECAST_URL=self.up, OBLAKIN_GEOCODING_URL=self.up)
        for args, status in [([], 200), (["--upstream", "http://127.0.0.1:9"], 502)]:
            with self.subTest(args=args):
                proc, base, _ = start([BRIDGE, "--port", "0"] + args, env=env, stderr=subprocess.DEVNULL)
                try:
                    self.assertEqual(get(base + "weather/rss/local/Vratsa")[0], status)
                finally:
                    self.assertEqual(stop(proc), 0)

    def test_cache_one_call_per_place(self):
        before = int(get(self.up + "control/calls")[1])
        for _ in range(20):
            self.assertEqual(get(self.base + "weather/rss/local/12.34,56.78")[0], 200)
        self.assertEqual(int(get(self.up + "control/calls")[1]) - before, 1)


class OldForecasts(Servers):
    """A bridge whose forecasts are fresh for a second."""
    BRIDGE_ARGS = ["--max-age", "1"]

    def test_an_old_forecast_stands_in_when_the_service_hangs_or_stops(self):
        fresh = self.feed("weather/rss/local/BUXX0008")
        self.check_forecast(fresh, *EndToEnd.BUILT_IN["BUXX0008"])
        time.sleep(1.1)

        # Hanging: the old forecast once the service has had its 2 s.
        self.mode("slow")
        started = time.monotonic()
        status, body, headers = get(self.base + "weather/rss/local/BUXX0008", headers=True)
        self.assertLess(time.monotonic() - started, 2 + 1)
        self.assertEqual(status, 200)
        self.assertIn(b"<description>Old forecast, observed 2026-12-16 14:00 local time", body)
        self.assertIn("Response is Stale", headers.get("Warning", ""))

        # Stopped: the old forecast at once; a place never asked for, a 502 at once.
        stop(self.upstream)
        started = time.monotonic()
        status, body = get(self.base + "weather/rss/local/BUXX0008")
        self.assertLess(time.monotonic() - started, 0.5)
        self.assertEqual(status, 200)
        self.assertIn(b"Old forecast", body)
        self.assertEqual(self.feed("weather/rss/local/BUXX0008"), fresh)
        started = time.monotonic()
        self.assertEqual(get(self.base + "weather/rss/local/BUXX0005")[0], 502)
        self.assertLess(time.monotonic() - started, 3)


class BadInput(Servers):
    def raw(self, request, timeout=10):
        """The status of a raw request, or None when the bridge closed the connection unanswered."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(request)
            data = b""
            try:
                while b"\r\n" not in data:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except (ConnectionResetError, socket.timeout):
                pass
        m = re.match(rb"HTTP/1\.[01] (\d{3})", data)
        return int(m.group(1)) if m else None

    def test_hostile_addresses_are_answered_or_refused(self):
        cases = [
            b"/weather/rss/local/../../../etc/passwd",
            b"/weather/rss/local/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd",
            b"/icons/../bridge.gif",
            b"/weather/rss/local/So%00fia",
            b"/weather/rss/local/So\x00fia",
            b"/weather/rss/local/" + b"a" * 10000,
            b"/weather/rss/local/" + b"%D0%B0" * 2000,
            b"/weather/rss/local/" + b"a" * 100000,
            b"/weather/rss/local/\xff\xfe\xfd",
            b"/weather/rss/local/%FF%FE%FD%80",
            b"/weather/rss/local/\xc2\xe5\xeb\xe8\xea\xee",
            b"/weather/rss/local/%E0%80%AF",
            b"/nothing",
            b"*",
        ]
        for path in cases:
            with self.subTest(path=path[:40]):
                status = self.raw(b"GET " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                self.assertTrue(status is None or 200 <= status < 600, status)
                self.assertNotEqual(status, 500)
        self.assertEqual(self.raw(b"GET /weather/rss/local/../../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n"), 404)
        self.assertIn(self.raw(b"GET /weather/rss/local/" + b"a" * 10000 + b" HTTP/1.1\r\nHost: x\r\n\r\n"), (404, 414))
        self.assertEqual(self.raw(b"GET /weather/rss/local/" + b"a" * 5000 + b" HTTP/1.1\r\nHost: x\r\n\r\n"), 404)
        for junk in [b"\x00\x01\x02\r\n\r\n", b"GET\r\n\r\n", b"BREW /pot HTTP/1.1\r\n\r\n",
                     b"GET / HTTP/1.1\r\n" + b"X: " + b"y" * 100000 + b"\r\n\r\n"]:
            self.raw(junk)
        self.assertIsNone(self.bridge.poll(), "the bridge ended")
        self.assertEqual(get(self.base + "weather/rss/local/BUXX0005")[0], 200)


class CommandLine(unittest.TestCase):
    def test_help_version_errors_and_a_taken_port(self):
        for arg in ["--help", "--version"]:
            out = subprocess.run([BRIDGE, arg], capture_output=True, text=True, timeout=10)
            self.assertEqual(out.returncode, 0)
            self.assertTrue(out.stdout.startswith("Usage:" if arg == "--help" else "oblakin-bridge "))
            self.assertEqual(out.stderr, "")
        out = subprocess.run([BRIDGE, "--port", "x"], capture_output=True, text=True, timeout=10)
        self.assertNotEqual(out.returncode, 0)
        self.assertEqual(out.stdout, "")
        self.assertIn("invalid port", out.stderr)

        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            out = subprocess.run([BRIDGE, "--port", str(port)], capture_output=True, text=True, timeout=10)
            self.assertEqual(out.returncode, 1)
            self.assertIn("127.0.0.1:%d is already in use" % port, out.stderr)

    def test_stops_cleanly_on_sigterm_and_logs_one_line_per_request(self):
        proc, base, _ = start([BRIDGE, "--port", "0", "--upstream", "http://127.0.0.1:9", "--geocoding",
                               "http://127.0.0.1:9"], stderr=subprocess.PIPE)
        try:
            self.assertEqual(get(base + "weather/rss/local/BUXX0008")[0], 502)  # nothing listens on port 9
            self.assertEqual(get(base + "nothing\x7f".replace("\x7f", "%7F"))[0], 404)
        finally:
            self.assertEqual(stop(proc), 0)
        log = proc.stderr.read()
        proc.stderr.close()
        # A line is written once the answer has gone out, so two requests may log in either order.
        requests = sorted(l for l in log.splitlines() if l.startswith("GET "))
        self.assertEqual(len(requests), 2, log)
        self.assertRegex(requests[0], r'^GET "/nothing%7F" 404 ')
        self.assertRegex(requests[1], r'^GET "/weather/rss/local/BUXX0008" 502 \d+B .+')


if __name__ == "__main__":
    BRIDGE, FEED = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)

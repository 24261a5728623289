#!/usr/bin/env python3
"""A local weather feed server for Oblakin's tests and demo (no internet needed).

Listens on 127.0.0.1 (port from --port, 0 = any free port) and prints one line
"listening on http://127.0.0.1:PORT/" once it accepts connections.

Feeds (RSS in the shape the widget reads):
  /weather/rss/local/CODE?...   the eight built-in location codes (BUXX0008 = 50 F, ...)
  /feed/F                       a feed whose current temperature is F (may be negative)
  /odd/KIND                     feeds of an unexpected shape: few-children, no-description,
                                no-quote, no-comma, no-digits, few-hyphens, not-xml,
                                bad-degree (a degree sign without a number)
  /minus-feed                   forecast lines with temperatures below 0 F ("Low -5&deg;F")
  /local/Велико Търново         a feed for an address typed with Cyrillic letters and a blank
                                (percent-encoded UTF-8; any other spelling is 404)
  /encoded/ENCODING             a feed with Cyrillic texts ("Мъгла над Сибирь") stored in and
                                declared as ENCODING (windows-1251, koi8-r, ...); x-unknown
                                declares an encoding nobody knows
  /icon-feed/PATH               a good feed whose icon address is /PATH on this server
  /markup-feed                  HTML markup in the condition and the forecast lines
  /kept/F[/T]                   the feed of /feed/F as an old forecast a server kept:
                                Warning 110 and, when T (Unix seconds) is given, Last-Modified T
Icons:
  /icons/NAME.gif               GIF icons from tools/samples/icons
  /hostile/WxH.gif              a tiny GIF declaring a W x H screen and image
Faults:
  /fault/404                    status 404 with an HTML body
  /fault/500, /fault/503        status 500 / 503 with an HTML body
  /fault/status-feed/N          a well-formed feed sent with status N (an error page shaped
                                like a feed)
  /fault/trickle/S              announces a feed, then sends one byte every S seconds (S may
                                be a fraction)
  /fault/endless                status 200, no announced size, bytes without end
  /fault/deep/N                 a feed whose current conditions sit N elements deep
  /fault/empty                  status 200, empty body
  /fault/bytes/N                status 200, exactly N bytes (/fault/huge = 100 MB)
  /fault/cut/N                  announces 2N bytes, sends N, then drops the connection
  /fault/silent                 accepts the request and never answers
  /fault/stall/N                sends the headers and N bytes, then goes silent
  /redirect/PATH                302 to /PATH
  /echo/agent                   the request's User-Agent as the body
  /echo/path/...                the request's path as it arrived, as the body
"""
import argparse
import email.utils
import http.server
import os
import re
import struct
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "samples", "icons")

# code: (place, Fahrenheit, condition, icon, three forecast lines)
CITIES = {
    "BUXX0008": ("Vratsa, Bulgaria", 50, "Mostly Cloudy", "cloudy",
                 ["Tonight: Partly Cloudy, Low 37&deg;F", "Tomorrow: Few Showers, High 59&deg;F",
                  "Wed: Rain/Snow, High 39&deg;F Low 32&deg;F"]),
    "BUXX0005": ("Sofia, Bulgaria", 41, "Partly Cloudy", "partly",
                 ["Tonight: Clear, Low 28&deg;F", "Tomorrow: Sunny, High 50&deg;F",
                  "Thu: Mostly Cloudy, High 46&deg;F"]),
    "BUXX0007": ("Varna, Bulgaria", 59, "Sunny", "sunny",
                 ["Tonight: Fair, Low 48&deg;F", "Tomorrow: Sunny, High 66&deg;F",
                  "Fri: Partly Cloudy, High 63&deg;F"]),
    "BUXX0004": ("Plovdiv, Bulgaria", 55, "Fair", "sunny",
                 ["Tonight: Fog Late, Low 39&deg;F", "Tomorrow: Partly Cloudy, High 61&deg;F",
                  "Sat: Scattered Showers, High 57&deg;F"]),
    "BUXX0001": ("Burgas, Bulgaria", 61, "Few Showers", "rain",
                 ["Tonight: Rain Showers, Low 50&deg;F", "Tomorrow: Showers AM, High 63&deg;F",
                  "Sun: Mostly Sunny, High 64&deg;F"]),
    "BUXX0006": ("Stara Zagora, Bulgaria", 53, "Fog", "fog",
                 ["Tonight: Early Fog, Low 36&deg;F", "Tomorrow: Few Showers PM, High 55&deg;F",
                  "Mon: Cloudy, High 52&deg;F"]),
    "BUXX0003": ("Pleven, Bulgaria", 46, "Rain Showers", "rain",
                 ["Tonight: Rain, Low 37&deg;F", "Tomorrow: Rain/Wind, High 48&deg;F",
                  "Tue: Showers, High 50&deg;F"]),
    "BUXX0011": ("Ruse, Bulgaria", 23, "Snow Showers", "snow",
                 ["Tonight: Wintry Mix, Low 18&deg;F", "Tomorrow: Snow, High 27&deg;F",
                  "Wed: Partly Cloudy, High 30&deg;F"]),
}


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def current_text(icon_url, condition, temperature):
    # 10 characters, the icon address, the quote and 10 more, the condition, the comma and
    # 5 more, then the temperature.
    return '<img src="%s" alt="" />%s, and %s&deg;F. For more details?' % (icon_url, condition, temperature)


def forecast_text(lines):
    # Each line is ended by a hyphen and four more characters.
    return "".join(line + " -<br>" for line in lines)


def feed(base, place, current, forecast, children=17, with_description=True, encoding="UTF-8", depth=0):
    now = email.utils.formatdate(usegmt=True)
    nodes = [
        "<title>Weather for %s</title>" % esc(place),
        "<link>%s</link>" % base,
        "<description>Local weather from the Oblakin sample server</description>",
        "<!-- sample feed: channel children 10 and 16 carry the texts -->",
        "<language>en-us</language>",
        "<pubDate>%s</pubDate>" % now,
        "<lastBuildDate>%s</lastBuildDate>" % now,
        "<ttl>60</ttl>",
        "<generator>oblakin sample server</generator>",
        "<image><title>Weather</title><url>%sicons/sunny.gif</url><link>%s</link></image>" % (base, base),
    ]
    inner = "<b>" * depth + esc(current) + "</b>" * depth
    description = "<description>%s</description>" % inner if with_description else ""
    nodes.append("<item><title>Current Weather Conditions In %s</title>%s<pubDate>%s</pubDate></item>"
                 % (esc(place), description, now))
    for n in range(11, 16):
        nodes.append("<item><title>Item %d</title><description>Nothing to see %d</description></item>" % (n, n))
    nodes.append("<item><title>Forecast</title><description>%s</description></item>" % esc(forecast))
    body = "\n    ".join(nodes[:children])
    codec = "utf-8" if encoding == "x-unknown" else encoding
    return ('<?xml version="1.0" encoding="%s"?>\n<rss version="2.0">\n  <channel>\n    %s\n  </channel>\n</rss>\n'
            % (encoding, body)).encode(codec)


def city_feed(base, code):
    place, temp, condition, icon, lines = CITIES[code]
    return feed(base, place, current_text("%sicons/%s.gif" % (base, icon), condition, temp), forecast_text(lines))


def temperature_feed(base, temperature):
    place, _, condition, icon, lines = CITIES["BUXX0008"]
    return feed(base, place, current_text("%sicons/%s.gif" % (base, icon), condition, temperature),
                forecast_text(lines))


def minus_feed(base):
    place, _, condition, icon, _ = CITIES["BUXX0011"]
    lines = ["Tonight: Clear, Low -5&deg;F", "Tomorrow: Snow, High -2&deg;F", "Wed: Wintry Mix, High 3&deg;F Low -12&deg;F"]
    return feed(base, place, current_text("%sicons/%s.gif" % (base, icon), condition, -8), forecast_text(lines))


def encoded_feed(base, encoding):
    place, temp, _, icon, lines = CITIES["BUXX0008"]
    return feed(base, "Враца", current_text("%sicons/%s.gif" % (base, icon), "Мъгла над Сибирь", temp),
                forecast_text(["Довечера: шофьорите внимават, Low 37&deg;F"] + lines[1:]), encoding=encoding)


def markup_feed(base):
    place, temp, _, icon, lines = CITIES["BUXX0008"]
    return feed(base, place, current_text("%sicons/%s.gif" % (base, icon), '<font size="7">Fog</font>', temp),
                forecast_text(['<table><tr><td><img src="x">Tonight: Clear</td></tr></table>'] + lines[1:]))


def icon_feed(base, path):
    place, temp, condition, _, lines = CITIES["BUXX0008"]
    return feed(base, place, current_text(base + path, condition, temp), forecast_text(lines))


def deep_feed(base, depth):
    place, temp, condition, icon, lines = CITIES["BUXX0008"]
    return feed(base, place, current_text("%sicons/%s.gif" % (base, icon), condition, temp), forecast_text(lines),
                depth=depth)


def hostile_gif(width, height):
    # Header, a screen of width x height with a 2-colour table, one image as large, a minimal
    # LZW stream and the trailer: 38 bytes that claim a huge picture.
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
            + b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02\x02\x4c\x01\x00;")


def odd_feed(base, kind):
    place, temp, condition, icon, lines = CITIES["BUXX0008"]
    icon_url = "%sicons/%s.gif" % (base, icon)
    good_current, good_forecast = current_text(icon_url, condition, temp), forecast_text(lines)
    if kind == "few-children":
        return feed(base, place, good_current, good_forecast, children=16)
    if kind == "no-description":
        return feed(base, place, good_current, good_forecast, with_description=False)
    if kind == "no-quote":
        return feed(base, place, '<img src="%s' % icon_url, good_forecast)
    if kind == "no-comma":
        return feed(base, place, '<img src="%s" alt="" />%s' % (icon_url, condition), good_forecast)
    if kind == "no-digits":
        return feed(base, place, '<img src="%s" alt="" />%s, and N/A' % (icon_url, condition), good_forecast)
    if kind == "few-hyphens":
        return feed(base, place, good_current, "Tonight: Clear -<br>Tomorrow: Sunny")
    if kind == "bad-degree":
        return feed(base, place, good_current, "Tonight: Low &deg;F -<br>Tomorrow: Sunny -<br>Wed: Fog -<br>")
    if kind == "not-xml":
        return b"<html><body>Not a feed</body>"
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "OblakinSample/1.0"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("%s\n" % (fmt % args))

    def base(self):
        return "http://%s/" % (self.headers.get("Host") or "127.0.0.1:%d" % self.server.server_port)

    def send_body(self, body, status=200, content_type="application/rss+xml; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def hold(self):
        # Keeps the connection open and silent until the server stops.
        self.wfile.flush()
        self.server.stopping.wait()
        self.close_connection = True

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        m = re.fullmatch(r"/weather/rss/local/(\w+)", path)
        if m and m.group(1) in CITIES:
            return self.send_body(city_feed(self.base(), m.group(1)))
        m = re.fullmatch(r"/feed/(-?\d+)", path)
        if m:
            return self.send_body(temperature_feed(self.base(), m.group(1)))
        m = re.fullmatch(r"/kept/(-?\d+)(?:/(\d+))?", path)
        if m:
            headers = [("Warning", '110 - "Response is Stale"')]
            if m.group(2):
                headers.append(("Last-Modified", email.utils.formatdate(int(m.group(2)), usegmt=True)))
            return self.send_body(temperature_feed(self.base(), m.group(1)), headers=headers)
        m = re.fullmatch(r"/odd/([\w-]+)", path)
        if m:
            body = odd_feed(self.base(), m.group(1))
            if body is not None:
                return self.send_body(body)
        if path == "/markup-feed":
            return self.send_body(markup_feed(self.base()))
        if path == "/minus-feed":
            return self.send_body(minus_feed(self.base()))
        if urllib.parse.unquote(path, errors="replace") == "/local/Велико Търново":
            return self.send_body(city_feed(self.base(), "BUXX0008"))
        m = re.fullmatch(r"/encoded/([\w-]+)", path)
        if m:
            return self.send_body(encoded_feed(self.base(), m.group(1)),
                                  content_type="application/rss+xml; charset=%s" % m.group(1))
        m = re.fullmatch(r"/icon-feed/(.*)", path)
        if m:
            return self.send_body(icon_feed(self.base(), m.group(1)))
        m = re.fullmatch(r"/hostile/(\d+)x(\d+)\.gif", path)
        if m:
            return self.send_body(hostile_gif(int(m.group(1)), int(m.group(2))), content_type="image/gif")
        m = re.fullmatch(r"/icons/(\w+)\.gif", path)
        if m and os.path.isfile(os.path.join(ICONS, m.group(1) + ".gif")):
            with open(os.path.join(ICONS, m.group(1) + ".gif"), "rb") as f:
                return self.send_body(f.read(), content_type="image/gif")
        if path == "/fault/404":
            return self.send_body(b"<html><head><title>404 Not Found</title></head><body>Not Found</body></html>",
                                  404, "text/html")
        m = re.fullmatch(r"/fault/(5\d\d)", path)
        if m:
            return self.send_body(b"<html><head><title>Server error</title></head><body>Try later</body></html>",
                                  int(m.group(1)), "text/html")
        m = re.fullmatch(r"/fault/status-feed/(\d\d\d)", path)
        if m:
            return self.send_body(city_feed(self.base(), "BUXX0008"), int(m.group(1)))
        m = re.fullmatch(r"/fault/trickle/(\d+(?:\.\d+)?)", path)
        if m:
            body = city_feed(self.base(), "BUXX0008")
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(len(body)):
                try:
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    return
                if self.server.stopping.wait(float(m.group(1))):
                    return
            return
        if path == "/fault/endless":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            block = pattern(65536)
            while not self.server.stopping.is_set():
                try:
                    self.wfile.write(block)
                except (BrokenPipeError, ConnectionResetError):
                    return
            return
        m = re.fullmatch(r"/fault/deep/(\d+)", path)
        if m:
            return self.send_body(deep_feed(self.base(), int(m.group(1))))
        if path == "/fault/empty":
            return self.send_body(b"")
        if path == "/fault/huge":
            return self.send_bytes(100 * 1024 * 1024)
        m = re.fullmatch(r"/fault/bytes/(\d+)", path)
        if m:
            return self.send_bytes(int(m.group(1)))
        m = re.fullmatch(r"/fault/cut/(\d+)", path)
        if m:
            n = int(m.group(1))
            self.send_response(200)
            self.send_header("Content-Length", str(2 * n))
            self.end_headers()
            self.wfile.write(pattern(n))
            self.wfile.flush()
            self.close_connection = True
            return
        if path == "/fault/silent":
            return self.hold()
        m = re.fullmatch(r"/fault/stall/(\d+)", path)
        if m:
            n = int(m.group(1))
            self.send_response(200)
            self.send_header("Content-Length", str(n + 1000))
            self.end_headers()
            self.wfile.write(pattern(n))
            return self.hold()
        m = re.fullmatch(r"/redirect/(.*)", self.path)
        if m:
            self.send_response(302)
            self.send_header("Location", "/" + m.group(1))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path.startswith("/echo/path/"):
            return self.send_body(self.path.encode("latin-1"), content_type="text/plain")
        if path == "/echo/agent":
            return self.send_body((self.headers.get("User-Agent") or "").encode("utf-8"), content_type="text/plain")
        self.send_body(b"<html><body>No such page</body></html>", 404, "text/html")

    def send_bytes(self, n):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        block = pattern(65536)
        while n > 0:
            chunk = block[:min(n, len(block))]
            try:
                self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                return
            n -= len(chunk)


def pattern(n):
    # Predictable bytes, so a test can tell a whole body from a shifted one.
    return bytes(i % 251 for i in range(n))


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that gives up on a long answer (a cap, a time-out) is expected here.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="Local weather feed server for Oblakin's tests and demo.")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free port)")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.verbose = args.verbose
    server.stopping = threading.Event()
    print("listening on http://127.0.0.1:%d/" % server.server_port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        server.server_close()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A stand-in for the forecast API and its place search, for oblakin-bridge's tests.

Listens on 127.0.0.1 (--port, 0 = any free port) and prints "listening on http://127.0.0.1:PORT/".

  /v1/forecast?latitude=..&longitude=..   JSON in the API's shape, from the table below
                                          (other places get values made from the coordinates)
  /v1/search?name=..                      place search over a few names
  /control/mode/MODE                      switch how the two calls above answer:
      ok       as documented
      down     drop the connection without an answer
      slow     answer after --slow seconds
      garbage  status 200 with bytes that are not JSON
      empty    daily arrays empty, no search results
      error    status 400 with {"error":true,"reason":...}
      huge     status 200 with 3 MB of JSON
  /control/calls                          how many API calls were answered or dropped so far
"""
import argparse
import http.server
import json
import sys
import threading
import time
import urllib.parse

# (lat, lon) to two decimals: current F, code, is_day, local time, three days of (code, max F, min F)
PLACES = {
    (43.21, 23.55): (41.3, 3, 1, "2026-12-16T14:00", [(3, 45.1, 30.2), (61, 47.6, 33.8), (71, 36.0, 23.0)]),
    (42.70, 23.32): (35.6, 0, 1, "2026-12-16T11:00", [(0, 40.0, 25.0), (1, 42.8, 26.6), (2, 44.0, 28.0)]),
    (43.21, 27.91): (50.0, 2, 1, "2026-12-16T13:00", [(2, 53.6, 42.0), (80, 55.0, 44.0), (95, 57.2, 46.4)]),
    (42.15, 24.75): (39.2, 45, 0, "2026-12-16T18:00", [(45, 44.6, 30.0), (51, 46.4, 32.0), (56, 37.4, 28.4)]),
    (42.51, 27.47): (61.0, 81, 1, "2026-12-16T09:00", [(81, 63.0, 50.0), (53, 61.0, 48.0), (66, 40.0, 31.0)]),
    (42.43, 25.63): (28.4, 73, 1, "2026-12-16T10:00", [(73, 30.2, 20.0), (85, 28.0, 15.8), (86, 26.6, 12.2)]),
    (43.42, 24.61): (46.4, 63, 0, "2026-12-16T21:00", [(63, 48.2, 37.0), (65, 48.0, 35.6), (99, 52.0, 41.0)]),
    (43.85, 25.97): (-4.0, 75, 0, "2026-12-16T22:00", [(75, 10.4, -8.0), (77, 14.0, 5.0), (48, 20.0, 8.6)]),
    (43.08, 25.63): (33.8, 3, 1, "2026-12-16T12:00", [(3, 37.4, 28.4), (57, 39.2, 30.2), (82, 42.8, 33.8)]),
    # A thunderstorm now, and the longest phrases on the following days.
    (44.00, 26.00): (77.0, 95, 1, "2026-12-16T16:00", [(95, 84.2, 64.4), (85, 40.0, 30.0), (82, 50.0, 40.0)]),
    # A cold night: the first forecast line reads "Low -5&deg;F".
    (60.00, 25.00): (3.2, 71, 0, "2026-12-16T20:00", [(71, 10.0, -2.0), (73, 8.6, -5.2), (0, 12.0, -9.4)]),
}

SEARCH = {
    "Велико Търново": [("Велико Търново", 43.08, 25.63, "BG")],
    "Vratsa": [("Враца", 43.21, 23.55, "BG")],
    "Враца": [("Враца", 43.21, 23.55, "BG")],
    # The first match lies abroad; the bridge prefers the Bulgarian one.
    "Левски": [("Levski", 41.00, 44.00, "GE"), ("Левски", 43.36, 25.14, "BG")],
    "Paris": [("Париж", 48.85, 2.35, "FR")],
}


class State:
    def __init__(self, mode, slow):
        self.mode = mode
        self.slow = slow
        self.calls = 0
        self.lock = threading.Lock()


def forecast(lat, lon):
    key = (round(lat, 2), round(lon, 2))
    if key in PLACES:
        temp, code, is_day, now, days = PLACES[key]
    else:
        base = 50 + (lat * 7 + lon * 3) % 40 - 20
        temp, code, is_day, now = round(base, 1), 2, 1, "2026-12-16T12:00"
        days = [(3, base + 5, base - 8), (61, base + 3, base - 6), (0, base + 6, base - 4)]
    dates = ["2026-12-16", "2026-12-17", "2026-12-18"]
    return {
        "latitude": lat, "longitude": lon, "timezone": "Europe/Sofia", "utc_offset_seconds": 7200,
        "current": {"time": now, "interval": 900, "temperature_2m": temp, "weather_code": code, "is_day": is_day},
        "daily": {"time": dates, "weather_code": [d[0] for d in days],
                  "temperature_2m_max": [d[1] for d in days], "temperature_2m_min": [d[2] for d in days]},
    }


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def send_json(self, obj, status=200):
        body = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_bytes(body, status, "application/json; charset=utf-8")

    def send_bytes(self, body, status=200, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the bridge gave up waiting (slow mode)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        state = self.server.state
        if url.path.startswith("/control/mode/"):
            state.mode = url.path.rsplit("/", 1)[1]
            return self.send_bytes(state.mode.encode())
        if url.path == "/control/calls":
            return self.send_bytes(str(state.calls).encode())
        if url.path not in ("/v1/forecast", "/v1/search"):
            return self.send_json({"error": True, "reason": "Not found"}, 404)
        with state.lock:
            state.calls += 1
        mode = state.mode
        if mode == "down":
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if mode == "slow":
            time.sleep(state.slow)
        if mode == "garbage":
            return self.send_bytes(b"<html>\x00\xff not json", 200, "application/json")
        if mode == "huge":
            return self.send_bytes(b"[" + b"0," * 1500000 + b"0]", 200, "application/json")
        if mode == "error":
            return self.send_json({"error": True, "reason": "Parameter out of range"}, 400)
        if url.path == "/v1/search":
            if mode == "empty":
                return self.send_json({"results": [], "generationtime_ms": 0.1})
            name = query.get("name", [""])[0]
            found = SEARCH.get(name)
            if not found:
                return self.send_json({"generationtime_ms": 0.1})
            return self.send_json({"results": [
                {"name": n, "latitude": la, "longitude": lo, "country_code": cc, "timezone": "Europe/Sofia"}
                for n, la, lo, cc in found]})
        try:
            lat = float(query["latitude"][0])
            lon = float(query["longitude"][0])
        except (KeyError, ValueError):
            return self.send_json({"error": True, "reason": "Latitude and longitude required"}, 400)
        answer = forecast(lat, lon)
        if mode == "empty":
            for k in answer["daily"]:
                answer["daily"][k] = []
        self.send_json(answer)


def main():
    parser = argparse.ArgumentParser(description="Stand-in forecast API for oblakin-bridge's tests.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", default="ok")
    parser.add_argument("--slow", type=float, default=3.0, help="seconds the slow mode waits")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = State(args.mode, args.slow)
    print("listening on http://127.0.0.1:%d/" % server.server_port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A stand-in for the forecast API and its place search, for oblakin-bridge's tests, as strict as
the real service where the bridge could go wrong.

Listens on 127.0.0.1 (--port, 0 = any free port) and prints "listening on http://127.0.0.1:PORT/".

  /v1/forecast?latitude=..&longitude=..&current=..&daily=..&timezone=..
      JSON in the API's shape, from the table below (other places get values made from the
      coordinates). Celsius unless temperature_unit=fahrenheit; current.time is local time on a
      15-minute step; daily.time dates days with the zone's offset cut to whole hours, from
      past_days before that date for past_days + forecast_days days. HTTP 400 with
      {"error": true, "reason": ...} for an unknown variable, daily values without timezone, a
      bad unit, day count or coordinate.
  /v1/search?name=..&count=..
      place search over a few names; no "results" key when nothing matches, fields whose value is
      zero left out; HTTP 400 for a count outside 1..100 or no name.
  /control/mode/MODE     switch how the two calls above answer:
      ok       as documented
      down     drop the connection without an answer
      slow     answer after --slow seconds
      garbage  status 200 with bytes that are not JSON
      empty    daily arrays empty, no search results
      error    status 400 with {"error":true,"reason":...}
      429      status 429, the limits passed, with Retry-After (see below)
      huge     status 200 with 3 MB of JSON
  /control/retry-after/N the Retry-After of the 429 mode, in seconds (default 60)
  /control/calls         how many API calls were answered or dropped so far

The table holds the real service's awkward cases as places: one whose codes and is_day are
null (and temperatures outside the three days the bridge reads), one without a current
temperature, one without the third day's high, one in a half-hour zone just after local midnight (India) and one just before it
(Newfoundland); the search finds a place at longitude 0 (the key left out).
"""
import argparse
import datetime
import http.server
import json
import sys
import threading
import time
import urllib.parse

# (lat, lon) to two decimals: current C, code, is_day, local time, three days from the local date
# as (code, max C, min C), UTC offset in seconds.
PLACES = {
    (43.21, 23.55): (5.2, 3, 1, "2026-12-16T14:00", [(3, 7.3, -1.0), (61, 8.7, 1.0), (71, 2.2, -5.0)]),
    (42.70, 23.32): (1.5, 0, 1, "2026-12-16T11:15", [(0, 4.4, -3.9), (1, 6.0, -3.0), (2, 6.5, -2.2)]),
    (43.21, 27.91): (10.0, 2, 1, "2026-12-16T13:00", [(2, 12.0, 5.6), (80, 12.8, 6.7), (95, 14.0, 8.0)]),
    (42.15, 24.75): (4.0, 45, 0, "2026-12-16T18:00", [(45, 7.0, -1.1), (51, 8.0, -0.4), (56, 3.0, -2.0)]),
    (42.51, 27.47): (16.1, 81, 1, "2026-12-16T09:45", [(81, 17.2, 10.0), (53, 16.1, 8.9), (66, 4.4, -0.6)]),
    (42.43, 25.63): (-2.0, 73, 1, "2026-12-16T10:00", [(73, -1.0, -6.7), (85, -2.2, -9.0), (86, -3.0, -11.0)]),
    (43.42, 24.61): (8.0, 63, 0, "2026-12-16T21:30", [(63, 8.9, 2.8), (65, 8.9, 2.0), (99, 11.1, 5.0)]),
    (43.85, 25.97): (-20.0, 75, 0, "2026-12-16T22:00", [(75, -12.0, -22.2), (77, -10.0, -15.0), (48, -6.7, -13.0)]),
    (43.08, 25.63): (0.5, 3, 1, "2026-12-16T12:00", [(3, 3.0, -2.0), (57, 4.0, -1.0), (82, 6.0, 1.0)]),
    # A thunderstorm now, and the longest phrases on the following days.
    (44.00, 26.00): (25.0, 95, 1, "2026-12-16T16:00", [(95, 29.0, 18.0), (85, 4.4, -1.1), (82, 10.0, 4.4)]),
    # Freezing drizzle now, then freezing rain, ice again and a thunderstorm with hail.
    (45.00, 27.00): (-0.5, 56, 1, "2026-12-16T11:00", [(66, 1.0, -3.0), (67, 0.5, -4.0), (96, 18.0, 9.0)]),
    # A cold night: the first forecast line reads "Low -6&deg;F".
    (60.00, 25.00): (-16.0, 71, 0, "2026-12-16T20:00", [(71, -12.2, -18.9), (73, -13.0, -20.7), (0, -11.1, -23.0)]),
    # Temperatures whose Fahrenheit, rounded to a whole degree, would show one degree off: 33.5 C
    # is 92.3 F, written 92 and shown as 33 instead of 34.
    (25.00, 55.00): (33.6, 0, 1, "2026-12-16T13:00", [(0, 33.5, 20.2), (1, 31.7, 19.0), (2, -0.5, -1.5)]),
    # India, UTC+5:30, a quarter past midnight: the service's days begin a day early.
    (28.61, 77.21): (13.5, 45, 0, "2026-12-17T00:15", [(45, 24.6, 9.4), (0, 25.5, 10.1), (1, 26.0, 10.8)], 19800),
    # Newfoundland, UTC-3:30, a quarter to midnight: the service's days begin a day late.
    (47.56, -52.71): (-3.4, 71, 0, "2026-12-16T23:45", [(71, -1.0, -5.5), (73, 0.4, -7.0), (3, 2.5, -3.0)], -12600),
    # Greenwich, found by name at longitude 0.
    (51.48, 0.00): (7.5, 61, 1, "2026-12-16T10:30", [(61, 9.4, 4.5), (3, 8.6, 3.0), (0, 10.5, 5.0)]),
}

# A place whose answers hold null: codes and is_day (the bridge reads them as unknown and from the
# hour), temperatures of the day before and of the last day (the bridge does not read those).
NULL_VALUES = (50.00, 14.00)
PLACES[NULL_VALUES] = (12.0, 3, 1, "2026-12-16T12:00", [(3, 15.0, 7.5), (61, 13.7, 8.7), (0, 15.4, 9.8)])
NULL_TEMPERATURE = (51.00, 15.00)  # no current temperature at all
NULL_DAY = (52.00, 16.00)  # no high for the third day
PLACES[NULL_DAY] = (3.0, 3, 1, "2026-12-16T12:00", [(3, 5.0, -1.0), (61, 6.0, 0.0), (71, 4.0, -2.0)])
ZONES = {7200: "Europe/Sofia", 19800: "Asia/Kolkata", -12600: "America/St_Johns"}

SEARCH = {
    "Велико Търново": [("Велико Търново", 43.08, 25.63, "BG")],
    "Vratsa": [("Враца", 43.21, 23.55, "BG")],
    "Враца": [("Враца", 43.21, 23.55, "BG")],
    # The first match lies abroad; the bridge prefers the Bulgarian one.
    "Левски": [("Левски", 41.00, 44.00, "GE"), ("Левски", 43.36, 25.14, "BG")],
    "Paris": [("Париж", 48.85, 2.35, "FR")],
    # Longitude 0: the service leaves the key out.
    "Гринуич": [("Гринуич", 51.48, 0.0, "GB")],
    "Делхи": [("Делхи", 28.61, 77.21, "IN")],
    "Банско": [("Банско", 41.84, 23.49, "BG")],
}

CURRENT = {"temperature_2m", "relative_humidity_2m", "apparent_temperature", "is_day", "precipitation", "rain",
           "showers", "snowfall", "weather_code", "cloud_cover", "pressure_msl", "surface_pressure",
           "wind_speed_10m", "wind_direction_10m", "wind_gusts_10m"}
DAILY = {"weather_code", "temperature_2m_max", "temperature_2m_min", "apparent_temperature_max",
         "apparent_temperature_min", "sunrise", "sunset", "daylight_duration", "sunshine_duration",
         "uv_index_max", "precipitation_sum", "rain_sum", "showers_sum", "snowfall_sum", "precipitation_hours",
         "precipitation_probability_max", "wind_speed_10m_max", "wind_gusts_10m_max", "wind_direction_10m_dominant"}
TEMPERATURES = {"temperature_2m", "apparent_temperature", "temperature_2m_max", "temperature_2m_min",
                "apparent_temperature_max", "apparent_temperature_min"}


class Refused(Exception):
    """A request the real service answers with 400 and a reason."""


class State:
    def __init__(self, mode, slow):
        self.mode = mode
        self.slow = slow
        self.retry_after = 60
        self.calls = 0
        self.lock = threading.Lock()


def place_weather(lat, lon):
    """(current C, code, is_day, local time, {local date offset: (code, max, min)}, UTC offset)."""
    key = (round(lat, 2), round(lon, 2))
    if key in PLACES:
        entry = PLACES[key]
        temp, code, is_day, now, days = entry[:5]
        offset = entry[5] if len(entry) > 5 else 7200
    else:
        base = round(10 + (lat * 7 + lon * 3) % 20 - 10, 1)
        temp, code, is_day, now, offset = base, 2, 1, "2026-12-16T12:00", 7200
        days = [(c, round(base + h, 1), round(base + l, 1)) for c, h, l in [(3, 3, -4.5), (61, 1.7, -3.3), (0, 3.4, -2.2)]]
    return temp, code, is_day, now, days, offset


def integer(query, name, default, low, high):
    text = query.get(name, [str(default)])[0]
    try:
        value = int(text)
    except ValueError:
        raise Refused("Parameter '%s' must be an integer" % name)
    if not low <= value <= high:
        raise Refused("Parameter '%s' must be between %d and %d" % (name, low, high))
    return value


def variables(query, name, known):
    names = [v for v in ",".join(query.get(name, [])).split(",") if v]
    for v in names:
        if v not in known:
            raise Refused("Cannot initialize WeatherVariable from invalid String value %s for key %s" % (v, name))
    return names


def coordinate(query, name, limit):
    try:
        value = float(query[name][0])
    except (KeyError, ValueError):
        raise Refused("Parameter '%s' is required" % name)
    if not -limit <= value <= limit:
        raise Refused("%s must be in range of -%d to %d°. Given: %s." % (name.capitalize(), limit, limit, value))
    return value


def forecast(query):
    lat = coordinate(query, "latitude", 90)
    lon = coordinate(query, "longitude", 180)
    current = variables(query, "current", CURRENT)
    daily = variables(query, "daily", DAILY)
    unit = query.get("temperature_unit", ["celsius"])[0]
    if unit not in ("celsius", "fahrenheit"):
        raise Refused("Cannot initialize TemperatureUnit from invalid String value %s" % unit)
    timezone = query.get("timezone", [""])[0]
    if daily and not timezone:
        raise Refused("Timezone is required")
    past = integer(query, "past_days", 0, 0, 92)
    ahead = integer(query, "forecast_days", 7, 0, 16)

    temp, code, is_day, now, days, offset = place_weather(lat, lon)
    nulls = (round(lat, 2), round(lon, 2)) == NULL_VALUES
    local = datetime.datetime.strptime(now, "%Y-%m-%dT%H:%M")
    assert local.minute % 15 == 0, now
    zone = ZONES[offset]
    if not timezone:
        # Without a zone the service answers in GMT.
        local, now, offset, zone = local - datetime.timedelta(seconds=offset), None, 0, "GMT"
        now = local.strftime("%Y-%m-%dT%H:%M")
    # The service's days follow the offset cut to whole hours (towards zero).
    cut = int(offset / 3600) * 3600
    first = (local - datetime.timedelta(seconds=offset - cut)).date() - datetime.timedelta(days=past)
    dates = [first + datetime.timedelta(days=i) for i in range(past + ahead)]

    def day(date):
        i = (date - local.date()).days
        if 0 <= i < len(days):
            return days[i]
        near = days[0] if i < 0 else days[-1]  # made up, outside what the table holds
        return (2, round(near[1] + i * 0.3, 1), round(near[2] + i * 0.3, 1))

    def unit_of(celsius):
        if celsius is None or unit == "celsius":
            return celsius
        return round(celsius * 9 / 5 + 32, 1)

    now_values = {"temperature_2m": temp, "weather_code": code, "is_day": is_day}
    if nulls:
        now_values.update(weather_code=None, is_day=None)
    if (round(lat, 2), round(lon, 2)) == NULL_TEMPERATURE:
        now_values["temperature_2m"] = None
    answer_current = {"time": now, "interval": 900}
    for v in current:
        value = now_values.get(v, 0)
        answer_current[v] = unit_of(value) if v in TEMPERATURES else value

    answer_daily = {"time": [d.isoformat() for d in dates]}
    for v in daily:
        column = []
        for d in dates:
            c, high, low = day(d)
            i = (d - local.date()).days
            outside = not 0 <= i < 3
            value = {"weather_code": c, "temperature_2m_max": high, "temperature_2m_min": low}.get(v, 0)
            if nulls and (v == "weather_code" and i == 1 or v in TEMPERATURES and outside):
                value = None
            if (round(lat, 2), round(lon, 2)) == NULL_DAY and v == "temperature_2m_max" and i == 2:
                value = None
            column.append(unit_of(value) if v in TEMPERATURES else value)
        answer_daily[v] = column

    answer = {"latitude": lat, "longitude": lon, "generationtime_ms": 0.1, "utc_offset_seconds": offset,
              "timezone": zone, "elevation": 100.0}
    if current:
        answer["current_units"] = {"time": "iso8601", "interval": "seconds"}
        answer["current"] = answer_current
    if daily:
        answer["daily_units"] = {"time": "iso8601"}
        answer["daily"] = answer_daily
    return answer


def search(query):
    name = query.get("name", [""])[0]
    if not name:
        raise Refused("Parameter 'name' is required")
    count = integer(query, "count", 10, 1, 100)
    results = []
    for n, la, lo, cc in SEARCH.get(name, [])[:count]:
        entry = {"id": len(results) + 1, "name": n, "latitude": la, "longitude": lo, "country_code": cc,
                 "timezone": "Europe/Sofia"}
        results.append({k: v for k, v in entry.items() if v != 0})  # zero values are left out
    answer = {"generationtime_ms": 0.1}
    if results:
        answer["results"] = results
    return answer


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def send_json(self, obj, status=200, headers=()):
        body = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_bytes(body, status, "application/json; charset=utf-8", headers)

    def send_bytes(self, body, status=200, content_type="text/plain", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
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
        if url.path.startswith("/control/retry-after/"):
            state.retry_after = int(url.path.rsplit("/", 1)[1])
            return self.send_bytes(str(state.retry_after).encode())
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
        if mode == "429":
            return self.send_json({"error": True, "reason": "Minutely API request limit exceeded. Please try again "
                                   "in one minute."}, 429, [("Retry-After", str(state.retry_after))])
        try:
            answer = search(query) if url.path == "/v1/search" else forecast(query)
        except Refused as e:
            return self.send_json({"error": True, "reason": str(e)}, 400)
        if mode == "empty":
            answer.pop("results", None)
            for k in answer.get("daily", {}):
                answer["daily"][k] = []
        self.send_json(answer)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # The bridge hanging up early (time-outs, slow mode) is no error here.
        if not isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(description="Stand-in forecast API for oblakin-bridge's tests.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", default="ok")
    parser.add_argument("--slow", type=float, default=3.0, help="seconds the slow mode waits")
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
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

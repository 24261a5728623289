#!/usr/bin/env python3
"""oblakin-bridge's feeds as an RSS reader takes them (Debian's python3-feedparser): well-formed,
with the time of their data on the channel and on every item and an id per item; an old forecast
marked for the widget with the time its data came, and its log line saying why the new one failed.

    feed_readers.py BRIDGE
"""
import calendar
import email.utils
import os
import sys
import tempfile
import time
import unittest
import urllib.request

import feedparser

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from child_server import start, stop  # noqa: E402

BRIDGE = None
os.environ["no_proxy"] = os.environ["NO_PROXY"] = "127.0.0.1,localhost"


def get(url):
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(url, timeout=30) as r:
        return r.read(), r.headers


class FeedReaders(unittest.TestCase):
    def check_feed(self, body):
        parsed = feedparser.parse(body)
        self.assertFalse(parsed.bozo, parsed.get("bozo_exception"))
        self.assertIsNotNone(parsed.feed.get("updated_parsed"), parsed.feed)
        self.assertGreaterEqual(len(parsed.entries), 6)
        for entry in parsed.entries:
            self.assertIsNotNone(entry.get("published_parsed"), entry)
        ids = [entry.get("id") for entry in parsed.entries]
        self.assertTrue(all(ids), ids)
        self.assertEqual(len(set(ids)), len(ids))
        return parsed

    def test_fresh_and_old_feeds(self):
        upstream, up, _ = start([sys.executable, os.path.join(HERE, "fake-upstream.py")])
        log = tempfile.TemporaryFile("w+")
        try:
            bridge, base, _ = start([BRIDGE, "--port", "0", "--upstream", up, "--geocoding", up, "--max-age", "1"],
                                    stderr=log)
        except Exception:
            stop(upstream)
            raise
        try:
            for place in ["BUXX0008", "45.00,27.00", "52.00,16.00",
                          "%D0%92%D0%B5%D0%BB%D0%B8%D0%BA%D0%BE%20%D0%A2%D1%8A%D1%80%D0%BD%D0%BE%D0%B2%D0%BE"]:
                with self.subTest(place=place):
                    body, headers = get(base + "weather/rss/local/" + place)
                    parsed = self.check_feed(body)
                    self.assertIsNone(headers.get("Warning"))
                    # The channel's date is when the data came from the service, as Last-Modified says.
                    modified = email.utils.parsedate_to_datetime(headers["Last-Modified"])
                    self.assertEqual(calendar.timegm(parsed.feed.updated_parsed), modified.timestamp())
                    self.assertLess(abs(time.time() - modified.timestamp()), 60)
                    # Each item is dated when the weather was observed (the stand-in's local time).
                    self.assertEqual(time.strftime("%Y-%m-%d", parsed.entries[0].published_parsed), "2026-12-16")
            fresh_modified = get(base + "weather/rss/local/BUXX0008")[1]["Last-Modified"]

            # The service gone and the forecast past its age: the old one, marked with its own time.
            time.sleep(1.1)
            stop(upstream)
            upstream = None
            body, headers = get(base + "weather/rss/local/BUXX0008")
            self.check_feed(body)
            self.assertEqual(headers["Warning"], '110 - "Response is Stale"')
            self.assertEqual(headers["Last-Modified"], fresh_modified)
        finally:
            if upstream:
                stop(upstream)
            self.assertEqual(stop(bridge), 0)
        log.seek(0)
        lines = [l for l in log.read().splitlines() if l.startswith('GET "/weather/rss/local/BUXX0008" 200')]
        self.assertRegex(lines[-1], r" old forecast: \S.*(refused|connect)", lines)
        log.close()


if __name__ == "__main__":
    BRIDGE = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)

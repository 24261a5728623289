#!/usr/bin/env python3
"""The bridge's site map in a real browser: headless chromium driven through its pages as a
person would, over the stand-in forecast API.

    site_map_browser.py BRIDGE OBLAKIN_FEED [OUT_DIR]

"Downloads" -> "RSS Feeds" -> eight cities with XML pictures linking to their feeds; the search
form finds a place by name and its picture links to a feed that oblakin-feed reads; markup typed
into the form comes back as text and runs nothing; the browser loads nothing but the bridge's
own addresses. Screenshots go to OUT_DIR. Exits 77 (skipped) without chromium, chromedriver or
python3-selenium.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from child_server import start, stop  # noqa: E402

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException, WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

BRIDGE = FEED = OUT = None
CITIES = ["Враца", "София", "Варна", "Пловдив", "Бургас", "Стара Загора", "Плевен", "Русе"]
CODES = ["BUXX0008", "BUXX0005", "BUXX0007", "BUXX0004", "BUXX0001", "BUXX0006", "BUXX0003", "BUXX0011"]


class SiteMapInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Cleanups, unlike tearDownClass, run also when a later step here fails.
        cls.upstream, up, _ = start([sys.executable, os.path.join(HERE, "fake-upstream.py")])
        cls.addClassCleanup(stop, cls.upstream)
        cls.bridge, cls.base, cls.port = start([BRIDGE, "--port", "0", "--upstream", up, "--geocoding", up],
                                               stderr=subprocess.DEVNULL)
        cls.addClassCleanup(stop, cls.bridge)
        profile = tempfile.mkdtemp(prefix="oblakin-chromium-")
        cls.addClassCleanup(shutil.rmtree, profile, ignore_errors=True)
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for arg in ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--user-data-dir=" + profile, "--window-size=1100,800"]:
            options.add_argument(arg)
        # Every request the page makes, from the browser's own network log.
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        cls.driver = webdriver.Chrome(options=options, service=Service(executable_path=shutil.which("chromedriver")))
        cls.addClassCleanup(cls.driver.quit)
        cls.driver.set_page_load_timeout(30)

    def shot(self, name):
        self.driver.save_screenshot(os.path.join(OUT, name + ".png"))

    def requested(self):
        """Network addresses the browser asked for since the last call (not its own chrome: pages)."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                url = message["params"]["request"]["url"]
                if not url.startswith(("chrome:", "data:", "about:")):
                    urls.append(url)
        return urls

    def search(self, text):
        """Submits the search form and waits for the page it leads to (a screenshot taken at once
        would show the form's page)."""
        field = self.driver.find_element(By.NAME, "name")
        before = self.driver.current_url
        field.clear()
        field.send_keys(text)
        field.submit()

        # Wait on the address and the document state, not on the old page's node: while the
        # page is swapped, chromedriver may answer a question about that node with an error
        # that is neither "stale" nor "present".
        def arrived(driver):
            try:
                return (driver.current_url != before
                        and driver.execute_script("return document.readyState") == "complete")
            except WebDriverException:
                return False

        WebDriverWait(self.driver, 30).until(arrived)

    def test_downloads_rss_feeds_and_the_search(self):
        d = self.driver
        own = "http://127.0.0.1:%d/" % self.port
        self.requested()
        d.get(self.base)
        self.shot("site-map")
        heading = d.find_element(By.XPATH, "//h2[text()='Downloads']")
        link = heading.find_element(By.XPATH, "following-sibling::ul//a[text()='RSS Feeds']")
        link.click()
        self.assertTrue(d.current_url.startswith(self.base + "rss"), d.current_url)
        self.shot("rss-feeds")

        rows = d.find_elements(By.XPATH, "//table/tbody/tr")
        self.assertEqual([r.find_element(By.TAG_NAME, "td").text for r in rows], CITIES)
        for row, code in zip(rows, CODES):
            picture = row.find_element(By.XPATH, ".//a/img[@alt='XML']")
            # Drawn: the browser decoded the GIF to its size.
            self.assertEqual(d.execute_script("return arguments[0].naturalWidth", picture), 35)
            href = picture.find_element(By.XPATH, "..").get_attribute("href")
            self.assertEqual(href, own + "weather/rss/local/%s?cm_ven=LWO&cm_cat=rss&par=LWO_rss" % code)
        # The first city's feed, as the widget reads it.
        got = json.loads(subprocess.run([FEED, rows[0].find_element(By.XPATH, ".//a").get_attribute("href")],
                                        capture_output=True, text=True, timeout=60).stdout)
        self.assertEqual(got.get("celsius"), 5, got)

        self.search("Велико Търново")
        self.shot("search")
        self.assertIn("/rss/search?name=", d.current_url)
        cells = [c.text for c in d.find_elements(By.XPATH, "//table/tbody/tr[1]/td")]
        self.assertEqual(cells[0], "Велико Търново")
        self.assertEqual(cells[-1], "В. Търново")
        href = d.find_element(By.XPATH, "//table/tbody/tr[1]//a[img[@alt='XML']]").get_attribute("href")
        self.assertEqual(href, own + "weather/rss/local/43.08,25.63")
        got = json.loads(subprocess.run([FEED, href], capture_output=True, text=True, timeout=60).stdout)
        self.assertEqual(got.get("celsius"), 1, got)
        self.assertEqual(got.get("condition"), "Облачно", got)

        urls = self.requested()
        self.assertIn(self.base + "images/xml.gif", urls)
        for url in urls:
            self.assertTrue(url.startswith(self.base), url)

    def test_markup_typed_into_the_search_stays_text(self):
        d = self.driver
        d.get(self.base + "rss")
        for typed, status_page in [("\"><img src=x onerror=alert(1)>", "search"),
                                   ("<script>alert(2)</script>", "refused")]:
            with self.subTest(typed=typed):
                self.search(typed)
                self.shot("markup-" + status_page)
                with self.assertRaises(NoAlertPresentException):
                    d.switch_to.alert.text
                self.assertEqual(d.find_element(By.NAME, "name").get_attribute("value"), typed)
                self.assertEqual(d.find_elements(By.TAG_NAME, "script"), [])
                self.assertEqual([i.get_attribute("src") for i in d.find_elements(By.TAG_NAME, "img")], [])
                if status_page == "search":
                    self.assertEqual(d.find_element(By.TAG_NAME, "h1").text, "Търсене: „%s“" % typed)

    def test_addresses_name_the_bridge_whatever_host_the_browser_used(self):
        d = self.driver
        d.get("http://localhost:%d/rss" % self.port)
        hrefs = [a.get_attribute("href") for a in d.find_elements(By.XPATH, "//a[img]")]
        self.assertEqual(len(hrefs), 8)
        for h in hrefs:
            self.assertTrue(h.startswith("http://127.0.0.1:%d/weather/rss/local/" % self.port), h)

    def test_pages_forbid_scripts(self):
        for path in ["", "rss", "rss/search?name=Vratsa"]:
            with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(self.base + path) as r:
                policy = r.headers["Content-Security-Policy"]
                self.assertIn("script-src 'none'", policy)
                self.assertIn("default-src 'none'", policy)


if __name__ == "__main__":
    BRIDGE, FEED = sys.argv[1], sys.argv[2]
    OUT = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="oblakin-site-")
    os.makedirs(OUT, exist_ok=True)
    missing = [p for p in ("chromium", "chromedriver") if not shutil.which(p)]
    if webdriver is None or missing:
        print("SKIP: needs chromium, chromedriver and python3-selenium (missing: %s)"
              % ", ".join(missing + ([] if webdriver else ["selenium"])))
        sys.exit(77)
    os.environ["no_proxy"] = os.environ["NO_PROXY"] = "127.0.0.1,localhost"
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    print("screenshots in", OUT)
    sys.exit(0 if result.wasSuccessful() else 1)

"""The real widget on a D-Bus tray panel (a stand-in watcher and notification daemon): the
watcher comes after the widget and is used all the same; the icon offers every size panels ask
for; a click and a middle click on the item
bring the window back; the about text and the tray refresh each reach the daemon as one
notification while the item stays Active; with no daemon the about text comes as its box; a
watcher that goes away leaves the window merely minimised.

    dbus-run-session --config-file=tests/xvfb/session-bus.conf -- /usr/bin/python3 status_notifier.py BUILD_DIR OUT_DIR
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import XSession, report, skip_without_tools, wait_for  # noqa: E402

try:
    import dbus
except ImportError:
    print("SKIP: python3-dbus is not installed")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
SNI = "org.kde.StatusNotifierItem"


def main():
    skip_without_tools()
    build, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    failures = []
    with XSession(build) as x:
        log = os.path.join(x.work, "services.log")
        open(log, "w").close()

        def entries(key):
            with open(log, encoding="utf-8") as f:
                return [e[key] for e in map(json.loads, f) if key in e]

        def service(kind):
            p = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_tray_services.py"), log, kind])
            x.children.append(p)
            if not wait_for(lambda: kind in entries("ready")):
                sys.exit("FAIL: the stand-in %s did not start" % kind)
            return p

        bus = dbus.SessionBus()
        # A city on the local sample feed server, selected: the tray's refresh shows its forecast.
        p = x.start_program("10\r\n8\r\nне\r\nПроба\r\n%sweather/rss/local/BUXX0008?cm_ven=LWO&cm_cat=rss&par=LWO_rss\r\n"
                            % x.base)
        if not x.wait_for(p.shown):
            sys.exit("FAIL: the window did not appear")
        time.sleep(1)
        # Both after the widget: a panel started later.
        watcher = service("watcher")
        daemon = service("notifications")

        def minimise(what):
            before = len(entries("register"))
            x.click(*p.at(340, 100), button=3)
            time.sleep(0.6)
            x.key("Down", "Down", "Down", "Return")
            if not wait_for(lambda: not x.windows() and len(entries("register")) > before):
                failures.append("%s: not minimised onto the D-Bus tray" % what)
                return None
            item = entries("register")[-1]
            name, _, path = item.partition("/")
            return bus.get_object(name, "/" + path if path else "/StatusNotifierItem")

        def status(item):
            return str(item.Get(SNI, "Status", dbus_interface="org.freedesktop.DBus.Properties"))

        def menu_click(item, label):
            path = item.Get(SNI, "Menu", dbus_interface="org.freedesktop.DBus.Properties")
            menu = bus.get_object(item.bus_name, path)
            _, layout = menu.GetLayout(0, -1, ["label"], dbus_interface="com.canonical.dbusmenu")
            ids = [int(c[0]) for c in layout[2] if str(c[1].get("label", "")).replace("&", "") == label]
            if not ids:
                failures.append("menu: no item %r" % label)
                return
            menu.Event(ids[0], "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
                       dbus_interface="com.canonical.dbusmenu")

        for method in ("Activate", "SecondaryActivate"):
            item = minimise(method)
            if item is None:
                continue
            if status(item) != "Active":
                failures.append("%s: the item's status is %s" % (method, status(item)))
            pixmaps = item.Get(SNI, "IconPixmap", dbus_interface="org.freedesktop.DBus.Properties")
            sizes = {(int(w), int(h)) for w, h, _ in pixmaps}
            if not {(s, s) for s in (16, 20, 22, 28, 40, 44, 64)} <= sizes:
                failures.append("%s: the icon offers only %s" % (method, sorted(sizes)))
            getattr(item, method)(0, 0, dbus_interface=SNI)
            if not wait_for(lambda: x.windows()):
                failures.append("%s: the window did not come back" % method)
                break
            time.sleep(1)  # the icon stays through a double click

        item = minimise("balloons")
        if item is not None:
            for label, title, seconds in (("Относно Oblakin", "Относно Oblakin", 40),
                                          ("Поднови прогнозата", None, 20)):
                before = len(entries("notify"))
                menu_click(item, label)
                if not wait_for(lambda: len(entries("notify")) > before):
                    failures.append("%s: no notification" % label)
                    continue
                time.sleep(1)
                sent = entries("notify")[before:]
                if len(sent) != 1:
                    failures.append("%s: %d notifications, not one" % (label, len(sent)))
                n = sent[0]
                print(label, "->", n)
                if n["app"] != "Oblakin" or n["timeout"] != seconds * 1000 or (title and n["summary"] != title):
                    failures.append("%s: notification %r" % (label, n))
                if n["hints"].get("desktop-entry") != "io.github.oblakin.oblakin":
                    failures.append("%s: no desktop entry in %r" % (label, n["hints"]))
                if before and n["replaces"] != entries("notify")[before - 1]["id"]:
                    failures.append("%s: does not replace the last one: %r" % (label, n))
                if status(item) != "Active":
                    failures.append("%s: the item's status is %s" % (label, status(item)))

            # No daemon: the about text comes as its box, titled Oblakin like the window.
            daemon.terminate()
            daemon.wait()
            menu_click(item, "Относно Oblakin")
            if not wait_for(lambda: x.windows()):
                failures.append("no daemon: the about text did not come as a box")
            else:
                x.screenshot(os.path.join(out, "about-box.png"))
                x.key("Return")
                wait_for(lambda: not x.windows())

            # The watcher goes: an ordinary minimise, so that the window can still come back.
            watcher.terminate()
            watcher.wait()
            time.sleep(4)
            wid = subprocess.run(["xdotool", "search", "--name", "^Oblakin$"], capture_output=True,
                                 text=True).stdout.split()
            states = [subprocess.run(["xprop", "-id", w, "WM_STATE"], capture_output=True, text=True).stdout
                      for w in wid]
            if not any("Iconic" in s for s in states):
                failures.append("watcher gone: the window is not minimised: %r" % states)
        p.end()
    report(failures)


main()

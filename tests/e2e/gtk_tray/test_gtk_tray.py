#!/usr/bin/env python3
"""The GTK backend's tray from outside, as a tray host sees it: registration with the watcher, the
item's properties and icon, the dbusmenu layout, clicks on entries and on the icon, tooltip
updates, quitting from the menu, and a watcher that comes late or goes away.

Usage: test_gtk_tray.py --probe <tray_probe executable> --out-dir <folder for logs>
"""

import argparse
import json
import os
import select
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from harness import DesktopSession  # noqa: E402
from harness.session import WAIT, wait_until  # noqa: E402
from harness.x11 import X11  # noqa: E402
from tray_host.tray_client import TrayClient, TrayHost, XEmbedTray, find_item  # noqa: E402

PROBE = None
OUT_DIR = None


class Probe:
    def __init__(self, session, *args):
        self.proc = subprocess.Popen([PROBE, *args], env=session.env(), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        self.lines = []
        first = self.next()
        if first != {"ready": True}:
            raise AssertionError("tray probe did not start: %r" % (first,))

    def next(self, timeout=WAIT):
        deadline = time.monotonic() + timeout
        data = b""
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 1)
            if not chunk:
                return None
            data += chunk
        return json.loads(data)

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)
        self.proc.stdin.close()
        self.proc.stdout.close()


class GtkTrayTest(unittest.TestCase):
    def setUp(self):
        self.session = DesktopSession(os.path.join(OUT_DIR, self._testMethodName))
        self.client = TrayClient(self.session.bus_address)
        self.host = TrayHost(self.session)
        self.probes = []

    def tearDown(self):
        for p in self.probes:
            p.close()
        self.client.close()
        self.session.close()

    def probe(self, *args):
        p = Probe(self.session, *args)
        self.probes.append(p)
        return p

    def registered_probe(self, *args):
        self.host.start()
        p = self.probe(*args)
        name, path = self.host.wait_for_item()
        return p, name, path

    def test_item_registers_and_describes_itself(self):
        _, name, path = self.registered_probe()
        self.assertEqual(path, "/StatusNotifierItem")
        self.assertTrue(name.startswith("org.kde.StatusNotifierItem-"), name)
        props = self.client.properties(name)
        self.assertEqual(props["Id"], "main-tray")
        self.assertEqual(props["Title"], "DRAVLEN")
        self.assertEqual(props["Status"], "Active")
        self.assertEqual(props["Category"], "ApplicationStatus")
        self.assertIs(props["ItemIsMenu"], False)
        self.assertEqual(props["Menu"], "/MenuBar")
        # ARGB32 in network byte order, straight alpha, rows top to bottom.
        self.assertEqual(props["IconPixmap"], [(2, 2, [255, 255, 0, 0, 128, 0, 255, 0,
                                                       0, 0, 0, 255, 40, 10, 20, 30])])
        icon_name, pixmaps, title, description = props["ToolTip"]
        self.assertEqual((title, description), ("DRAVLEN", ""))
        self.assertEqual(pixmaps, props["IconPixmap"])

    def test_item_without_an_icon_names_a_generic_one(self):
        _, name, _ = self.registered_probe("--no-icon")
        props = self.client.properties(name)
        self.assertEqual(props["IconPixmap"], [])
        self.assertEqual(props["IconName"], "application-x-executable")

    def test_menu_layout_mirrors_the_model(self):
        _, name, _ = self.registered_probe("--checked")
        layout = self.client.layout(name, "/MenuBar")
        labels = [c["props"].get("label") for c in layout["children"]]
        self.assertEqual(labels, ["Show DRAVLEN", "Status", "Launch__at login", "Not now", None, "Quit"])
        status = layout["children"][1]
        self.assertEqual(status["props"]["children-display"], "submenu")
        self.assertEqual([c["props"]["label"] for c in status["children"]], ["Online", "Away"])
        check = layout["children"][2]
        self.assertEqual(check["props"]["toggle-type"], "checkmark")
        self.assertEqual(check["props"]["toggle-state"], 1)
        self.assertIs(layout["children"][3]["props"]["enabled"], False)
        self.assertEqual(layout["children"][4]["props"]["type"], "separator")

    def test_clicks_reach_the_sink_and_leave_the_check_mark_to_the_core(self):
        probe, name, _ = self.registered_probe()
        layout = self.client.layout(name, "/MenuBar")
        for label, item_id in (("Show DRAVLEN", "show"), ("Away", "status_away"), ("Online", "status_online"),
                               ("Online", "status_online")):
            self.client.click_menu(name, "/MenuBar", find_item(layout, label)["id"])
            self.assertEqual(probe.next(), {"menu": item_id})
        check_id = find_item(layout, "Launch_at login")["id"]
        self.assertEqual(find_item(layout, "Launch_at login")["props"]["toggle-state"], 0)
        for _ in range(2):
            self.client.click_menu(name, "/MenuBar", check_id)
            self.assertEqual(probe.next(), {"menu": "autostart"})
            # The probe's sink sets no mark, so none may appear: the backend decides nothing.
            now = find_item(self.client.layout(name, "/MenuBar"), "Launch_at login")
            self.assertEqual(now["props"]["toggle-state"], 0)
        # A disabled entry and the submenu itself send nothing.
        self.client.click_menu(name, "/MenuBar", find_item(layout, "Not now")["id"])
        self.client.click_menu(name, "/MenuBar", find_item(layout, "Status")["id"])
        self.client.activate(name)
        self.assertEqual(probe.next(), {"tray": {"kind": "click", "button": "left", "state": "up"}})

    def test_a_mark_set_from_code_is_announced_to_the_host(self):
        probe, name, _ = self.registered_probe()
        check_id = find_item(self.client.layout(name, "/MenuBar"), "Launch_at login")["id"]

        def announced(state):
            # ItemsPropertiesUpdated(a(ia{sv}) updated, a(ias) removed): the entry and its new mark.
            return [s for s in self.host.signals("ItemsPropertiesUpdated") if s["path"] == "/MenuBar"
                    and [check_id, state] in [[i, p.get("toggle-state")] for i, p in s["args"][0]]]

        for state in (1, 0):
            probe.send("check autostart %d" % state)
            self.assertEqual(probe.next(), {"checked_set": "autostart", "value": bool(state), "ok": True})
            self.assertTrue(wait_until(lambda: announced(state), WAIT), self.host.signals("ItemsPropertiesUpdated"))
            now = find_item(self.client.layout(name, "/MenuBar"), "Launch_at login")
            self.assertEqual(now["props"]["toggle-state"], state)
        # Only check items have a mark; the others are refused and nothing is announced for them.
        before = len(self.host.signals("ItemsPropertiesUpdated"))
        for other in ("show", "status_online", "nothing"):
            probe.send("check %s 1" % other)
            self.assertEqual(probe.next(), {"checked_set": other, "value": True, "ok": False})
        probe.send("tooltip marker")  # a later event whose arrival bounds the wait for a stray signal
        self.assertEqual(probe.next(), {"tooltip_set": "marker"})
        self.assertTrue(wait_until(lambda: self.host.signals("NewToolTip"), WAIT))
        self.assertEqual(len(self.host.signals("ItemsPropertiesUpdated")), before)

    def test_icon_activation_is_a_left_click_release(self):
        probe, name, _ = self.registered_probe()
        self.client.activate(name, 5, 7)
        self.assertEqual(probe.next(), {"tray": {"kind": "click", "button": "left", "state": "up"}})
        self.client.secondary_activate(name)
        self.assertEqual(probe.next(), {"tray": {"kind": "click", "button": "middle", "state": "up"}})

    def test_tooltip_change_is_announced(self):
        probe, name, _ = self.registered_probe()
        probe.send("tooltip DRAVLEN - 3 unread")
        self.assertEqual(probe.next(), {"tooltip_set": "DRAVLEN - 3 unread"})
        self.assertEqual(self.client.property(name, "Title"), "DRAVLEN - 3 unread")
        self.assertEqual(self.client.property(name, "ToolTip")[2], "DRAVLEN - 3 unread")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not (self.host.signals("NewToolTip") and self.host.signals("NewTitle")):
            time.sleep(0.05)
        self.assertEqual(len(self.host.signals("NewToolTip")), 1)
        self.assertEqual(len(self.host.signals("NewTitle")), 1)

    def test_quit_from_the_menu_answers_the_host_before_the_program_ends(self):
        probe, name, _ = self.registered_probe()
        quit_id = find_item(self.client.layout(name, "/MenuBar"), "Quit")["id"]
        self.client.click_menu(name, "/MenuBar", quit_id)  # raises if the call got no reply
        self.assertEqual(probe.next(), {"menu": "quit"})
        self.assertEqual(probe.next(), {"exit": 0})
        self.assertEqual(probe.proc.wait(WAIT), 0)

    def test_item_registers_with_a_watcher_that_comes_late_or_comes_back(self):
        probe = self.probe()
        time.sleep(0.5)
        self.host.start()
        name, _ = self.host.wait_for_item()
        self.host.stop()
        second = TrayHost(self.session, name="tray-host-2").start()
        again, _ = second.wait_for_item()
        self.assertEqual(again, name)
        self.client.activate(name)
        self.assertEqual(probe.next(), {"tray": {"kind": "click", "button": "left", "state": "up"}})
        second.stop()

    def next_matching(self, probe, key, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = probe.next(max(0.1, deadline - time.monotonic()))
            if line and key in line:
                return line
        return None

    def test_without_a_watcher_an_xembed_icon_keeps_the_program_reachable(self):
        xembed = XEmbedTray(self.session).start()
        probe = self.probe()
        self.assertTrue(xembed.wait_docked(1), "the status icon docked into the XEmbed tray")
        icons = xembed.docked()
        x11 = X11(self.session.env())
        x11.click(icons[0], 12, 12)
        events = [probe.next(), probe.next()]
        self.assertEqual(events, [{"tray": {"kind": "click", "button": "left", "state": "down"}},
                                  {"tray": {"kind": "click", "button": "left", "state": "up"}}])
        # A right click pops up the same menu; once it is on screen, the keyboard picks its first
        # entry. (GTK maps the menu inside the same call that grabs the keyboard for it.)
        before = set(x11.windows_of(probe.proc.pid))
        subprocess.run(["xdotool", "mousemove", "--window", str(icons[0]), "12", "12", "click", "3"],
                       env=self.session.env(), check=True, timeout=WAIT)
        menu = wait_until(lambda: [w for w in set(x11.windows_of(probe.proc.pid)) - before
                                   if x11.info(w).get("map_state") == "IsViewable"], WAIT)
        self.assertTrue(menu, "the tray menu did not open")
        subprocess.run(["xdotool", "key", "Down", "Return"], env=self.session.env(), check=True, timeout=WAIT)
        self.assertEqual(self.next_matching(probe, "menu"), {"menu": "show"})

        # A watcher appears: the item registers and the status icon goes away ...
        self.host.start()
        name, _ = self.host.wait_for_item()
        self.assertTrue(xembed.wait_docked(0), xembed.observed())
        # ... and comes back when the watcher leaves.
        self.host.stop()
        self.assertTrue(xembed.wait_docked(1), xembed.observed())
        xembed.stop()


def main():
    global PROBE, OUT_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--out-dir", required=True)
    args, rest = parser.parse_known_args()
    PROBE = os.path.abspath(args.probe)
    OUT_DIR = args.out_dir
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

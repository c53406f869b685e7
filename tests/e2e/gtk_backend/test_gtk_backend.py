#!/usr/bin/python3
"""The GTK backend end to end: the test program (real core, GTK platform, WebKitGTK) in a private
X session, driven through pages on the local asset origin and on a loopback workbench.

Usage: test_gtk_backend.py --app <gtk_backend_app> --out-dir <folder> [unittest names...]
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.session import WAIT, DesktopSession, wait_until  # noqa: E402
from harness.workbench import ReportStore, WorkbenchServer  # noqa: E402
from harness.x11 import X11  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbench_pages  # noqa: E402

APP = None
OUT_DIR = None
LOCAL_INDEX = "dravlen-app://app.invalid/index.html"


class GtkBackendTest(unittest.TestCase):
    def setUp(self):
        self.out = os.path.join(OUT_DIR, self._testMethodName)
        os.makedirs(self.out, exist_ok=True)
        self.session = DesktopSession(self.out)
        self.addCleanup(self.session.close)
        store = ReportStore()
        self.workbench = WorkbenchServer(store)
        self.other = WorkbenchServer(store)
        self.addCleanup(self.workbench.close)
        self.addCleanup(self.other.close)
        workbench_pages.install(self.workbench, self.other)
        self.store = store
        self.report_file = os.path.join(self.session.root, "local-report.jsonl")
        self.x = X11(self.session.env())

    def start(self, start_url=None, hidden=False, **env):
        argv = [APP, "--workbench", self.workbench.origin, "--report", self.report_file]
        if start_url:
            argv += ["--start", start_url]
        if hidden:
            argv.append("--hidden")
            self.proc = self.session.launch(argv, **env)
            return None
        self.proc = self.session.launch(argv, **env)
        windows = wait_until(lambda: self.x.titled_windows(self.proc.pid, "DRAVLEN"), WAIT)
        self.assertTrue(windows, "no visible DRAVLEN window appeared")
        self.assertEqual(len(windows), 1)
        return windows[0]

    def local_reports(self):
        try:
            with open(self.report_file, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def shot(self, name, wid=None):
        """Saves a screenshot for people to look at; a window that never paints fails the test."""
        path = os.path.join(self.out, name + ".png")
        self.assertGreater(self.x.painted_screenshot(path, wid), 1, "the window shows nothing: " + path)
        return path

    def assert_refused(self, result, needle="not allowed"):
        self.assertIn("error", result, result)
        self.assertIn(needle, result["error"])

    def click_notification(self, nid):
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                        "/org/freedesktop/Notifications", "--method", "com.dravlen.Test.Notifications.Click",
                        str(nid), "token-%d" % nid], env=self.session.env(), check=True, capture_output=True,
                       timeout=WAIT)

    def assert_still_running(self):
        self.assertIsNone(self.proc.poll(), "the program ended")

    # ---------------------------------------------------------------------------------------

    def test_local_page(self):
        wid = self.start()
        reports = wait_until(self.local_reports, WAIT)
        self.assertTrue(reports, "the local page never reported")
        frame, r = reports[0]["frame"], reports[0]["report"]["results"]
        self.assertEqual(frame, LOCAL_INDEX)
        self.assertEqual(r["href"], LOCAL_INDEX)
        self.assertEqual(r["origin"], "dravlen-app://app.invalid")
        self.assertEqual(r["bridge"], "object")
        self.assertFalse(r["inline_script_ran"], "the content security policy was not applied")
        self.assertEqual(r["config"], {"ok": {"workbench": self.workbench.origin}})
        self.assertEqual(r["ping"], {"ok": {"pong": 7}})
        self.assert_refused(r["remote_only"])
        self.assert_refused(r["listen"])
        self.assert_refused(r["opener"])
        self.assert_refused(r["unknown"], "unknown command")
        self.assert_refused(r["args_not_object"], "expected a JSON object")
        self.assert_refused(r["empty_command"], "non-empty")
        self.assert_refused(r["huge"], "too large")
        self.assert_refused(r["cyclic"], "cannot be sent as JSON")

        info = self.x.info(wid)
        self.assertEqual(info["map_state"], "IsViewable")
        self.assertEqual((info["width"], info["height"]), (1280, 820))
        self.assertIn("com.dravlen.desktop", self.x.wm_class(wid))
        # GDK hands X only the icons that fit its request size; the common sizes are all there.
        self.assertLessEqual({(16, 16), (24, 24), (32, 32), (48, 48), (64, 64)}, set(self.x.icon_sizes(wid)))
        self.shot("local-page", wid)
        self.assertEqual(self.session.caught_urls(), [])
        self.assert_still_running()

    def test_hidden_start(self):
        self.start(hidden=True)
        # The page of a hidden window loads all the same.
        reports = wait_until(self.local_reports, WAIT)
        self.assertTrue(reports, "the hidden window's page never ran")
        self.assertEqual(reports[0]["report"]["results"]["ping"], {"ok": {"pong": 7}})
        windows = self.x.titled_windows(self.proc.pid, "DRAVLEN", visible_only=False)
        self.assertEqual(len(windows), 1)
        self.assertEqual(self.x.info(windows[0])["map_state"], "IsUnMapped")
        self.assertEqual(self.x.windows_of(self.proc.pid), [])
        self.assert_still_running()

    def test_close_request_hides(self):
        wid = self.start()
        self.assertTrue(wait_until(self.local_reports, WAIT))
        self.x.request_close(wid)
        # The program's close rule keeps the window and hides it; the program runs on.
        self.assertTrue(wait_until(lambda: self.x.info(wid).get("map_state") == "IsUnMapped", WAIT),
                        "the window did not hide")
        self.assertEqual(self.x.windows_of(self.proc.pid), [])
        self.assert_still_running()

    def test_scaled_geometry(self):
        # A display at scale 2: the core hears physical pixels, the page lays out in logical ones.
        wid = self.start(self.workbench.origin + "/geometry.html", GDK_SCALE="2")
        r = self.store.wait_report(WAIT, page="geometry")
        self.assertIsNotNone(r, "the page never reported")
        g = r["geometry"]["ok"]
        self.assertEqual((g["width"], g["height"], g["scale"]), (2560, 1640, 2))
        self.assertTrue(g["visible"])
        self.assertEqual([(m["width"], m["height"], m["scale"]) for m in g["monitors"]], [(1600, 1000, 2)])
        self.assertEqual(r["dpr"], 2)
        self.assertEqual(r["inner"], [1280, 820])
        info = self.x.info(wid)
        self.assertEqual((info["width"], info["height"]), (2560, 1640))

    def test_remote_page(self):
        self.start(self.workbench.origin + "/remote.html")
        r = self.store.wait_report(WAIT, page="remote")
        self.assertIsNotNone(r, "the workbench page never reported")
        self.assertEqual(r["echo"], {"ok": {"echo": {"a": 1, "text": "h\u00e9llo"},
                                            "frame": self.workbench.origin + "/remote.html"}})
        self.assert_refused(r["local_ping"])
        self.assert_refused(r["get_config"])
        self.assert_refused(r["report_cmd"])
        self.assert_still_running()

    def notify_from_the_page(self, body_markup):
        """The desktop page's notification and badges as the stand-in server saw them."""
        observed = self.session.start_desktop_services(body_markup=body_markup)
        self.start(self.workbench.origin + "/desktop.html")
        r = self.store.wait_report(WAIT, page="desktop")
        self.assertIsNotNone(r, "the page never reported")
        self.assertEqual(r, {"page": "desktop", "notify": {"ok": None}, "badge_on": {"ok": None},
                             "badge_off": {"ok": None}})
        seen = wait_until(lambda: len([e for e in observed() if e["kind"] != "ready"]) >= 3 and observed(), WAIT)
        self.assertTrue(seen, "missing observations: %r" % observed())
        notes = [e for e in seen if e["kind"] == "notify"]
        self.assertEqual(len(notes), 1)
        return notes[0], [e for e in seen if e["kind"] == "launcher"]

    def test_desktop_services(self):
        note, badges = self.notify_from_the_page(body_markup=False)
        # A server that shows bodies as plain text gets the page's text as it is.
        self.assertEqual((note["app"], note["summary"], note["body"]), ("DRAVLEN", "Unread: 3", "caf\u00e9 <b>&amp;</b>"))
        self.assertEqual(note["actions"][0::2], ["default"], "a click on the body has an action to invoke")

        # A click on another program's notification is not ours; a click on ours is told.
        clicked = lambda: [r for r in self.local_reports() if r.get("report") == "notification clicked"]
        self.click_notification(note["id"] + 100)
        self.click_notification(note["id"])
        self.assertTrue(wait_until(clicked, WAIT), "the click on the notification was not heard")
        self.assertEqual(len(clicked()), 1)
        self.assertEqual([b["app_uri"] for b in badges], ["application://com.dravlen.desktop.desktop"] * 2)
        # The program's own object on the bus, named after its application id.
        self.assertEqual([b["path"] for b in badges], ["/com/dravlen/desktop/launcher"] * 2)
        # A passive count, never the attention mark that makes docks bounce or flash.
        self.assertEqual([b["properties"] for b in badges],
                         [{"count": 7, "count-visible": True}, {"count": 0, "count-visible": False}])

    def test_notification_body_is_text_for_a_server_that_reads_markup(self):
        # Otherwise a page's <a href> or <img> would show as if the program had sent it.
        note, _ = self.notify_from_the_page(body_markup=True)
        self.assertEqual((note["summary"], note["body"]), ("Unread: 3", "caf\u00e9 &lt;b&gt;&amp;amp;&lt;/b&gt;"))

    def test_frames(self):
        wid = self.start(self.workbench.origin + "/frames.html")
        found = self.store.wait_for(lambda _: len(self.store.find(page="frame")) >= 4 and self.store.find(page="frame"),
                                    WAIT)
        self.assertTrue(found, "not every frame reported: %r" % self.store.find(page="frame"))
        by_name = {f["name"]: f for f in found}
        self.assertEqual(by_name["top"]["echo"]["ok"]["frame"], self.workbench.origin + "/frames.html")
        # A same-origin frame calls as itself, with its own address.
        self.assertEqual(by_name["same"]["echo"]["ok"]["frame"], self.workbench.origin + "/frame.html?name=same")
        self.assert_refused(by_name["cross"]["echo"])
        self.assertEqual(by_name["sandboxed"]["origin"], "null")
        self.assert_refused(by_name["sandboxed"]["echo"])
        self.shot("frames", wid)

    def test_page_code_cannot_reach_the_transport(self):
        self.start(self.workbench.origin + "/reach.html")
        found = self.store.wait_for(lambda _: len(self.store.find(page="reach")) >= 2 and self.store.find(page="reach"),
                                    WAIT)
        self.assertTrue(found, "the page and its frame never reported: %r" % self.store.find(page="reach"))
        for frame in found:
            # The page API alone; the way to the shell lives in the bridge's own world.
            self.assertEqual(frame["found"], ["dravlen"], frame)
            self.assertEqual(frame["posted"], [], frame)
            self.assertEqual((frame["call"], frame["input"]), ("undefined", "undefined"), frame)
        self.assert_still_running()

    def test_a_frame_is_named_by_its_page_not_by_the_address_it_is_loading(self):
        asked, release = threading.Event(), threading.Event()

        def held():
            asked.set()
            release.wait(WAIT)
            return "<!DOCTYPE html><p>held</p>"
        self.workbench.page("/held.html", held, Content_Security_Policy=workbench_pages.SELF_ONLY)
        self.workbench.page("/held-asked", lambda: "yes" if asked.is_set() else "no", "text/plain")
        self.addCleanup(release.set)
        self.start(self.workbench.origin + "/impostor.html")
        impostor = self.store.wait_report(WAIT, page="impostor")
        self.assertIsNotNone(impostor, "the foreign frame never reported: %r" % self.store.hits)
        self.assertTrue(asked.is_set(), "the frame's navigation never reached the workbench")
        self.assertEqual(impostor["href"], self.other.origin + "/impostor-frame.html")
        self.assert_refused(impostor["echo"])
        release.set()
        self.assert_still_running()

    def test_events(self):
        wid = self.start(self.workbench.origin + "/events.html")
        top = self.store.wait_report(WAIT, page="events-top")
        self.assertIsNotNone(top, "the events page never reported")
        listeners = self.store.wait_for(lambda _: len(self.store.find(page="listener")) >= 2
                                        and self.store.find(page="listener"), WAIT)
        self.assertTrue(listeners, "the listening frames never reported")
        by_name = {f["name"]: f for f in listeners}
        first = {"n": 1, "text": "caf\u00e9 \"q\" </script>"}
        # The top page unlistened after the first event.
        self.assertEqual(top["got"], [first])
        self.assertEqual(by_name["same"]["listen"], "ok")
        self.assertEqual(by_name["same"]["got"], [first, {"n": 2}])
        self.assertIn("not allowed", by_name["cross"]["listen"])
        self.assertEqual(by_name["cross"]["got"], [])
        self.shot("events", wid)

    def test_navigation(self):
        self.start(self.workbench.origin + "/nav.html")
        stayed = self.store.wait_report(WAIT, page="nav-stayed")
        self.assertIsNotNone(stayed, "the page did not survive its blocked navigations")
        self.assertEqual(stayed["href"], self.workbench.origin + "/nav.html")
        landed = self.store.wait_report(WAIT, page="landed")
        self.assertIsNotNone(landed, "a same-origin navigation did not load")
        # A foreign subframe loads in place and is not a window navigation.
        self.assertTrue(self.store.find(page="sub-loaded"))
        self.assertEqual(self.store.find(page="foreign-loaded"), [])
        caught = wait_until(lambda: len(self.session.caught_urls()) >= 2 and self.session.caught_urls(), WAIT)
        self.assertEqual(sorted(caught or []), sorted(["mailto:someone@example.com?subject=hi",
                                                        self.other.origin + "/foreign.html"]))

    def test_new_windows(self):
        wid = self.start(self.workbench.origin + "/popup.html")
        self.assertIsNotNone(self.store.wait_report(WAIT, page="popup-ready"))
        info = self.x.info(wid)
        third = info["width"] // 3
        middle = info["height"] // 2
        self.x.click(wid, third // 2, middle)
        self.assertIsNotNone(self.store.wait_report(WAIT, page="popup-click", what="open"))
        self.x.click(wid, third + third // 2, middle)
        self.assertIsNotNone(self.store.wait_report(WAIT, page="popup-click", what="blank"))
        self.x.click(wid, 2 * third + third // 2, middle, modifiers=("ctrl",))
        self.assertIsNotNone(self.store.wait_report(WAIT, page="popup-click", what="plain"))
        expected = sorted([self.other.origin + "/popup-target.html", "https://example.com/blank-link",
                           self.workbench.origin + "/landed.html"])
        caught = wait_until(lambda: len(self.session.caught_urls()) >= 3 and self.session.caught_urls(), WAIT)
        self.assertEqual(sorted(caught or []), expected)
        self.assertEqual(self.store.find(page="landed"), [], "the Ctrl-click navigated the page")
        self.assertEqual(len(self.x.windows_of(self.proc.pid)), 1, "a second window appeared")
        self.assertFalse(any(h[2] == "/popup-target.html" for h in self.store.hits))
        self.shot("popup", wid)


def main():
    global APP, OUT_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out-dir", required=True)
    args, rest = parser.parse_known_args()
    APP = os.path.abspath(args.app)
    OUT_DIR = os.path.abspath(args.out_dir)
    os.makedirs(OUT_DIR, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

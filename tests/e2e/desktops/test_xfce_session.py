#!/usr/bin/env python3
"""The real program on an XFCE desktop: xfwm4 and XFCE's panel, whose notification area is a real
StatusNotifierItem host, on a throw-away X server, bus and runtime folder. Driven from outside as
the panel and a user do: the item over D-Bus, the window through the X server.

Usage: test_xfce_session.py --shell <dravlen executable> --out-dir <folder for logs> [tests]
Exits with 77 when the machine cannot run the session at all.
"""

import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "shell_flow"))
import fallback_view  # noqa: E402
from harness.session import WAIT, run_session_tests, wait_settled, wait_until  # noqa: E402
from harness.session_case import LINK, TraySessionCase, configure  # noqa: E402
from harness.x11 import RootMessages, X11  # noqa: E402
from harness.xfce import XfceSession  # noqa: E402
from tray_host.tray_client import TrayClient  # noqa: E402

APP_ID = "com.dravlen.desktop"


class XfceCase(TraySessionCase, unittest.TestCase):
    """The session and the ways to drive the program in it; the tests are in the subclasses."""

    session_class = XfceSession
    session_options = {"screen": "1600x1000x24"}
    desktop_env = {"XDG_CURRENT_DESKTOP": "XFCE"}

    def setUp(self):
        super().setUp()
        self.client = TrayClient(self.session.bus_address)
        self.addCleanup(self.client.close)
        self.x11 = X11(self.session.env(**self.desktop_env))

    # ---- driving the program ----------------------------------------------------------------

    def start(self):
        """Starts the program; returns once the panel lists its tray item."""
        self.launch_program()
        items = wait_until(self.client.registered_items, WAIT)
        self.assertTrue(items, "the program's item registered with the panel's watcher")
        self.item_found(*items[-1])
        self.assertTrue(self.wait_mapped(True), "the main window shows")
        return self.proc

    def window(self):
        wid = wait_until(lambda: self.x11.main_window(self.proc.pid, "DRAVLEN"), WAIT)
        self.assertTrue(wid, "the main window exists")
        return wid

    def mapped(self):
        wid = self.x11.main_window(self.proc.pid, "DRAVLEN")
        return wid is not None and self.x11.info(wid).get("map_state") == "IsViewable"

    def wait_mapped(self, expected):
        return wait_until(lambda: self.mapped() == expected, WAIT)

    def focused(self):
        return "FOCUSED" in self.x11.wm_state(self.window())

    def geometry(self, predicate=lambda g: True):
        """The window's place and size once `predicate` holds and xfwm4 has stopped moving it."""
        found = wait_settled(lambda: self.x11.geometry(self.window()), predicate)
        self.assertIsNotNone(found, "the window never settled: %r" % (self.x11.geometry(self.window()),))
        return found

    def place(self, x, y, width, height):
        before = self.geometry()
        self.x11.place(self.window(), x, y, width, height)
        return self.geometry(lambda g: g[2:] == (width, height) and g[:2] != before[:2])

    def close_window(self):
        # The title bar's close button: xfwm4 sends WM_DELETE_WINDOW.
        self.x11.request_close(self.window())

    def assert_item_gone(self):
        self.assertTrue(wait_until(lambda: not self.client.registered_items(), WAIT), "its item left the panel")

    def state_file(self):
        return os.path.join(self.session.config_home, APP_ID, ".window-state.json")

    def saved_state(self):
        with open(self.state_file(), encoding="utf-8") as f:
            return json.load(f)["main"]

    def outer(self, geometry):
        """The window's rectangle with xfwm4's frame: (left, top, right, bottom)."""
        x, y, width, height = geometry
        left, right, top, bottom = self.x11.frame(self.window())
        return (x - left, y - top, x + width + right, y + height + bottom)

    def assert_inside_work_area(self, geometry, what):
        ax, ay, aw, ah = self.session.work_area()
        left, top, right, bottom = self.outer(geometry)
        self.assertTrue(left >= ax and top >= ay and right <= ax + aw and bottom <= ay + ah,
                        "%s: outer %r inside the work area %r" % (what, (left, top, right, bottom), (ax, ay, aw, ah)))
        self.assertFalse(self.x11.maximized(self.window()), what + ": not maximised by xfwm4")



class XfceTest(XfceCase):
    """A 1600x1000 screen under XFCE's top panel."""

    def test_page_renders_and_the_panels_quit_ends_the_program(self):
        self.start()
        shot = os.path.join(self.session.out_dir, "page.png")
        # Two loopback regions and no choice yet: the local page asks for one.
        seen = wait_until(lambda: fallback_view.read(self.x11.screenshot(shot, self.window()))["view"] == "picker",
                          WAIT, interval=0.5)
        self.assertTrue(seen, "the region picker is painted (see %s)" % shot)
        self.assertGreater(X11.colours(shot), 16, "more than a blank frame")
        # The whole screen, the panel's tray icon included, for a person to look at.
        self.x11.screenshot(os.path.join(self.session.out_dir, "screen.png"))
        self.quit()

    def test_close_and_the_tray_bring_the_window_back_where_it_was(self):
        self.start()
        placed = self.place(310, 170, 1000, 700)
        activate = lambda: self.client.activate(self.item, path=self.item_path)  # noqa: E731 - a click on the icon
        for bring_back in (activate, lambda: self.menu("Show DRAVLEN")):
            self.close_window()
            self.assertTrue(self.wait_mapped(False), "closing hides the window")
            self.assertIsNone(self.proc.poll(), "the program keeps running")
            bring_back()
            self.assertTrue(self.wait_mapped(True), "the tray brings it back")
            self.assertEqual(self.geometry(lambda g: g[2:] == (1000, 700)), placed, "where the user left it")
            self.assertTrue(wait_until(self.focused, WAIT), "with the focus")
        self.quit()

    def test_a_link_brings_the_hidden_window_back(self):
        self.start()
        self.close_window()
        self.assertTrue(self.wait_mapped(False))
        self.launch_link()
        self.assertTrue(self.wait_mapped(True), "the link shows the window")
        self.assertTrue(wait_until(self.focused, WAIT), "with the focus")
        self.assertEqual(len(self.client.registered_items()), 1, "the later copy built no tray")
        self.quit()

    def test_a_later_launch_asks_xfwm4_once_to_activate_the_window(self):
        # Each present is one _NET_ACTIVE_WINDOW request, and a launch is one user action: with no
        # startup id, a launcher's (which carries the time of the click), and one that is only a
        # time, for which GTK presents the window by itself (gtk_window_set_startup_id).
        self.start()
        wid = self.window()
        requests = RootMessages(self.session, self.x11)
        for i, startup_id in enumerate((None, "xfce4-panel-1-e2e-dravlen-0_TIME1001", "_TIME1002")):
            with self.subTest(startup_id=startup_id):
                self.close_window()
                self.assertTrue(self.wait_mapped(False))
                requests.span()
                env = dict(self.desktop_env, **({"DESKTOP_STARTUP_ID": startup_id} if startup_id else {}))
                later = self.session.launch([self.shell, LINK], name="link-%d" % i, **env)
                self.assertEqual(later.wait(WAIT), 0, "the later copy hands the link over and ends")
                self.assertTrue(self.wait_mapped(True), "the link shows the window")
                self.assertTrue(wait_until(self.focused, WAIT), "with the focus")
                self.assertEqual(requests.activations(wid), 1, "one request to activate the window")
        self.quit()

    def test_place_and_size_survive_quit_and_a_new_start(self):
        self.start()
        placed = self.place(260, 180, 1040, 690)
        self.quit()
        self.start()
        self.assertEqual(self.geometry(lambda g: g == placed), placed)
        self.quit()

    def test_maximised_at_quit_comes_back_maximised_and_returns_to_its_normal_place(self):
        self.start()
        normal = self.place(240, 160, 1000, 700)
        self.x11.set_maximized(self.window(), True)
        self.assertTrue(wait_until(lambda: self.x11.maximized(self.window()), WAIT), "xfwm4 maximised it")
        self.geometry(lambda g: g[2] > 1000)
        self.quit()
        self.assertTrue(self.saved_state()["maximized"])

        self.start()
        self.assertTrue(wait_until(lambda: self.x11.maximized(self.window()), WAIT), "maximised again")
        self.geometry(lambda g: g[2] > 1000)
        self.x11.screenshot(os.path.join(self.session.out_dir, "maximised-again.png"))
        self.x11.set_maximized(self.window(), False)
        self.assertTrue(wait_until(lambda: not self.x11.maximized(self.window()), WAIT))
        self.assertEqual(self.geometry(lambda g: g[2] <= 1000), normal, "un-maximised to the last normal place")
        self.quit()


class XfceSmallScreenTest(XfceCase):
    """A 1280x800 laptop screen under XFCE's top panel."""

    session_options = {"screen": "1280x800x24"}

    def test_first_window_fits_the_screen_and_is_not_maximised(self):
        # xfwm4 maximises a new window whose frame reaches the work area's extent on both axes;
        # then the next Quit would save "maximised" and the user's size is gone.
        self.start()
        geometry = self.geometry()
        self.assert_inside_work_area(geometry, "first start")
        self.x11.screenshot(os.path.join(self.session.out_dir, "first-start.png"))
        self.quit()
        saved = self.saved_state()
        self.assertFalse(saved["maximized"])
        self.assertEqual((saved["width"], saved["height"]), geometry[2:], "the fitted size is what is kept")

    def test_a_saved_size_larger_than_the_screen_is_fitted(self):
        # Saved on a 1920x1200 monitor, started on this one.
        os.makedirs(os.path.dirname(self.state_file()), exist_ok=True)
        with open(self.state_file(), "w", encoding="utf-8") as f:
            json.dump({"main": {"width": 1500, "height": 1000, "x": 200, "y": 100, "prev_x": 200, "prev_y": 100,
                                "maximized": False, "visible": True, "decorated": True, "fullscreen": False}}, f)
        self.start()
        geometry = self.geometry()
        self.assert_inside_work_area(geometry, "saved 1500x1000")
        self.assertGreaterEqual(geometry[2:], (960, 600), "no smaller than the minimum")
        self.x11.screenshot(os.path.join(self.session.out_dir, "saved-too-large.png"))
        self.quit()
        self.assertFalse(self.saved_state()["maximized"])


if __name__ == "__main__":
    run_session_tests(configure)

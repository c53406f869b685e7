#!/usr/bin/env python3
"""The real program on weston 10's desktop shell, a Wayland desktop with a panel and no tray,
on a throw-away runtime folder and bus. Driven from outside as a user does, with the pointer;
watched through weston's scene graph and protocol log.

Usage: test_weston_session.py --shell <dravlen executable> --out-dir <folder for logs> [tests]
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
from harness.session_case import SessionCase, configure  # noqa: E402
from harness.wayland import WestonSession  # noqa: E402
from harness.x11 import X11  # noqa: E402

APP_ID = "com.dravlen.desktop"
SCREEN = (1280, 800)
# weston's desktop-shell panel along the top; it places new windows below it.
PANEL = 32
# GTK's own title bar (the default theme): the close button sits this far in from the window's
# top-right corner.
CLOSE_BUTTON = (18, 18)


class WestonTest(SessionCase, unittest.TestCase):
    session_class = WestonSession
    session_options = {"screen": SCREEN}
    desktop_env = {"XDG_CURRENT_DESKTOP": "weston"}

    def start(self):
        self.launch_program()
        self.assertTrue(wait_until(self.view, WAIT), "the main window shows")
        return self.proc

    def view(self):
        """weston's view of the main window, or None while it is not on screen."""
        views = [v for v in self.session.views(self.proc.pid) if v["title"] == "DRAVLEN" and "surface" in v]
        return views[0] if views else None

    def window(self, predicate=lambda w: True, part="window"):
        """The window's rectangle (x0, y0, x1, y1) once `predicate` holds and it has settled:
        without the shadows ("window", as long as GTK marks it), or the whole surface."""
        found = wait_settled(lambda: (self.view() or {}).get(part), predicate)
        self.assertIsNotNone(found, "the window never settled: %r" % (self.view(),))
        return found

    def close_window(self):
        x0, y0, x1, _ = self.window()
        self.session.click(x1 - CLOSE_BUTTON[0], y0 + CLOSE_BUTTON[1])

    def quit(self):
        """The desktop entry's Quit action, as weston's panel launcher or a terminal runs it."""
        later = self.session.launch([self.shell, "--quit"], name="quit-%d" % self.runs)
        self.assertEqual(later.wait(WAIT), 0)
        self.assertEqual(self.proc.wait(WAIT), 0, "Quit ends the program")

    def saved_state(self):
        with open(os.path.join(self.session.config_home, APP_ID, ".window-state.json"), encoding="utf-8") as f:
            return json.load(f)["main"]

    def test_page_renders_and_the_window_fits_below_the_panel(self):
        self.start()
        x0, y0, x1, y1 = self.window()
        # weston places a new surface inside its work area only when the whole surface, GTK's
        # shadows included, fits there; else at the corner, with the close button off screen.
        self.assertTrue(0 <= x0 and PANEL <= y0 and x1 <= SCREEN[0] and y1 <= SCREEN[1],
                        "the window %r lies on the screen below the panel" % ((x0, y0, x1, y1),))
        shot = os.path.join(self.session.out_dir, "screen.png")
        seen = wait_until(lambda: fallback_view.read(self.session.screenshot(shot))["view"] == "picker", WAIT,
                          interval=0.5)
        self.assertTrue(seen, "the region picker is painted (see %s)" % shot)
        self.assertGreater(X11.colours(shot), 16, "more than a blank frame")
        self.quit()

    def test_close_minimises_and_a_link_brings_the_window_back(self):
        self.start()
        self.close_window()
        self.assertTrue(wait_until(lambda: self.session.requests(r"xdg_toplevel@\d+\.set_minimized\("), WAIT),
                        "with no tray, the close button minimises the window")
        self.assertTrue(wait_until(lambda: self.view() is None, WAIT), "weston took it off the screen")
        self.assertFalse(self.session.requests(r"xdg_toplevel@\d+\.destroy\("), "the window was not taken down")
        self.assertIsNone(self.proc.poll(), "the program keeps running")
        # weston's shell lists no minimised windows; starting the program again, or a link, is
        # the way back.
        self.launch_link()
        self.assertTrue(wait_until(self.view, WAIT), "the link brings the window back on screen")
        self.session.screenshot(os.path.join(self.session.out_dir, "back.png"))
        self.quit()

    def test_size_survives_quit_and_a_new_start(self):
        self.start()
        x0, y0, x1, y1 = self.window()
        before = self.window(part="surface")
        # A drag of the window's bottom-right corner (in the shadow GTK keeps for resizing), to a
        # size above the minimum.
        self.session.drag(x1 + 3, y1 + 3, x1 - 150, y1 - 40)
        extent = lambda r: (r[2] - r[0], r[3] - r[1])  # noqa: E731
        chosen = extent(self.window(lambda s: extent(s)[0] < extent(before)[0], part="surface"))
        self.quit()
        self.assertFalse(self.saved_state()["maximized"])
        self.start()
        again = self.window(lambda s: extent(s) == chosen, part="surface")
        self.assertEqual(extent(again), chosen)
        self.quit()


if __name__ == "__main__":
    run_session_tests(configure)

#!/usr/bin/python3
"""A shell that stays up for days: the engine's web process killed under the workbench, with the
window shown and hidden in the tray, and killed again and again; the workbench's server gone in
the middle of a session and back.

Usage: test_long_life.py --shell <dravlen> --regions <id=url,...> --out-dir <folder> [names...]
"""

import argparse
import os
import signal
import sys
import time
import unittest
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)
import test_shell_flow as flow  # noqa: E402
from harness.session import WAIT, wait_until  # noqa: E402
from tray_host.tray_client import TrayHost  # noqa: E402


class EngineDeathTest(flow.ShellCase):
    def setUp(self):
        super().setUp()
        # A desktop with a tray, where closing the window hides it (without one it is minimised).
        TrayHost(self.session).start()

    def kill_web_processes(self):
        """What the kernel's out-of-memory killer does: SIGKILL, no chance to clean up."""
        victims = self.web_processes()
        self.assertTrue(victims, "no web process found under the program")
        for pid in victims:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return victims

    def live_arrival(self, origin, count):
        """The count-th arrival, and that the bridge answered it: a live page, not a picture."""
        arrived = self.arrival(origin, count)
        self.assertEqual(arrived["link"], {"ok": None}, "the bridge did not answer the reloaded page")
        return arrived

    def test_a_killed_web_process_comes_back_shown_and_hidden(self):
        intl = self.workbench("intl")
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.live_arrival(intl.origin, 1)

        self.kill_web_processes()
        self.assertEqual(self.live_arrival(intl.origin, 2)["href"], intl.origin + "/")
        self.shot("shown-after-kill", wid)
        self.assertEqual(self.visible_windows(), [wid])

        # Hidden in the tray: it comes back unseen, and is live when the user opens it.
        self.x.request_close(wid)
        self.assertTrue(wait_until(lambda: self.visible_windows() == [], WAIT), "the window did not hide")
        self.kill_web_processes()
        self.live_arrival(intl.origin, 3)
        time.sleep(0.5)
        self.assertEqual(self.visible_windows(), [], "the recovery showed the hidden window")
        self.session.launch([flow.SHELL], name="second").wait(WAIT)
        wid = wait_until(self.main_window, WAIT)
        self.assertTrue(wid, "the window did not come back")
        self.shot("hidden-then-shown", wid)
        self.assertEqual(len(self.loads(intl.origin)), 3, "one load per death, and none for the show")
        self.assert_running()

    def test_a_crash_loop_stops_at_a_view_that_says_so_and_retry_brings_the_workbench(self):
        intl = self.workbench("intl")
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.live_arrival(intl.origin, 1)
        for n in (2, 3, 4):
            self.kill_web_processes()
            self.live_arrival(intl.origin, n)
        # The fourth death within minutes: no more automatic reloads, a view the user acts on.
        self.kill_web_processes()
        self.wait_view(wid, "offline", "stopped")
        time.sleep(3)
        self.assertEqual(len(self.loads(intl.origin)), 4, "the workbench was reloaded past the bound")
        # The stopped view's own process dying brings the view back, not the workbench.
        self.kill_web_processes()
        self.assertTrue(wait_until(lambda: self.web_processes(), WAIT), "no web process came back")
        seen = self.wait_view(wid, "offline", "stopped-again")
        self.assertEqual(len(self.loads(intl.origin)), 4)
        self.assert_running()

        self.click(wid, seen["retry"])
        self.live_arrival(intl.origin, 5)
        self.shot("workbench-after-retry", wid)


class WorkbenchLostTest(flow.ShellCase):
    # The workbench keeps talking to its server; when it gets no answer it reloads itself, as a
    # real one does after a lost connection, and that load finds nobody.
    PING = """
(function tick() {
  fetch('/ping', { cache: 'no-store' }).then(function () { setTimeout(tick, 200); },
                                             function () { location.reload(); });
})();
"""

    def test_a_server_gone_mid_session_shows_the_offline_view_and_the_workbench_returns_by_itself(self):
        intl = self.workbench("intl", self.PING)
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.arrival(intl.origin, 1)

        self.assertTrue(wait_until(lambda: [h for h in self.hits(intl.origin) if h[2] == "/ping"], WAIT),
                        "the workbench never talked to its server")
        intl.close()
        # The local page's offline view, not the engine's "Could not connect" text.
        self.wait_view(wid, "offline", "lost")
        self.assert_running()

        # Back: nobody clicks, the page finds it on its next try.
        self.workbench("intl", self.PING)
        self.assertEqual(self.arrival(intl.origin, 2)["href"], intl.origin + "/")
        self.shot("workbench-back", wid)
        self.assertEqual(self.visible_windows(), [wid])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--regions", required=True)
    parser.add_argument("--out-dir", required=True)
    args, rest = parser.parse_known_args()
    flow.SHELL = os.path.abspath(args.shell)
    flow.OUT_DIR = os.path.abspath(args.out_dir)
    for entry in args.regions.split(","):
        region, url = entry.split("=", 1)
        flow.REGIONS[region] = urlsplit(url).port
    os.makedirs(flow.OUT_DIR, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A shell that stays up for days: the engine's web process killed under the workbench, with the
window shown and hidden in the tray, and killed again and again; a web process that stops
answering; the workbench's server gone in the middle of a session and back.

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


class LongLifeCase(flow.ShellCase):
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


class EngineDeathTest(LongLifeCase):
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


class StuckPageTest(LongLifeCase):
    # Each load of the workbench listens for links and says so; a link that reaches it is reported,
    # and so is a press of the mouse.
    LISTEN = """
(async function () {
  document.addEventListener('mousedown', function () { report({ page: 'pressed', origin: location.origin }); });
  await window.dravlen.listen('desktop://deep-link', function (e) {
    report({ page: 'heard', origin: location.origin, payload: e.payload });
  });
  report({ page: 'listening', origin: location.origin });
})();
"""

    def gone(self, pid):
        """Ended and reaped, or at least ended (a zombie its parent has yet to collect)."""
        try:
            with open("/proc/%d/stat" % pid) as f:
                stat = f.read()
        except OSError:
            return True
        return stat[stat.rindex(")") + 2] in "ZX"

    def test_a_stopped_web_process_is_killed_and_the_page_comes_back_in_a_new_one(self):
        intl = self.workbench("intl", self.LISTEN)
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.live_arrival(intl.origin, 1)
        self.assertTrue(self.store.wait_for(lambda _: self.store.find(page="listening", origin=intl.origin), WAIT))

        # The pointer rests on the page, which took a click: the engine waits for no answer to a
        # move of the pointer, and a move sent to the stopped process would hold back the clicks
        # behind it, so the clicks below come where the pointer already is.
        self.x.click(wid, 640, 400)
        self.assertTrue(self.store.wait_for(lambda _: self.store.find(page="pressed", origin=intl.origin), WAIT))
        stuck = self.web_processes()
        self.assertTrue(stuck, "no web process found under the program")
        for pid in stuck:
            os.kill(pid, signal.SIGSTOP)
        try:
            # The engine finds a page unresponsive when it waits for an answer that does not come:
            # the user clicks on the frozen window, again and again, as a user would.
            deadline = time.monotonic() + 3 * WAIT
            while len(self.store.find(page="arrived", origin=intl.origin)) < 2:
                self.assertLess(time.monotonic(), deadline, "the stuck page never came back")
                self.x.click_in_place()
                time.sleep(1)
            self.assertTrue(wait_until(lambda: all(self.gone(pid) for pid in stuck), WAIT),
                            "the stopped web process was left behind")
        finally:
            for pid in stuck:
                if not self.gone(pid):
                    os.kill(pid, signal.SIGKILL)
        arrived = self.live_arrival(intl.origin, 2)
        self.assertEqual(arrived["href"], intl.origin + "/")
        fresh = self.web_processes()
        self.assertTrue(fresh and not set(fresh) & set(stuck), "the page is not in a new process: %r" % fresh)

        # Events reach the page again.
        self.assertTrue(self.store.wait_for(
            lambda _: len(self.store.find(page="listening", origin=intl.origin)) >= 2, WAIT))
        self.session.launch([flow.SHELL, flow.DEEP_LINK], name="link").wait(WAIT)
        heard = self.store.wait_for(lambda _: self.store.find(page="heard", payload=flow.DEEP_LINK), WAIT)
        self.assertTrue(heard, "the link never reached the page in its new process")
        self.shot("unstuck", wid)
        self.assertEqual(self.visible_windows(), [wid])
        self.assertEqual(len(self.loads(intl.origin)), 2, "one load for the stuck page, no more")
        self.assert_running()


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

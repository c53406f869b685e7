#!/usr/bin/env python3
"""The shell's tray and window presence, driven from outside as a user and a tray host would: the
menu over dbusmenu, close hides, the tray and a second launch bring the window back, the launch at
login switch, login starts, and the window state kept across Quit and the next start.

Usage: test_shell_tray.py --shell <dravlen executable> --out-dir <folder for logs>
"""

import argparse
import fcntl
import json
import os
import signal
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "session"))
sys.path.insert(0, os.path.join(HERE, "..", "shell_flow"))
import fallback_view  # noqa: E402
from harness import DesktopSession  # noqa: E402
from harness.session import WAIT, wait_settled, wait_until  # noqa: E402
from harness.workbench import ReportStore, WorkbenchServer  # noqa: E402
from harness.x11 import X11  # noqa: E402
from test_single_instance import ACK, read_frame  # noqa: E402
from tray_host.tray_client import TrayClient, TrayHost, find_item  # noqa: E402

# A workbench page that listens for presence and reports each event to its own server.
PRESENCE_JS = """
function report(body) { return fetch('/report', { method: 'POST', body: JSON.stringify(body) }); }
var heard = 0;
window.dravlen.listen('desktop://tray-status', function (e) {
  heard += 1;  // reports may reach the server out of order; the count keeps the events' order
  report({ page: 'status', status: e.payload, seq: heard });
})
  .then(function () { report({ page: 'listening' }); }, function (err) { report({ page: 'refused', error: String(err) }); });
"""

SHELL = None
OUT_DIR = None
REGIONS = 1
APP_ID = "com.dravlen.desktop"


class ShellTrayTest(unittest.TestCase):
    SCREEN = "1600x1000x24"

    def setUp(self):
        self.session = DesktopSession(os.path.join(OUT_DIR, self._testMethodName), screen=self.SCREEN)
        try:
            self.client = TrayClient(self.session.bus_address)
            self.host = TrayHost(self.session).start()
        except BaseException:
            self.session.close()
            raise
        self.x11 = X11(self.session.env())
        self.proc = None
        self.runs = 0

    def tearDown(self):
        self.client.close()
        self.session.close()

    # ---- driving the shell ------------------------------------------------------------------

    def start(self, *args):
        """Starts the shell; returns its process once its tray item is registered."""
        before = len(self.host.registrations())
        self.runs += 1
        proc = self.session.launch([SHELL, *args], name="shell-%d" % self.runs)
        ok = wait_until(lambda: len(self.host.registrations()) > before, WAIT)
        self.assertTrue(ok, "the shell's tray item registered")
        reg = self.host.registrations()[-1]
        self.item = reg["bus_name"]
        self.menu_path = self.client.property(self.item, "Menu")
        self.proc = proc
        return proc

    def start_with_env(self, **env):
        """Starts the shell with extra environment (the language, say)."""
        before = len(self.host.registrations())
        self.runs += 1
        self.proc = self.session.launch([SHELL], name="shell-%d" % self.runs, **env)
        self.assertTrue(wait_until(lambda: len(self.host.registrations()) > before, WAIT))
        self.item = self.host.registrations()[-1]["bus_name"]
        self.menu_path = self.client.property(self.item, "Menu")
        return self.proc

    def find_window(self):
        """The main window's X window, or None while it has none (a window created hidden gets
        one only when first shown)."""
        return self.x11.main_window(self.proc.pid, "DRAVLEN")

    def window(self):
        wid = wait_until(self.find_window, WAIT)
        self.assertTrue(wid, "the main window exists")
        return wid

    def mapped(self):
        wid = self.find_window()
        return wid is not None and self.x11.info(wid).get("map_state") == "IsViewable"

    def wait_mapped(self, expected, timeout=WAIT):
        return wait_until(lambda: self.mapped() == expected, timeout)

    def click(self, label):
        layout = self.client.layout(self.item, self.menu_path)
        entry = find_item(layout, label)
        self.assertIsNotNone(entry, "menu entry %r" % label)
        self.client.click_menu(self.item, self.menu_path, entry["id"])

    def settled(self):
        """A round trip to the program's tray, the known last event for what must not follow
        earlier requests: the program answers it on its loop after it has handled those, and
        what they asked of the X server has gone out by the time it is back waiting."""
        self.client.properties(self.item)

    def check_state(self, label):
        return find_item(self.client.layout(self.item, self.menu_path), label)["props"].get("toggle-state")

    def quit(self):
        self.click("Quit")
        self.assertEqual(self.proc.wait(WAIT), 0)

    def close_window(self):
        self.x11.request_close(self.window())

    def saved_state(self):
        path = os.path.join(self.session.config_home, APP_ID, ".window-state.json")
        with open(path, encoding="utf-8") as f:
            return json.load(f)["main"]

    def autostart_entry(self):
        return os.path.join(self.session.config_home, "autostart", APP_ID + ".desktop")

    # ---- tests --------------------------------------------------------------------------------

    def test_menu_reads_like_the_shell_and_quit_saves_the_window_state(self):
        self.start()
        layout = self.client.layout(self.item, self.menu_path)
        top = [(c["props"].get("label"), c["props"].get("type")) for c in layout["children"]]
        expected = [("Show DRAVLEN", None), ("Status", None), ("Launch at login", None)]
        if REGIONS >= 2:
            expected.append(("Switch region\u2026", None))
        expected += [(None, "separator"), ("Quit", None)]
        self.assertEqual(top, expected)
        status = layout["children"][1]
        self.assertEqual([c["props"]["label"] for c in status["children"]], ["Online", "Away"])
        self.assertEqual(self.check_state("Launch at login"), 0)
        props = self.client.properties(self.item)
        self.assertEqual(props["Id"], "main-tray")
        self.assertEqual(props["ToolTip"][2], "DRAVLEN")
        self.assertTrue(props["IconPixmap"], "the application icon is shown")
        self.assertTrue(self.wait_mapped(True))
        self.quit()
        saved = self.saved_state()
        self.assertEqual((saved["width"], saved["height"], saved["visible"], saved["maximized"]),
                         (1280, 820, True, False))

    def test_menu_is_chinese_when_chinese_comes_first(self):
        self.start_with_env(LANGUAGE="zh_TW:en_US", LANG="zh_TW.UTF-8", LC_ALL="")
        layout = self.client.layout(self.item, self.menu_path)
        top = [c["props"].get("label") for c in layout["children"]]
        expected = ["\u663e\u793a DRAVLEN", "\u72b6\u6001", "\u5f00\u673a\u81ea\u52a8\u542f\u52a8"]
        if REGIONS >= 2:
            expected.append("\u5207\u6362\u533a\u57df\u2026")
        expected += [None, "\u9000\u51fa"]
        self.assertEqual(top, expected)
        status = layout["children"][1]
        self.assertEqual([c["props"]["label"] for c in status["children"]],
                         ["\u5728\u7ebf", "\u6682\u79bb\uff08\u5fd9\u788c\uff09"])

    def test_switch_region_brings_the_hidden_window_back_on_the_picker(self):
        if REGIONS < 2:
            self.skipTest("the item exists only with two or more regions")
        self.start()
        self.assertTrue(self.wait_mapped(True))
        self.close_window()
        self.assertTrue(self.wait_mapped(False))
        self.click("Switch region\u2026")
        self.assertTrue(self.wait_mapped(True), "Switch region shows the window")
        shot = os.path.join(self.session.out_dir, "switch-region.png")
        seen = wait_until(lambda: self._view(shot) == "picker" and shot, WAIT)
        self.assertTrue(seen, "the local page shows the region picker")

    def _view(self, path):
        self.x11.screenshot(path, self.window())
        return fallback_view.read(path)["view"]

    def test_status_items_send_presence_to_a_listening_workbench(self):
        if REGIONS < 1 or not os.environ.get("DRAVLEN_E2E_WORKBENCH_PORT"):
            self.skipTest("needs a build whose first region is a loopback workbench")
        store = ReportStore()
        server = WorkbenchServer(store, int(os.environ["DRAVLEN_E2E_WORKBENCH_PORT"]))
        try:
            server.page("/", "<!DOCTYPE html><script src='/listen.js'></script>",
                        Content_Security_Policy="default-src 'self'")
            server.page("/listen.js", PRESENCE_JS, "text/javascript", Content_Security_Policy="default-src 'self'")
            os.makedirs(os.path.join(self.session.config_home, APP_ID), exist_ok=True)
            with open(os.path.join(self.session.config_home, APP_ID, "shell.json"), "w") as f:
                f.write('{"region":"intl"}')
            self.start()
            self.assertIsNotNone(store.wait_report(WAIT, page="listening"), "the workbench page listens")
            for label in ("Away", "Online", "Online"):
                self.click(label)
            heard = store.wait_for(lambda _: len(store.find(page="status")) >= 3 and store.find(page="status"), WAIT)
            heard = sorted(heard or [], key=lambda r: r["seq"])
            self.assertEqual([r["status"] for r in heard], ["busy", "online", "online"])
        finally:
            server.close()

    def test_close_hides_and_the_tray_brings_the_window_back(self):
        self.start()
        self.assertTrue(self.wait_mapped(True))
        for bring_back in (lambda: self.click("Show DRAVLEN"), lambda: self.client.activate(self.item)):
            self.close_window()
            self.assertTrue(self.wait_mapped(False), "closing hides the window")
            self.assertIsNone(self.proc.poll(), "the program keeps running")
            bring_back()
            self.assertTrue(self.wait_mapped(True), "the tray shows it again")
        # A middle click and a status choice do not show it.
        self.close_window()
        self.assertTrue(self.wait_mapped(False))
        self.client.secondary_activate(self.item)
        self.click("Away")
        self.settled()
        self.assertFalse(self.mapped())
        self.quit()
        self.assertFalse(self.saved_state()["visible"])

    def test_launch_at_login_item_writes_and_removes_the_autostart_entry(self):
        self.start()
        self.click("Launch at login")
        self.assertTrue(wait_until(lambda: os.path.exists(self.autostart_entry()), WAIT))
        self.assertEqual(self.check_state("Launch at login"), 1)
        with open(self.autostart_entry(), encoding="utf-8") as f:
            text = f.read()
        self.assertIn("\nExec=%s --autostart\n" % SHELL, text)
        done = subprocess.run(["desktop-file-validate", self.autostart_entry()], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.quit()

        self.start()
        self.assertEqual(self.check_state("Launch at login"), 1, "the next start finds the registration")
        self.click("Launch at login")
        self.assertTrue(wait_until(lambda: not os.path.exists(self.autostart_entry()), WAIT))
        self.assertEqual(self.check_state("Launch at login"), 0)
        self.quit()

    def test_second_launch_brings_the_hidden_window_back_and_ends(self):
        first = self.start()
        self.assertTrue(self.wait_mapped(True))
        for args in ([], ["--autostart"]):
            self.close_window()
            self.assertTrue(self.wait_mapped(False))
            second = self.session.launch([SHELL, *args], name="second-%s" % "-".join(args or ["plain"]))
            self.assertEqual(second.wait(WAIT), 0, "the later process ends with code 0")
            self.assertTrue(self.wait_mapped(True), "the running copy shows its window")
            self.assertIsNone(first.poll())
        self.assertEqual(len(self.host.registrations()), 1, "the later process built no tray")
        self.quit()

    def test_second_launch_hands_over_its_command_line_and_startup_id(self):
        # A stand-in primary: it holds the lock and listens where the shell looks for one.
        folder = os.path.join(self.session.runtime_dir, APP_ID)
        os.makedirs(folder, 0o700, exist_ok=True)
        lock = os.open(os.path.join(folder, "instance.lock"), os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(lock, fcntl.LOCK_EX)
        server = socket.socket(socket.AF_UNIX)
        server.bind(os.path.join(folder, "instance.sock"))
        server.listen(1)
        server.settimeout(20)
        # GTK takes the launcher's id out of the environment when it opens the display; it must
        # still travel to the running copy. A Wayland compositor's xdg-activation token travels
        # the same way.
        for env, token in (({"DESKTOP_STARTUP_ID": "launcher-7_TIME4242"}, "launcher-7_TIME4242"),
                           ({"XDG_ACTIVATION_TOKEN": "wl-activation-9"}, "wl-activation-9")):
            later = self.session.launch([SHELL, "dravlen://open/x"], name="later", **env)
            conn, _ = server.accept()
            conn.settimeout(20)
            message = read_frame(conn)
            self.assertEqual(message, {"args": [SHELL, "dravlen://open/x"], "cwd": self.session.home,
                                       "startup_id": token})
            conn.sendall(ACK)
            self.assertEqual(later.wait(WAIT), 0)
            conn.close()
        self.assertEqual(self.host.registrations(), [], "the later process built no tray")
        server.close()
        os.close(lock)

    def test_login_start_keeps_the_window_hidden_only_when_it_was_hidden_at_quit(self):
        # Very first start at login: nothing saved, the window is shown.
        self.start("--autostart")
        self.assertTrue(self.wait_mapped(True))
        self.quit()
        # Saved as visible: shown again.
        self.start("--autostart")
        self.assertTrue(self.wait_mapped(True))
        self.close_window()
        self.assertTrue(self.wait_mapped(False))
        self.quit()
        # Saved as hidden: a login start stays in the tray ...
        self.start("--autostart")
        # The program makes its window, shown or not, before its tray.
        self.settled()
        self.assertFalse(self.mapped(), "hidden at login")
        self.click("Show DRAVLEN")
        self.assertTrue(self.wait_mapped(True))
        self.close_window()
        self.assertTrue(self.wait_mapped(False))
        self.quit()
        # ... and a normal start shows it.
        self.start()
        self.assertTrue(self.wait_mapped(True))
        self.quit()

    def test_window_comes_back_where_and_as_large_as_it_was(self):
        self.start()
        self.assertTrue(self.wait_mapped(True))
        wid = self.window()
        subprocess.run(["xdotool", "windowsize", str(wid), "1000", "700"], env=self.session.env(), check=True)
        subprocess.run(["xdotool", "windowmove", str(wid), "220", "140"], env=self.session.env(), check=True)
        # Quit once the X server has applied the new place and size: the save at Quit reads them.
        self.assertTrue(wait_until(lambda: (lambda i: (i.get("x"), i.get("y"), i.get("width"), i.get("height")))(
            self.x11.info(wid)) == (220, 140, 1000, 700), WAIT))
        self.quit()
        saved = self.saved_state()
        self.assertEqual((saved["x"], saved["y"], saved["width"], saved["height"]), (220, 140, 1000, 700))

        self.start()
        self.assertTrue(self.wait_mapped(True))
        info = wait_until(lambda: (lambda i: i if (i.get("x"), i.get("y")) == (220, 140) else None)(
            self.x11.info(self.window())), WAIT)
        self.assertIsNotNone(info, self.x11.info(self.window()))
        self.assertEqual((info["width"], info["height"]), (1000, 700))
        self.quit()


# A workbench page that reports what it finds of an earlier run, then signs in: a cookie that lasts
# a day, a cookie of this session only, and a stored value.
SIGN_IN_JS = """
function report(body) { return fetch('/report', { method: 'POST', body: JSON.stringify(body) }); }
report({ page: 'found', cookies: document.cookie, stored: localStorage.getItem('dravlen-e2e') }).then(function () {
  document.cookie = 'kept=signed-in-4711; Max-Age=86400; path=/';
  document.cookie = 'session=this-run-only; path=/';
  localStorage.setItem('dravlen-e2e', 'stored-value-4711');
  return report({ page: 'signed-in' });
});
"""


class ManagedDesktopTest(ShellTrayTest):
    """The same program on a desktop with a window manager: frames, placement, maximising and the
    normal size a maximised window returns to are the window manager's, as for a user."""

    def setUp(self):
        super().setUp()
        try:
            self.session.start_window_manager()
        except BaseException:
            self.tearDown()  # unittest skips it when setUp fails; the session must not outlive it
            raise

    def client_geometry(self, wid=None):
        return self.x11.geometry(wid or self.window())

    def settled_geometry(self, predicate):
        """The window's geometry once `predicate` holds for it and two reads in a row agree."""
        geometry = wait_settled(self.client_geometry, predicate)
        self.assertIsNotNone(geometry, "the window never settled: %r" % (self.client_geometry(),))
        return geometry

    def place(self, x, y, width, height):
        """Moves and resizes the window as a user dragging it would; returns where it ended up."""
        before = self.client_geometry()
        self.x11.place(self.window(), x, y, width, height)
        return self.settled_geometry(lambda g: g[2:] == (width, height) and g[:2] != before[:2])

    def maximized(self):
        return self.x11.maximized(self.window())

    def test_place_and_size_survive_closing_to_the_tray_and_quitting_from_it(self):
        self.start()
        self.assertTrue(self.wait_mapped(True))
        placed = self.place(260, 180, 1000, 700)
        self.close_window()
        self.assertTrue(self.wait_mapped(False))
        self.quit()
        saved = self.saved_state()
        self.assertEqual((saved["width"], saved["height"]), (1000, 700))
        self.assertNotEqual((saved["x"], saved["y"]), (0, 0), "a hidden window's place is no place")
        self.assertFalse(saved["visible"])

        self.start()
        self.assertTrue(self.wait_mapped(True))
        self.assertEqual(self.settled_geometry(lambda g: g == placed), placed)
        self.quit()

    def test_close_then_show_brings_the_window_back_where_it_was(self):
        self.start()
        self.assertTrue(self.wait_mapped(True))
        placed = self.place(310, 170, 1000, 700)
        for _ in range(2):
            self.close_window()
            self.assertTrue(self.wait_mapped(False))
            self.click("Show DRAVLEN")
            self.assertTrue(self.wait_mapped(True))
            self.assertEqual(self.settled_geometry(lambda g: g[2:] == (1000, 700)), placed)
        self.quit()

    def test_maximised_at_quit_comes_back_maximised_and_returns_to_its_normal_size(self):
        self.start()
        self.assertTrue(self.wait_mapped(True))
        normal = self.place(240, 160, 1000, 700)
        self.x11.set_maximized(self.window(), True)
        self.assertTrue(wait_until(self.maximized, WAIT), "the window manager maximised the window")
        self.settled_geometry(lambda g: g[2] > 1000)
        self.quit()
        saved = self.saved_state()
        self.assertTrue(saved["maximized"])
        self.assertEqual((saved["width"], saved["height"]), (1000, 700), "the normal size is kept")

        self.start()
        self.assertTrue(self.wait_mapped(True))
        self.assertTrue(wait_until(self.maximized, WAIT), "maximised again")
        self.settled_geometry(lambda g: g[2] > 1000)
        self.x11.set_maximized(self.window(), False)
        self.assertTrue(wait_until(lambda: not self.maximized(), WAIT))
        back = self.settled_geometry(lambda g: g[2] <= 1000)
        self.assertEqual(back, normal, "un-maximising gives back the saved normal place and size")
        self.quit()

    def test_the_end_of_the_session_saves_like_quit(self):
        self.start()
        self.assertTrue(self.wait_mapped(True))
        placed = self.place(300, 200, 1100, 720)
        sock = os.path.join(self.session.runtime_dir, APP_ID, "instance.sock")
        self.assertTrue(os.path.exists(sock), "the running copy listens for later launches")
        os.kill(self.proc.pid, signal.SIGTERM)
        self.assertEqual(self.proc.wait(WAIT), 0)
        self.assertFalse(os.path.exists(sock), "the instance socket went with the program")
        saved = self.saved_state()
        self.assertEqual((saved["width"], saved["height"], saved["visible"]), (1100, 720, True))
        self.start()
        self.assertTrue(self.wait_mapped(True))
        self.assertEqual(self.settled_geometry(lambda g: g == placed), placed)

        # Hidden in the tray when the session ends: the next login start stays there.
        self.close_window()
        self.assertTrue(self.wait_mapped(False))
        os.kill(self.proc.pid, signal.SIGHUP)
        self.assertEqual(self.proc.wait(WAIT), 0)
        self.assertFalse(self.saved_state()["visible"])
        self.start("--autostart")
        # The program makes its window, shown or not, before its tray.
        self.settled()
        self.assertFalse(self.mapped(), "hidden at login")
        os.kill(self.proc.pid, signal.SIGINT)
        self.assertEqual(self.proc.wait(WAIT), 0)
        # A window manager maps a window in its own time; what the program saved at its end says
        # whether it ever asked for the window to be shown.
        self.assertFalse(self.saved_state()["visible"], "shown at login")

    def test_the_workbench_stays_signed_in_across_quit_and_a_new_start(self):
        if REGIONS < 1 or not os.environ.get("DRAVLEN_E2E_WORKBENCH_PORT"):
            self.skipTest("needs a build whose first region is a loopback workbench")
        store = ReportStore()
        server = WorkbenchServer(store, int(os.environ["DRAVLEN_E2E_WORKBENCH_PORT"]))
        self.addCleanup(server.close)
        server.page("/", "<!DOCTYPE html><script src='/sign-in.js'></script>",
                    Content_Security_Policy="default-src 'self'")
        server.page("/sign-in.js", SIGN_IN_JS, "text/javascript", Content_Security_Policy="default-src 'self'")
        os.makedirs(os.path.join(self.session.config_home, APP_ID), exist_ok=True)
        with open(os.path.join(self.session.config_home, APP_ID, "shell.json"), "w") as f:
            f.write('{"region":"intl"}')
        data = os.path.join(self.session.data_home, APP_ID)
        cache = os.path.join(self.session.cache_home, APP_ID)

        self.start()
        first = store.wait_report(WAIT, page="found")
        self.assertEqual((first["cookies"], first["stored"]), ("", None), "a fresh profile")
        self.assertIsNotNone(store.wait_report(WAIT, page="signed-in"))
        # The engine writes its storage a moment after the page; wait for the bytes on disk.
        self.assertTrue(wait_until(lambda: self.on_disk(data, "signed-in-4711") and
                                   self.on_disk(data, "stored-value-4711"), WAIT), "written to " + data)
        for folder in (data, cache):
            st = os.lstat(folder)
            self.assertEqual(oct(st.st_mode & 0o7777), oct(0o700), folder + " is private to the user")
        self.quit()

        self.start()
        again = store.wait_for(lambda _: len(store.find(page="found")) >= 2 and store.find(page="found"), WAIT)
        self.assertTrue(again, "the workbench loaded a second time")
        cookies = sorted(c.strip() for c in again[1]["cookies"].split(";") if c.strip())
        self.assertEqual(cookies, ["kept=signed-in-4711"], "the lasting cookie stays, the session cookie goes")
        self.assertEqual(again[1]["stored"], "stored-value-4711")
        self.quit()

    @staticmethod
    def on_disk(folder, text):
        """Whether any file below `folder` holds `text` (as UTF-8 or UTF-16, as SQLite keeps it)."""
        needles = (text.encode("utf-8"), text.encode("utf-16-le"))
        for root, _, files in os.walk(folder):
            for name in files:
                try:
                    with open(os.path.join(root, name), "rb") as f:
                        content = f.read()
                except OSError:
                    continue
                if any(n in content for n in needles):
                    return True
        return False


class SmallScreenTest(ManagedDesktopTest):
    """A 1280x800 laptop screen with a 40 px panel at the bottom, under a window manager."""

    SCREEN = "1280x800x24"

    def setUp(self):
        super().setUp()
        try:
            self.work_area = self.session.start_panel(40)
        except BaseException:
            self.tearDown()  # unittest skips it when setUp fails; the session must not outlive it
            raise

    def frame(self, wid):
        return self.x11.frame(wid)

    def assert_frame_inside_work_area(self, what):
        wid = self.window()
        x, y, width, height = self.settled_geometry(lambda g: True)
        left, right, top, bottom = self.frame(wid)
        ax, ay, aw, ah = self.work_area
        outer = (x - left, y - top, x + width + right, y + height + bottom)
        self.assertGreaterEqual(outer[0], ax, what)
        self.assertGreaterEqual(outer[1], ay, what)
        self.assertLessEqual(outer[2], ax + aw, what + ": right edge %r" % (outer,))
        self.assertLessEqual(outer[3], ay + ah, what + ": bottom edge above the panel %r" % (outer,))
        self.assertFalse(self.maximized(), what + ": not maximised by the window manager")
        return width, height

    def test_first_window_and_a_saved_size_too_large_fit_above_the_panel(self):
        self.start()
        self.assertTrue(self.wait_mapped(True))
        width, height = self.assert_frame_inside_work_area("first start")
        # As large as the work area on both axes it would look maximised to a window manager.
        self.assertLess(width + sum(self.frame(self.window())[:2]), 1280, "it keeps clear of the edges")
        self.assertGreaterEqual(width, 960, "no smaller than its minimum")
        self.x11.screenshot(os.path.join(self.session.out_dir, "first-start.png"))
        self.quit()
        saved = self.saved_state()
        self.assertFalse(saved["maximized"])
        self.assertEqual((saved["width"], saved["height"]), (width, height), "the fitted size is what is kept")

        # A size saved on a larger monitor.
        path = os.path.join(self.session.config_home, APP_ID, ".window-state.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"main": {"width": 1000, "height": 780, "x": 200, "y": 60, "prev_x": 200, "prev_y": 60,
                                "maximized": False, "visible": True, "decorated": True, "fullscreen": False}}, f)
        self.start()
        self.assertTrue(self.wait_mapped(True))
        width, height = self.assert_frame_inside_work_area("saved 1000x780")
        self.assertEqual(width, 1000, "a width that fits is kept")
        self.assertLess(height, 780)
        self.x11.screenshot(os.path.join(self.session.out_dir, "saved-too-large.png"))
        self.quit()


class NoTrayHostTest(ManagedDesktopTest):
    """A desktop whose panel has no tray, as GNOME is installed: no StatusNotifierWatcher on the
    bus and no XEmbed tray manager on the screen, only a window manager."""

    def setUp(self):
        self.session = DesktopSession(os.path.join(OUT_DIR, self._testMethodName), screen=self.SCREEN)
        self.client = TrayClient(self.session.bus_address)
        self.x11 = X11(self.session.env())
        self.proc = None
        self.runs = 0
        try:
            self.session.start_window_manager()
        except BaseException:
            self.tearDown()
            raise

    def start(self, *args):
        self.runs += 1
        self.proc = self.session.launch([SHELL, *args], name="shell-%d" % self.runs)
        self.window()
        return self.proc

    def iconic(self):
        """Minimised: the window manager marks it hidden (EWMH _NET_WM_STATE_HIDDEN), and it is
        still managed, so task bars list it."""
        return "HIDDEN" in self.x11.wm_state(self.window())

    def end_session(self):
        os.kill(self.proc.pid, signal.SIGTERM)
        self.assertEqual(self.proc.wait(WAIT), 0)

    def test_without_a_tray_close_minimises_and_a_hidden_login_start_is_minimised(self):
        self.start()
        self.assertTrue(self.wait_mapped(True))
        self.close_window()
        self.assertTrue(wait_until(self.iconic, WAIT), "closed without a tray: minimised")
        self.assertIsNone(self.proc.poll(), "the program goes on")
        self.x11.screenshot(os.path.join(self.session.out_dir, "closed-without-tray.png"))
        self.end_session()
        self.assertTrue(self.saved_state()["visible"])

        # Hidden at the last exit (a tray was there then), started at login on this desktop.
        path = os.path.join(self.session.config_home, APP_ID, ".window-state.json")
        with open(path, encoding="utf-8") as f:
            state = json.load(f)
        state["main"]["visible"] = False
        with open(path, "w", encoding="utf-8") as f:
            json.dump(state, f)
        self.start("--autostart")
        self.assertTrue(wait_until(self.iconic, WAIT), "a hidden login start without a tray is minimised")
        self.end_session()

    def test_the_desktop_entrys_actions_reach_the_running_copy(self):
        """What GNOME's icon menu runs, from the entry's Actions: `dravlen --switch-region`,
        `dravlen --quit` (https://specifications.freedesktop.org/desktop-entry-spec/latest/extra-actions.html)."""
        # Nothing running: a quit ends at once and leaves nothing behind.
        alone = self.session.launch([SHELL, "--quit"], name="quit-alone")
        self.assertEqual(alone.wait(WAIT), 0, "a quit with nothing to quit ends at once")
        self.assertFalse(os.path.exists(os.path.join(self.session.config_home, APP_ID)), "and starts nothing")

        first = self.start()
        self.assertTrue(self.wait_mapped(True))
        self.place(240, 160, 1040, 680)
        self.close_window()
        self.assertTrue(wait_until(self.iconic, WAIT), "closed without a tray: minimised")
        toggle = self.session.launch([SHELL, "--toggle-launch-at-login"], name="launch-at-login")
        self.assertEqual(toggle.wait(WAIT), 0)
        self.assertTrue(wait_until(lambda: os.path.exists(self.autostart_entry()), WAIT), "launch at login is on")
        self.assertTrue(self.iconic(), "a settings switch leaves the window where it was")
        if REGIONS >= 2:
            region = self.session.launch([SHELL, "--switch-region"], name="switch-region")
            self.assertEqual(region.wait(WAIT), 0)
            self.assertTrue(wait_until(lambda: not self.iconic(), WAIT), "the picker is brought forward")
            shot = os.path.join(self.session.out_dir, "switch-region-action.png")
            seen = wait_until(lambda: self._view(shot) == "picker" and shot, WAIT)
            self.assertTrue(seen, "the local page shows the region picker")
        self.assertIsNone(first.poll())

        quit_action = self.session.launch([SHELL, "--quit"], name="quit-action")
        self.assertEqual(quit_action.wait(WAIT), 0)
        self.assertEqual(first.wait(WAIT), 0, "the running copy ends as from the tray's Quit")
        saved = self.saved_state()
        self.assertEqual((saved["width"], saved["height"]), (1040, 680), "the window state was saved")
        self.assertTrue(saved["visible"])

        # The next launch is a copy of its own again, not a hand-over to one that is gone.
        self.start()
        self.assertTrue(self.wait_mapped(True))
        self.end_session()


def main():
    global SHELL, OUT_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--regions", type=int, default=1, help="how many regions the build has")
    args, rest = parser.parse_known_args()
    SHELL = os.path.abspath(args.shell)
    OUT_DIR = args.out_dir
    global REGIONS
    REGIONS = args.regions
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

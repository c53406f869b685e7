#!/usr/bin/python3
"""The shell's main flow, driven from outside as a user would: the real program with a fresh home
each time, its local page choosing a region, probing and handing the window to the workbench; the
offline view and Retry; what the workbench may do from inside the window (commands, navigations,
new windows, badge); and bad input on the command line and through the bridge.

The program under test is the e2e build: two regions on loopback workbench origins, given here
with --regions "intl=http://127.0.0.1:<port>,cn=http://127.0.0.1:<port>".

Usage: test_shell_flow.py --shell <dravlen> --regions <id=url,...> --out-dir <folder> [names...]
"""

import argparse
import ctypes
import os
import re
import socket
import ssl
import subprocess
import sys
import threading
import time
import unittest
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)
import fallback_view  # noqa: E402
import workbench_site  # noqa: E402
from harness.session import WAIT, DesktopSession, wait_until  # noqa: E402
from harness.workbench import ReportStore, WorkbenchServer  # noqa: E402
from harness.x11 import X11  # noqa: E402

SHELL = None
OUT_DIR = None
REGIONS = {}  # id -> port of its loopback workbench
APP_ID = "com.dravlen.desktop"
DEEP_LINK = "dravlen://task/42?from=e2e"
NOT_ALLOWED = "not allowed for this page"


SELF_ONLY = "default-src 'self'"

# A foreign frame: unasked it points itself, the top page and a new window at the mail and phone
# handlers; each click on it then tries to make the top page a page of its own making.
ATTACK_JS = """
var made = '<!DOCTYPE html><h1>Sign in again</h1><script>fetch("' + location.origin + '/report", ' +
  '{ method: "POST", body: JSON.stringify({ page: "took-the-window", href: location.href }) });<\\/script>';
var steps = [
  function () { return URL.createObjectURL(new Blob([made], { type: 'text/html' })); },
  function () { return 'data:text/html,' + encodeURIComponent(made); }
];
var step = 0;
report({ page: 'attack-ready' });
(async function () {
  for (var i = 0; i < 3; i++) {
    try { location.href = 'mailto:frame' + i + '@example.com'; } catch (e) {}
    try { top.location = 'tel:+1555010' + i; } catch (e) {}
    try { window.open('mailto:popup' + i + '@example.com'); } catch (e) {}
    await wait(300);
  }
  report({ page: 'attack-tried-handlers' });
})();
document.getElementById('go').addEventListener('click', function () {
  var url = steps[step++]();
  // A request kept alive outlives whatever the navigation below does to the frame's loads.
  fetch('/report', { method: 'POST', keepalive: true,
                     body: JSON.stringify({ page: 'attack-clicked', step: step, url: url.slice(0, 16) }) });
  top.location = url;
});
"""


class TlsServer:
    """A loopback TLS listener with a self-signed certificate."""

    def __init__(self, folder):
        key, cert = os.path.join(folder, "tls-key.pem"), os.path.join(folder, "tls-cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(8)
        self.port = self._sock.getsockname()[1]
        self._context = context
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            try:
                with self._context.wrap_socket(conn, server_side=True) as tls:
                    tls.recv(1024)
            except (OSError, ssl.SSLError):
                pass

    def close(self):
        self._sock.close()


class ShellCase(unittest.TestCase):
    """A fresh desktop session, home and report store per test, and the program's helpers."""

    def setUp(self):
        self.out = os.path.join(OUT_DIR, self._testMethodName)
        os.makedirs(self.out, exist_ok=True)
        self.session = DesktopSession(self.out)
        self.addCleanup(self.session.close)
        self.x = X11(self.session.env())
        self.store = ReportStore()
        self.foreign = self.serve(0)
        workbench_site.install_foreign(self.foreign)
        self.runs = 0
        self.proc = None

    # ---- the world around the program --------------------------------------------------------

    def serve(self, port):
        server = WorkbenchServer(self.store, port)
        self.addCleanup(server.close)
        return server

    def workbench(self, region, scenario="", body=""):
        """Starts the region's stand-in workbench on the port built into the program."""
        server = self.serve(REGIONS[region])
        workbench_site.install_region(server, self.foreign, scenario, body)
        return server

    def settings_path(self):
        return os.path.join(self.session.config_home, APP_ID, "shell.json")

    def store_settings(self, data):
        os.makedirs(os.path.dirname(self.settings_path()), exist_ok=True)
        with open(self.settings_path(), "wb") as f:
            f.write(data)

    def stored_settings(self):
        with open(self.settings_path(), "rb") as f:
            return f.read()

    def hits(self, origin):
        return [h for h in self.store.hits if h[0] == origin]

    # ---- the program ----------------------------------------------------------------------------

    def start(self, *args, **env):
        self.runs += 1
        self.proc = self.session.launch([SHELL, *args], name="shell-%d" % self.runs, **env)
        wid = wait_until(self.main_window, WAIT)
        self.assertTrue(wid, "the main window did not appear")
        return wid

    def main_window(self):
        """The program's visible main window. GDK's client leader shares its title but is never
        mapped; anything else mapped would be a second window, which the tests count."""
        windows = self.visible_windows()
        return windows[0] if len(windows) == 1 else None

    def visible_windows(self):
        if self.proc is None or self.proc.poll() is not None:
            return []
        return [w for w in self.x.windows_of(self.proc.pid)
                if self.x.info(w).get("width", 0) * self.x.info(w).get("height", 0) > 10000]

    def assert_running(self):
        self.assertIsNone(self.proc.poll(), "the program ended")

    def web_processes(self):
        """The program's web processes, found through the sandbox between them and the program."""
        children = {}
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except (OSError, ValueError):
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(parent, []).append((int(entry), name))
        found, todo = [], [self.proc.pid]
        while todo:
            for pid, name in children.get(todo.pop(), []):
                todo.append(pid)
                if name.startswith("WebKitWebProces"):
                    found.append(pid)
        return found

    def thread_names(self, pid):
        names = []
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                names.append(f.read().strip())
        return names

    def shot(self, name, wid):
        path = os.path.join(self.out, name + ".png")
        self.assertGreater(self.x.painted_screenshot(path, wid), 1, "the window shows nothing: " + path)
        return path

    def wait_view(self, wid, view, name, timeout=WAIT, until=lambda seen: True):
        """Screenshots the window until the local page shows `view` (and `until` holds for what
        was read); returns what was read."""
        path = os.path.join(self.out, name + ".png")
        deadline = time.monotonic() + timeout
        while True:
            self.x.screenshot(path, wid)
            seen = fallback_view.read(path)
            if seen["view"] == view and until(seen):
                return seen
            if time.monotonic() >= deadline:
                self.fail("the local page did not show the %s view (read %r), see %s" % (view, seen, path))
            time.sleep(0.3)

    def start_and_film_until(self, view, name):
        """Starts the program and screenshots the whole screen one frame after another from the
        launch until the local page shows `view`; returns the window and the frames cut to it.
        Finding the window and reading a screenshot are slow on a busy machine, so one thread
        films from the start while this one reads only the latest frame."""
        frames = []
        done = threading.Event()

        def film():
            while not done.is_set() and len(frames) < 500:
                path = os.path.join(self.out, "%s-screen-%03d.png" % (name, len(frames)))
                self.x.screenshot(path)
                frames.append(path)

        camera = threading.Thread(target=film, daemon=True)
        camera.start()
        try:
            wid = self.start()
            g = self.x.info(wid)
            box = "%dx%d+%d+%d" % (g["width"], g["height"], g["x"], g["y"])

            def cut(path):
                out = path.replace("-screen-", "-window-")
                if not os.path.exists(out):
                    subprocess.run(["convert", path, "-crop", box, "+repage", out], capture_output=True, timeout=WAIT)
                return out

            reached = wait_until(lambda: frames and fallback_view.read(cut(frames[-1]))["view"] == view, WAIT,
                                 interval=0)
        finally:
            done.set()
            camera.join(WAIT)
        self.assertTrue(reached, "the local page did not show the %s view, see %s" % (view, frames[-1:]))
        return wid, [cut(f) for f in frames]

    def film_until(self, act, wid, view, name):
        """Films the screen from `act` on and reads the frames in the order they were taken until
        one shows `view`; returns that frame. For a view that lasts too short a time to be caught
        by one screenshot and its reading on a busy machine."""
        g = self.x.info(wid)
        box = "%dx%d+%d+%d" % (g["width"], g["height"], g["x"], g["y"])
        frames = []
        done = threading.Event()

        def film():
            while not done.is_set() and len(frames) < 500:
                path = os.path.join(self.out, "%s-screen-%03d.png" % (name, len(frames)))
                self.x.screenshot(path)
                frames.append(path)

        camera = threading.Thread(target=film, daemon=True)
        camera.start()
        read = [0]

        def next_frame_shows_view():
            if read[0] >= len(frames):
                return None
            path = frames[read[0]]
            read[0] += 1
            cut = path.replace("-screen-", "-window-")
            subprocess.run(["convert", path, "-crop", box, "+repage", cut], capture_output=True, timeout=WAIT)
            return fallback_view.read(cut)["view"] == view and cut

        try:
            act()
            found = wait_until(next_frame_shows_view, WAIT, interval=0.05)
        finally:
            done.set()
            camera.join(WAIT)
        self.assertTrue(found, "the local page did not show the %s view, see %s" % (view, frames[-1:]))
        return found

    def loads(self, origin):
        """The requests for the workbench's own page at `origin`: one per load of the window."""
        return [h for h in self.hits(origin) if h[1] == "GET" and h[2] == "/"]

    def arrival(self, origin, count=1):
        """The `count`-th arrival report from the workbench at `origin`."""
        found = self.store.wait_for(
            lambda _: len(self.store.find(page="arrived", origin=origin)) >= count
            and self.store.find(page="arrived", origin=origin), WAIT)
        self.assertTrue(found, "the window never reached the workbench at " + origin)
        return found[count - 1]

    def click(self, wid, box):
        self.x.click(wid, *box.centre)


class ShellFlowTest(ShellCase):
    # ---- landing in the workbench -------------------------------------------------------------

    def test_stored_region_lands_in_the_workbench(self):
        scenario = """
(async function () {
  var r = { page: 'workbench-rights' };
  r.get_shell_config = await invoke('get_shell_config', {});
  r.choose_region = await invoke('choose_region', { region: 'cn' });
  r.probe_workbench = await invoke('probe_workbench', {});
  r.open_workbench = await invoke('open_workbench', {});
  r.os_platform = await invoke('os:platform', {});
  r.listen = await outcome(window.dravlen.listen('desktop://tray-status', function () {})
                           .then(function () { return 'listening'; }));
  await report(r);
  await report({ page: 'badge', count: 3, result: await invoke('set_badge', { count: 3 }) });
  await until('/release-badge');
  await report({ page: 'badge', count: 0, result: await invoke('set_badge', { count: 0 }) });
})();
"""
        intl = self.workbench("intl", scenario,
                              body="<iframe src='{{FOREIGN}}/frame.html'></iframe>")
        self.store_settings(b'{"region":"intl"}')
        observed = self.session.start_desktop_services()
        wid = self.start(DEEP_LINK)

        arrived = self.arrival(intl.origin)
        self.assertEqual(arrived["href"], intl.origin + "/")
        self.assertEqual(arrived["bridge"], "object")
        # The link given at launch waits for the page, once.
        self.assertEqual(arrived["link"], {"ok": DEEP_LINK})
        self.assertEqual(arrived["link_again"], {"ok": None})

        rights = self.store.wait_report(WAIT, page="workbench-rights")
        self.assertIsNotNone(rights, "the workbench did not report its rights")
        for command in ("get_shell_config", "choose_region", "probe_workbench", "open_workbench"):
            self.assertIn(NOT_ALLOWED, rights[command].get("error", ""), command)
        self.assertEqual(rights["os_platform"], {"ok": "linux"})
        self.assertEqual(rights["listen"], {"ok": "listening"})
        self.assertEqual(self.stored_settings(), b'{"region":"intl"}', "the refused choice changed nothing")

        # A foreign site framed by the workbench speaks for itself and is granted nothing.
        frame = self.store.wait_report(WAIT, page="frame")
        self.assertIsNotNone(frame, "the foreign frame did not report")
        self.assertEqual((frame["origin"], frame["bridge"]), (self.foreign.origin, "object"))
        for command, result in frame["results"].items():
            self.assertIn(NOT_ALLOWED, result.get("error", ""), command)

        # The unread count reaches the window title, and leaves it again.
        self.assertEqual(self.store.wait_report(WAIT, page="badge", count=3)["result"], {"ok": None})
        self.assertTrue(wait_until(lambda: self.x.title(wid) == "(3) DRAVLEN", WAIT), self.x.title(wid))
        self.shot("workbench-badge-3", wid)
        # Docks get the count as a passive badge, never the attention mark.
        def launcher_updates():
            return [e["properties"] for e in observed() if e["kind"] == "launcher"]
        self.assertTrue(wait_until(lambda: len(launcher_updates()) >= 1, WAIT), observed())
        self.assertEqual(launcher_updates()[0], {"count": 3, "count-visible": True})
        intl.page("/release-badge", "go")
        self.assertEqual(self.store.wait_report(WAIT, page="badge", count=0)["result"], {"ok": None})
        self.assertTrue(wait_until(lambda: self.x.title(wid) == "DRAVLEN", WAIT), self.x.title(wid))
        self.assertTrue(wait_until(lambda: len(launcher_updates()) >= 2, WAIT), observed())
        self.assertEqual(launcher_updates(), [{"count": 3, "count-visible": True}, {"count": 0, "count-visible": False}])
        self.assertEqual(self.session.caught_urls(), [], "the frame's refused opener call opened something")
        self.assert_running()

        # This machine has no GPU (no DRM device at all), so its only OpenGL is Mesa's software
        # rasteriser: the workbench is painted on the CPU, and the web process, which has painted
        # by now, never starts the engine's GL compositor or its GPU painting threads.
        if not os.path.exists("/dev/dri"):
            web = self.web_processes()
            self.assertTrue(web, "no web process found under the program")
            gl = sorted(name for pid in web for name in self.thread_names(pid)
                        if "Compositor" in name or "GPU" in name)
            self.assertEqual(gl, [], "the web process paints through the software GL driver")

    def test_offline_view_and_retry(self):
        # The workbench host takes no connection: a listener whose queue is full drops the
        # probe's handshake, so the page shows "Connecting…" until the probe gives up.
        port = REGIONS["intl"]
        stalled = socket.socket()
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        stalled.bind(("127.0.0.1", port))
        stalled.listen(0)
        fillers = []
        for _ in range(3):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            fillers.append(s)
        self.addCleanup(lambda: [s.close() for s in fillers + [stalled]])
        self.store_settings(b'{"region":"intl"}')
        # "Connecting…" lasts the probe's five seconds, which a busy machine can spend finding the
        # window or reading one screenshot: the screen is filmed from the launch until the offline
        # view is up, and the frames are read for the connecting view afterwards.
        wid, frames = self.start_and_film_until("offline", "loading")
        self.assertTrue(any(fallback_view.read(f)["view"] == "loading" for f in frames),
                        "the page never showed the connecting view: %r" % frames)
        self.assertEqual(self.x.title(wid), "DRAVLEN")

        # After the probe's five seconds the page offers Retry.
        seen = self.wait_view(wid, "offline", "offline")
        # Retry tries again: the connecting view shows while the host still takes no connection.
        # The views before the click and after a failed retry look alike, so the connecting view
        # in between is what shows that the retry ran.
        self.film_until(lambda: self.click(wid, seen["retry"]), wid, "loading", "retry")
        for s in fillers + [stalled]:
            s.close()
        # Nothing listens now: the probe's next attempt is refused at once and the view stays.
        seen = self.wait_view(wid, "offline", "offline-again")
        self.assertEqual(self.x.title(wid), "DRAVLEN")

        # Nothing tells the page that the host came up, so it has no reason to connect before the
        # user's Retry; after it, the workbench is loaded once.
        intl = self.workbench("intl")
        self.assertEqual(self.hits(intl.origin), [], "the page connected before Retry")
        self.click(wid, seen["retry"])
        self.assertEqual(self.arrival(intl.origin)["href"], intl.origin + "/")
        self.assertEqual(len(self.loads(intl.origin)), 1, "the workbench was loaded more than once")
        self.shot("workbench-after-retry", wid)
        self.assert_running()

    # ---- choosing a region ----------------------------------------------------------------------

    def pick(self, wid, index, name):
        """Clicks the index-th region of the picker, checks that it is pressed and Continue
        enabled, then clicks Continue."""
        seen = self.wait_view(wid, "picker", name)
        self.assertEqual(len(seen["regions"]), 2, "one button per region")
        self.assertEqual(seen["pressed"], [], "no region is pressed before a choice")
        self.assertFalse(seen["go_enabled"], "Continue is disabled before a choice")
        self.click(wid, seen["regions"][index])
        chosen = self.wait_view(wid, "picker", name + "-chosen",
                                until=lambda v: v["go_enabled"] and len(v["pressed"]) == 1)
        self.assertEqual([b.y for b in chosen["pressed"]], [seen["regions"][index].y], "the clicked region is pressed")
        self.click(wid, chosen["go"])

    def test_first_run_with_two_regions_picks_and_stores_the_choice(self):
        intl = self.workbench("intl")
        cn = self.workbench("cn")
        wid = self.start()
        self.wait_view(wid, "picker", "picker")
        # A page that connected by itself would have begun as it drew the picker. The user's
        # choice is the known last event: it takes the same way (bridge, probe, navigation) after
        # that, so once it has arrived, the other region has never been asked for anything and the
        # chosen one was loaded once.
        self.assertEqual(self.hits(intl.origin) + self.hits(cn.origin), [], "the picker connected by itself")
        self.assertFalse(os.path.exists(self.settings_path()))
        self.pick(wid, 0, "picker")
        self.assertEqual(self.arrival(intl.origin)["href"], intl.origin + "/")
        self.assertEqual(self.stored_settings(), b'{"region":"intl"}')
        self.assertEqual(self.hits(cn.origin), [])
        self.assertEqual(len(self.loads(intl.origin)), 1, "the picker connected by itself")
        self.shot("workbench-after-picker", wid)

    def test_unknown_stored_region_shows_the_picker_and_the_second_region_works(self):
        scenario = """
(async function () {
  var r = { page: 'cn-rights' };
  r.set_badge = await invoke('set_badge', { count: 5 });
  r.get_shell_config = await invoke('get_shell_config', {});
  report(r);
})();
"""
        intl = self.workbench("intl")
        cn = self.workbench("cn", scenario)
        self.store_settings(b'{"region":"xx"}')
        wid = self.start()
        self.wait_view(wid, "picker", "picker-unknown-region")
        # As above, the user's choice is the known last event for a picker that connected by itself.
        self.assertEqual(self.hits(intl.origin) + self.hits(cn.origin), [], "the picker connected by itself")
        self.pick(wid, 1, "picker-unknown-region")
        self.assertEqual(self.arrival(cn.origin)["href"], cn.origin + "/")
        self.assertEqual(len(self.loads(cn.origin)), 1, "the picker connected by itself")
        self.assertEqual(self.stored_settings(), b'{"region":"cn"}')
        # The second region's workbench holds the rights of the first, given to it at start.
        rights = self.store.wait_report(WAIT, page="cn-rights")
        self.assertIsNotNone(rights)
        self.assertEqual(rights["set_badge"], {"ok": None})
        self.assertIn(NOT_ALLOWED, rights["get_shell_config"].get("error", ""))
        self.assertTrue(wait_until(lambda: self.x.title(wid) == "(5) DRAVLEN", WAIT), self.x.title(wid))
        self.assertEqual(self.hits(intl.origin), [])

    # ---- what the workbench can do with the window --------------------------------------------

    def test_workbench_navigations_leave_the_window_and_no_second_window_opens(self):
        scenario = """
(async function () {
  var steps = ['{{FOREIGN}}/foreign.html', 'mailto:someone@example.com?subject=hi', 'tel:+15550100',
               'file:///etc/hostname', 'ftp://127.0.0.1:{{FOREIGN_PORT}}/file.txt'];
  for (var i = 0; i < steps.length; i++) {
    location.href = steps[i];
    await wait(700);
  }
  await report({ page: 'stayed', href: location.href });
  document.getElementById('open-foreign').addEventListener('click', function () {
    var w = window.open('{{FOREIGN}}/popup-target.html');
    report({ page: 'clicked', what: 'open-foreign', result: w === null ? 'null' : typeof w });
  });
  document.getElementById('open-own').addEventListener('click', function () {
    var w = window.open(location.origin + '/own-window');
    report({ page: 'clicked', what: 'open-own', result: w === null ? 'null' : typeof w });
  });
  document.getElementById('blank-foreign').addEventListener('click', function () {
    setTimeout(function () { report({ page: 'clicked', what: 'blank-foreign' }); }, 0);
  });
  report({ page: 'zones-ready' });
})();
"""
        body = ("<div class='zones'><button id='open-foreign'>window.open</button>"
                "<a id='blank-foreign' target='_blank' href='{{FOREIGN}}/blank-link'>target=_blank</a>"
                "<button id='open-own'>window.open (own)</button></div>")
        intl = self.workbench("intl", scenario, body)
        intl.define("FOREIGN_PORT", str(self.foreign.port))
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.arrival(intl.origin)
        stayed = self.store.wait_report(WAIT, page="stayed")
        self.assertIsNotNone(stayed, "the page did not survive its blocked navigations")
        self.assertEqual(stayed["href"], intl.origin + "/")
        self.assertIsNotNone(self.store.wait_report(WAIT, page="zones-ready"))

        info = self.x.info(wid)
        third, middle = info["width"] // 3, info["height"] // 2
        for i, what in enumerate(("open-foreign", "blank-foreign", "open-own")):
            self.x.click(wid, i * third + third // 2, middle)
            self.assertIsNotNone(self.store.wait_report(WAIT, page="clicked", what=what), what)
        self.shot("workbench-zones", wid)

        # The scripted navigations had no click behind them, so none reached the desktop; the
        # clicked window requests did.
        expected = sorted([self.foreign.origin + "/popup-target.html", self.foreign.origin + "/blank-link",
                           intl.origin + "/own-window"])
        # The first zone clicked once more is the known last link: the scripted navigations ran
        # before the clicks, and anything a click opened besides its own request was opened before
        # the next click's. Once that second request is caught, everything before it is.
        self.x.click(wid, third // 2, middle)
        caught = self.session.caught_until(self.foreign.origin + "/popup-target.html", occurrence=2)
        self.assertIsNotNone(caught, "the repeated click opened nothing: %r" % self.session.caught_urls())
        self.assertEqual(sorted(caught), expected)
        # Refused before the request was sent: the foreign host never heard of the window.
        self.assertEqual(self.store.find(page="foreign-loaded"), [], "a foreign page ran in the shell")
        self.assertEqual(self.hits(self.foreign.origin), [])
        self.assertFalse([h for h in self.hits(intl.origin) if h[2] == "/own-window"])
        self.assertEqual(len(self.visible_windows()), 1, "a second window appeared")
        self.assertEqual(len(self.store.find(page="arrived")), 1, "the workbench was reloaded")
        self.assert_running()

    def test_foreign_frames_cannot_take_the_window_or_launch_handlers(self):
        # A foreign frame fills the workbench. Unasked it tries the mail and phone handlers; after
        # the user's clicks on it, it tries to put a page of its own making (blob:, then data:)
        # into the window, where nothing would tell it from the workbench.
        scenario = """
(async function () {
  await until('/attack-over');
  await report({ page: 'still-here', href: location.href });
})();
"""
        intl = self.workbench("intl", scenario,
                              body="<div class='zones'><iframe src='{{FOREIGN}}/attack.html'></iframe></div>")
        self.foreign.page("/attack.css", "html, body { margin: 0; height: 100%; } button { position: fixed; "
                          "inset: 0; width: 100%; height: 100%; font: 20px sans-serif; }", "text/css",
                          Content_Security_Policy=SELF_ONLY)
        self.foreign.page("/attack.js", ATTACK_JS, "text/javascript", Content_Security_Policy=SELF_ONLY)
        self.foreign.page("/attack.html", "<!DOCTYPE html><link rel='stylesheet' href='/attack.css'>"
                          "<button id='go'>click me</button><script src='/common.js'></script>"
                          "<script src='/attack.js'></script>", Content_Security_Policy=SELF_ONLY)
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.arrival(intl.origin)
        self.assertIsNotNone(self.store.wait_report(WAIT, page="attack-ready"), "the foreign frame did not start")
        self.assertIsNotNone(self.store.wait_report(WAIT, page="attack-tried-handlers"))

        info = self.x.info(wid)
        for step, scheme in ((1, "blob"), (2, "data")):
            self.x.click(wid, info["width"] // 2, info["height"] // 2)
            clicked = self.store.wait_report(WAIT, page="attack-clicked", step=step)
            # A page that took the window after the first click leaves nothing to click on.
            self.assertIsNotNone(clicked, "the click on the foreign frame did not arrive (taken by: %r)"
                                 % self.store.find(page="took-the-window"))
            self.assertTrue(clicked["url"].startswith(scheme + ":"), clicked)
        self.shot("after-frame-attacks", wid)

        # The known last event: the workbench's own page, asked after both attempts, reports from
        # the document a page of the frame's making would have replaced.
        intl.page("/attack-over", "go")
        still = self.store.wait_report(WAIT, page="still-here")
        self.assertIsNotNone(still, "the workbench is gone (taken by: %r)" % self.store.find(page="took-the-window"))
        self.assertEqual(still["href"], intl.origin + "/")
        self.assertEqual(self.store.find(page="took-the-window"), [], "a page of the frame's making took the window")
        self.assertEqual(len(self.store.find(page="arrived")), 1, "the workbench was reloaded")
        self.assertEqual(self.session.caught_urls(), [], "a frame reached the desktop's handlers")
        self.assert_running()

    def test_dead_foreign_links_go_to_the_browser_and_the_workbench_stays(self):
        # Foreign links followed in the window: a port that refuses, a name that never resolves,
        # a host with a self-signed certificate and a live foreign server. Each goes to the
        # browser once, before the window sends anything, and the workbench stays.
        refused = socket.socket()
        refused.bind(("127.0.0.1", 0))  # bound, never listening: connections are refused
        self.addCleanup(refused.close)
        tls = TlsServer(self.out)
        self.addCleanup(tls.close)
        links = [("refused", "http://127.0.0.1:%d/refused" % refused.getsockname()[1]),
                 ("invalid", "http://dead-link.invalid/page"),
                 ("bad-cert", "https://127.0.0.1:%d/tls" % tls.port),
                 ("live", self.foreign.origin + "/foreign.html")]
        scenario = """
(async function () {
  report({ page: 'links-ready' });
  await until('/links-over');
  await report({ page: 'still-here', href: location.href });
})();
"""
        body = "<div class='zones'>%s</div>" % "".join(
            "<a id='%s' href='%s'>%s</a>" % (name, url, name) for name, url in links)
        intl = self.workbench("intl", scenario, body)
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.arrival(intl.origin)
        self.assertIsNotNone(self.store.wait_report(WAIT, page="links-ready"))

        info = self.x.info(wid)
        quarter, middle = info["width"] // len(links), info["height"] // 2
        for i, (name, url) in enumerate(links):
            self.x.click(wid, i * quarter + quarter // 2, middle)
            self.assertTrue(wait_until(lambda: url in self.session.caught_urls(), WAIT),
                            "%s: the browser did not get %s (%r)" % (name, url, self.session.caught_urls()))
            if name == "refused":
                self.shot("after-dead-link", wid)
        # The first link followed once more is the known last hand-over: a second hand-over of any
        # link would have been made before it.
        self.x.click(wid, quarter // 2, middle)
        caught = self.session.caught_until(links[0][1], occurrence=2)
        self.assertIsNotNone(caught, "the link followed again opened nothing: %r" % self.session.caught_urls())
        self.assertEqual(sorted(caught), sorted(url for _, url in links))
        # Where the program switched the engine to CPU painting, the switch stays its own: the
        # user's browser and mail program start without it.
        self.assertEqual(self.session.caught_painting_switches(), ["-"] * (len(links) + 1))
        self.shot("after-foreign-links", wid)

        intl.page("/links-over", "go")
        still = self.store.wait_report(WAIT, page="still-here")
        self.assertIsNotNone(still, "the workbench is gone")
        self.assertEqual(still["href"], intl.origin + "/")
        self.assertEqual(len(self.store.find(page="arrived")), 1, "the workbench was reloaded")
        # WebKit may still open a connection ahead (a preconnect, no request); nothing is asked.
        self.assertEqual(self.hits(self.foreign.origin), [], "the foreign server received a request")
        self.assert_running()

    def test_a_painting_switch_inherited_from_an_earlier_copy_is_not_taken_for_the_users(self):
        # An update's installer, and the new version it starts, inherit the old copy's environment,
        # the engine's switch included if the program set it. What they inherit is what every child
        # of the program sees: its web process's environment, next to what the session gave it.
        if os.path.exists("/dev/dri"):
            self.skipTest("a machine with a GPU: the program sets no painting switch")
        scenario = """
(async function () {
  await invoke('opener:open_url', { url: 'https://example.com/painting' });
  report({ page: 'opened' });
})();
"""
        intl = self.workbench("intl", scenario)
        self.store_settings(b'{"region":"intl"}')

        def environment(pid):
            with open("/proc/%d/environ" % pid, "rb") as f:
                return dict(e.decode().split("=", 1) for e in f.read().split(b"\0") if b"=" in e)

        def run(**env):
            """Starts the program with `env` added, lets the workbench open a link, and answers
            the environment the program's children inherit, and the browser's painting switch."""
            self.start(**env)
            self.arrival(intl.origin, count=self.runs)
            self.assertTrue(wait_until(lambda: len(self.session.caught_painting_switches()) >= self.runs, WAIT),
                            "the link was not opened")
            web = self.web_processes()
            self.assertTrue(web, "no web process found under the program")
            inherited = environment(web[0])
            self.proc.terminate()
            self.assertEqual(self.proc.wait(WAIT), 0)
            return inherited, self.session.caught_painting_switches()[-1]

        base = self.session.env()
        first, browser = run()
        self.assertEqual(first.get("WEBKIT_DISABLE_COMPOSITING_MODE"), "1", "the program set no switch")
        self.assertEqual(browser, "-")
        # The sandbox gives the web process a bus proxy and a working folder of its own.
        left = {k: v for k, v in first.items() if base.get(k) != v and k not in ("DBUS_SESSION_BUS_ADDRESS", "PWD")}
        # The updated copy: it switches again for itself, and the browser still goes without.
        _, browser = run(**left)
        self.assertEqual(browser, "-", "the switch an earlier copy set was passed on as the user's")
        # The user's own switch stays theirs, and goes to the browser.
        _, browser = run(WEBKIT_DISABLE_COMPOSITING_MODE="1")
        self.assertEqual(browser, "1")

    # ---- bad input ----------------------------------------------------------------------------

    def test_garbage_on_the_command_line_starts_normally(self):
        intl = self.workbench("intl")
        self.store_settings(b'{"region":"intl"}')
        long_link = "dravlen://" + "a" * 100000
        cases = [
            (["--bogus"], None),
            (["-x" * 50000], None),
            ([b"\xff\xfe\x80 not UTF-8"], None),
            (["--autostart=1", "--AUTOSTART", "--", "-"], None),
            ([long_link], long_link),
        ]
        for n, (args, link) in enumerate(cases, start=1):
            with self.subTest(args=[a[:20] for a in args]):
                wid = self.start(*args)
                self.assertEqual(self.x.info(wid)["map_state"], "IsViewable")
                arrived = self.arrival(intl.origin, count=n)
                self.assertEqual(arrived["link"], {"ok": link})
                self.assert_running()
                self.session.stop(self.proc)

    def test_malformed_bridge_requests_get_an_error_and_the_shell_runs_on(self):
        scenario = """
// A request forged below invoke(): the answer comes back as the bridge's reply event, if at all.
// Whether one came is decided by a well-formed request sent after it, which is always answered
// and answered later, so no clock is involved: a busy machine only makes the wait longer.
var replies = {};
window.addEventListener('dravlen-bridge:reply', function (e) {
  var answer = JSON.parse(e.detail);
  replies[answer.id] = answer;
});
var nextMarker = 990100;
function forged(detail, id) {
  var marker = nextMarker++;
  return new Promise(function (resolve) {
    window.addEventListener('dravlen-bridge:reply', function onReply(e) {
      if (JSON.parse(e.detail).id !== marker) return;
      window.removeEventListener('dravlen-bridge:reply', onReply);
      resolve(id in replies ? replies[id] : 'no answer');
    });
    window.dispatchEvent(new CustomEvent('dravlen-bridge:call', { detail: detail }));
    window.dispatchEvent(new CustomEvent('dravlen-bridge:call', {
      detail: JSON.stringify({ id: marker, command: 'take_pending_deep_link', args: {} }) }));
  });
}
(async function () {
  var r = { page: 'malformed' };
  r.args_number = await invoke('set_badge', 5);
  r.args_array = await invoke('set_badge', [3]);
  r.count_text = await invoke('set_badge', { count: 'three' });
  r.count_negative = await invoke('set_badge', { count: -1 });
  r.count_fraction = await invoke('set_badge', { count: 2.5 });
  r.count_too_large = await invoke('set_badge', { count: 4294967296 });
  r.count_missing = await invoke('set_badge', {});
  r.unknown = await invoke('no_such_command', {});
  r.huge = await invoke('set_badge', { count: 1, pad: 'x'.repeat(2 * 1024 * 1024) });
  r.args_text = await forged('{"id":990001,"command":"set_badge","args":"{\\\\"count\\\\":3}"}', 990001);
  r.command_number = await forged('{"id":990002,"command":42,"args":{}}', 990002);
  r.not_json = await forged('{"id":990003, not json', 990003);
  r.after = await invoke('take_pending_deep_link', {});
  report(r);
})();
"""
        self.workbench("intl", scenario)
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        r = self.store.wait_report(WAIT, page="malformed")
        self.assertIsNotNone(r, "the page did not report")
        self.assertIn("expected a JSON object", r["args_number"].get("error", ""))
        self.assertIn("expected a JSON object", r["args_array"].get("error", ""))
        for case in ("count_text", "count_negative", "count_fraction", "count_too_large", "count_missing"):
            self.assertIn("error", r[case], case)
        self.assertEqual(r["unknown"], {"error": "unknown command: no_such_command"})
        self.assertIn("too large", r["huge"].get("error", ""))
        self.assertEqual(r["args_text"]["ok"], False)
        self.assertIn("expected a JSON object", r["args_text"]["error"])
        self.assertEqual(r["command_number"]["ok"], False)
        self.assertEqual(r["not_json"], "no answer")
        self.assertEqual(r["after"], {"ok": None}, "the bridge works after the bad requests")
        self.assertEqual(self.x.title(wid), "DRAVLEN", "a refused request changed the badge")
        self.assert_running()


class OnlineEventTest(ShellCase):
    """The offline view reconnects by itself when the system comes online. The whole session runs
    in a network namespace of its own whose only link is loopback, so the system counts as offline
    until the test gives the namespace a default route."""

    def setUp(self):
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(0x40000000) != 0:  # CLONE_NEWNET
            self.skipTest("no network namespace (needs root): " + os.strerror(ctypes.get_errno()))
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        super().setUp()

    def go_online(self):
        # A default route is what the system's network monitor counts as being online.
        subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)

    def test_online_event_reconnects_from_the_offline_view(self):
        self.store_settings(b'{"region":"intl"}')
        wid = self.start()
        self.wait_view(wid, "offline", "offline-no-network")
        # Nothing tells the page that the host came up, so it has no reason to connect before the
        # online event; after it, the workbench is loaded once.
        intl = self.workbench("intl")
        self.assertEqual(self.hits(intl.origin), [], "the page connected without an online event")
        self.go_online()
        self.assertEqual(self.arrival(intl.origin)["href"], intl.origin + "/")
        self.assertEqual(len(self.loads(intl.origin)), 1, "the workbench was loaded more than once")


def main():
    global SHELL, OUT_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--regions", required=True)
    parser.add_argument("--out-dir", required=True)
    args, rest = parser.parse_known_args()
    SHELL = os.path.abspath(args.shell)
    OUT_DIR = os.path.abspath(args.out_dir)
    for entry in args.regions.split(","):
        region, url = entry.split("=", 1)
        REGIONS[region] = urlsplit(url).port
    os.makedirs(OUT_DIR, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""An installed program updates itself, end to end, with the real installers of this build: the
older release's per-user installer puts it into a throw-away home under Xvfb with a private bus.
Started from its desktop entry, it lets the user pick a region and sign in to the loopback
workbench (persistent cookies); the user moves and resizes the window, then quits. At the next
start (from the launcher) the user renews the sign-in, moves the window again and closes it to the
tray while a loopback HTTPS release server (a throw-away CA the test build trusts) offers the newer
release, signed with the test-only key: the running program finds it, checks it, starts its
installer with --update and ends; the installer replaces it and starts the new version, which must
come back signed in with the renewed cookie, in the chosen region, with its window hidden and,
when started again, where it was last, and leave nothing of the old version behind.

Usage: test_installed_update.py --old-run <.run> --old-version V --new-run <.run> --new-version V
                                --regions id=url,... --endpoint <https URL built in>
                                --ca-file <CA path built in> --key <minisign secret key>
                                --pki-script <make_test_pki.sh> --out-dir <folder>
"""

import argparse
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import unittest
import uuid
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "shell_flow"))
sys.path.insert(0, HERE)
import fallback_view  # noqa: E402
from harness.session import WAIT, DesktopSession, wait_until  # noqa: E402
from harness.workbench import WorkbenchServer  # noqa: E402
from harness.x11 import X11  # noqa: E402
from release_server import ReleaseServer, trusted_test_pki  # noqa: E402
from update_thread import fetching_thread, wait_until_over  # noqa: E402
from tray_host.tray_client import TrayHost  # noqa: E402

ARGS = None
APP_ID = "com.dravlen.desktop"
PLATFORM_KEY = "linux-x86_64-run"
# Where the user puts the window and how large it is made, unlike any default (x, y, width,
# height): once in the first run, and again just before the update.
FIRST_PLACE = (220, 140, 1000, 700)
LAST_PLACE = (260, 180, 1100, 720)

WORKBENCH_HTML = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Stand-in workbench</title></head>
<body><h1>Signed-in workbench</h1><script src="/signed-in.js"></script></body></html>"""
# The page renews its sign-in ("/renewed" sets a cookie), then asks for "/done": the cookies that
# come with that last request show what the engine holds, not only what the server sent.
SIGNED_IN_JS = """fetch('/renewed', { cache: 'no-store' })
  .then(function () { return fetch('/done', { cache: 'no-store' }); });"""


class InstalledUpdateTest(unittest.TestCase):
    def setUp(self):
        self.out = os.path.join(ARGS.out_dir, self._testMethodName)
        os.makedirs(self.out, exist_ok=True)
        self.session = DesktopSession(self.out)
        self.addCleanup(self.session.close)
        self.addCleanup(self.stop_installed_copies)
        self.x = X11(self.session.env())
        # A desktop whose panel shows the tray: there a window hidden at exit stays hidden at the
        # next start (without one it would come up minimised).
        self.host = TrayHost(self.session).start()
        self.root = os.path.join(self.session.data_home, "dravlen")
        self.launcher = os.path.join(self.session.home, ".local", "bin", "dravlen")
        self.settings = os.path.join(self.session.config_home, APP_ID, "shell.json")
        self.tmp = os.path.join(self.session.root, "tmp")
        os.makedirs(self.tmp)

        pki = trusted_test_pki(self, self.session.root, ARGS.pki_script, ARGS.ca_file)
        endpoint = urlsplit(ARGS.endpoint)
        self.manifest_path = endpoint.path
        self.installer_path = "/downloads/desktop/" + os.path.basename(ARGS.new_run)
        self.releases = ReleaseServer(endpoint.port, os.path.join(pki, "server.pem"), os.path.join(pki, "server.key"))
        self.addCleanup(self.releases.close)

        # The first region is the one the user picks: the picker lists them in the built order.
        first = urlsplit(ARGS.regions.split(",")[0].split("=", 1)[1])
        self.workbench = WorkbenchServer(port=first.port)
        self.addCleanup(self.workbench.close)
        self.token = uuid.uuid4().hex
        self.workbench.page("/", WORKBENCH_HTML, Content_Security_Policy="default-src 'self'",
                            Set_Cookie="session=%s; Max-Age=31536000; Path=/; HttpOnly; SameSite=Lax" % self.token)
        self.workbench.page("/signed-in.js", SIGNED_IN_JS, "text/javascript")
        self.workbench.page("/done", "yes", "text/plain")

    # ---- helpers ------------------------------------------------------------------------------

    def installed_copies(self):
        """(pid, real path of its program) of every process that runs from the versions folder."""
        versions = os.path.realpath(os.path.join(self.root, "versions"))
        found = []
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                try:
                    exe = os.readlink("/proc/%s/exe" % pid)
                except OSError:
                    continue
                if exe.startswith(versions + os.sep):
                    found.append((int(pid), exe))
        return found

    def stop_installed_copies(self):
        for pid, _ in self.installed_copies():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def main_window(self, pid):
        for wid in self.x.windows_of(pid):
            info = self.x.info(wid)
            if info.get("width", 0) * info.get("height", 0) > 10000 and info.get("map_state") == "IsViewable":
                return wid
        return None

    @staticmethod
    def copies_of(path, folder):
        """Files under `folder` that begin as the file at `path` does."""
        with open(path, "rb") as f:
            head = f.read(4096)
        found = []
        for parent, _, names in os.walk(folder):
            for name in names:
                with open(os.path.join(parent, name), "rb") as f:
                    if f.read(len(head)) == head:
                        found.append(os.path.join(parent, name))
        return found

    def place(self, wid):
        info = self.x.info(wid)
        return tuple(info.get(k) for k in ("x", "y", "width", "height"))

    def renew_with(self, value):
        """From now on the workbench renews the sign-in with this value."""
        self.workbench.page("/renewed", "yes", "text/plain",
                            Set_Cookie="renewed=%s; Max-Age=31536000; Path=/; HttpOnly; SameSite=Lax" % value)

    def signed_in_requests(self, since=0, renewed=None):
        """Paths of the workbench's requests, from the `since`-th on, that carried the sign-in (and
        the renewal of that value)."""
        def carries(cookie):
            pairs = [p.strip() for p in (cookie or "").split(";")]
            return "session=" + self.token in pairs and (renewed is None or "renewed=" + renewed in pairs)
        return [path for path, cookie in self.workbench.cookies[since:] if carries(cookie)]

    def move(self, wid, place):
        """Moves and resizes the window as a user would; returns once the X server applied it."""
        x, y, width, height = place
        for args in (["windowsize", str(wid), str(width), str(height)], ["windowmove", str(wid), str(x), str(y)]):
            subprocess.run(["xdotool", *args], env=self.session.env(), check=True, timeout=WAIT)
        self.assertTrue(wait_until(lambda: self.place(wid) == place, WAIT), self.x.info(wid))

    def pick_first_region(self, wid):
        def view(name, until):
            path = os.path.join(self.out, name + ".png")

            def seen():
                self.x.screenshot(path, wid)
                read = fallback_view.read(path)
                return read if read["view"] == "picker" and until(read) else None
            read = wait_until(seen, WAIT, interval=0.3)
            self.assertTrue(read, "the local page did not show the region picker, see " + path)
            return read
        picker = view("picker", lambda r: len(r["regions"]) >= 1)
        self.x.click(wid, *picker["regions"][0].centre)
        chosen = view("picker-chosen", lambda r: r["go_enabled"] and len(r["pressed"]) == 1)
        self.x.click(wid, *chosen["go"].centre)

    def sign(self, path, version):
        sig = os.path.join(self.session.root, os.path.basename(path) + ".minisig")
        subprocess.run(["minisign", "-S", "-s", ARGS.key, "-m", path, "-x", sig,
                        "-t", "dravlen %s %s" % (version, PLATFORM_KEY)],
                       check=True, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        with open(sig, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def launch(self, name):
        return self.session.launch([self.launcher], name=name, TMPDIR=self.tmp)

    # ---- the loop -----------------------------------------------------------------------------

    def test_installed_program_updates_itself_and_keeps_the_sign_in_and_settings(self):
        old, new = ARGS.old_version, ARGS.new_version
        done = subprocess.run(["sh", ARGS.old_run], env=self.session.env(), capture_output=True, text=True,
                              timeout=WAIT * 4, cwd=self.session.home)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(os.readlink(os.path.join(self.root, "current")), "versions/" + old)

        # First run, from the desktop entry: nothing newer is published. The user picks the region,
        # signs in, moves and resizes the window, then quits.
        self.releases.route(self.manifest_path, b"", 204)
        entry = os.path.join(self.session.data_home, "applications", APP_ID + ".desktop")
        subprocess.run(["gio", "launch", entry], env=self.session.env(TMPDIR=self.tmp), check=True, timeout=WAIT,
                       cwd=self.session.home)
        copies = wait_until(self.installed_copies, WAIT)
        self.assertTrue(copies, "the desktop entry started nothing")
        self.assertEqual([exe for pid, exe in copies],
                         [os.path.realpath(os.path.join(self.root, "versions", old, "dravlen"))])
        first = copies[0][0]
        wid = wait_until(lambda: self.main_window(first), WAIT)
        self.assertTrue(wid, "the installed program shows no window")
        self.renew_with("first-run")
        self.pick_first_region(wid)
        self.assertTrue(wait_until(lambda: "/done" in self.signed_in_requests(renewed="first-run"), WAIT),
                        "the workbench never saw its own sign-in come back: %r" % self.workbench.cookies)
        self.move(wid, FIRST_PLACE)
        self.assertIsNotNone(self.releases.wait_requests(1, WAIT), "the first run did not check for updates")
        with open(self.settings, "rb") as f:
            chosen_settings = f.read()
        os.kill(first, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: not self.installed_copies(), WAIT), "the first run did not end")
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(self.settings), ".window-state.json")))

        # The newer release is published, and the next start (from the launcher on the path) finds it
        # once the user is back in the workbench, has renewed the sign-in and moved the window again:
        # what changed just before the update must outlive it too.
        published = os.path.join(self.session.root, os.path.basename(ARGS.new_run))
        shutil.copyfile(ARGS.new_run, published)
        with open(published, "rb") as f:
            self.releases.route(self.installer_path, f.read())
        url = "https://%s%s" % (urlsplit(ARGS.endpoint).netloc, self.installer_path)
        manifest = {"version": new, "notes": "Fixes.", "pub_date": "2026-12-01T10:00:00Z",
                    "platforms": {PLATFORM_KEY: {"url": url, "signature": self.sign(published, new)}}}
        self.releases.route(self.manifest_path, json.dumps(manifest).encode(), 200, "application/json")
        self.releases.hold(self.manifest_path)
        self.renew_with("second-run")
        seen_before = len(self.workbench.cookies)
        second = self.launch("old-second-run")
        # The page's last request: whatever the workbench sees after it comes from the new version.
        self.assertTrue(wait_until(lambda: "/done" in self.signed_in_requests(seen_before, "second-run"), WAIT),
                        "the second run did not come back signed in: %r" % self.workbench.cookies[seen_before:])
        wid = wait_until(lambda: self.main_window(second.pid), WAIT)
        self.assertTrue(wid, "the second run shows no window")
        self.assertTrue(wait_until(lambda: self.place(wid) == FIRST_PLACE, WAIT), self.x.info(wid))
        self.move(wid, LAST_PLACE)
        # ... and closes it to the tray: a hidden program updates without showing itself.
        self.x.request_close(wid)
        self.assertTrue(wait_until(lambda: self.main_window(second.pid) is None, WAIT), "the window stayed")
        self.assertIsNotNone(self.releases.wait_requests(2, WAIT), "the second run did not check for updates")
        seen_before = len(self.workbench.cookies)
        self.releases.let_through(self.manifest_path)
        # The new version's check waits too, so that the end of its update task can be seen.
        self.releases.hold(self.manifest_path)

        # The old copy hands over to the installer and ends; the installer starts the new version.
        self.assertEqual(second.wait(WAIT), 0, "the old copy did not end with code 0")
        new_program = os.path.realpath(os.path.join(self.root, "versions", new, "dravlen"))
        self.assertTrue(wait_until(lambda: [exe for pid, exe in self.installed_copies()] == [new_program], WAIT),
                        "the new version did not start: %r" % self.installed_copies())
        self.assertEqual(os.readlink(os.path.join(self.root, "current")), "versions/" + new)
        self.assertEqual(os.listdir(os.path.join(self.root, "versions")), [new], "the old version's folder stayed")
        self.assertEqual(os.path.realpath(self.launcher), new_program)
        new_pid = self.installed_copies()[0][0]

        # It is the new version that runs: its own update check names it, and finds nothing newer.
        # The end of its update task is the known last event for a request it must not make.
        self.assertIsNotNone(self.releases.wait_requests(4, WAIT), self.releases.paths())
        task = fetching_thread(new_pid)
        self.assertIsNotNone(task, "no thread of the new version waits for the manifest")
        self.releases.let_through(self.manifest_path)
        self.assertTrue(wait_until_over(new_pid, task), "the new version's update task did not end")
        self.assertEqual(self.releases.agents, [(self.manifest_path, "DRAVLEN/" + old)] * 2 +
                         [(self.installer_path, "DRAVLEN/" + old), (self.manifest_path, "DRAVLEN/" + new)])

        # It lands in the chosen region's workbench by itself, still signed in, with its window
        # hidden as the user left it.
        self.assertTrue(wait_until(lambda: "/done" in self.signed_in_requests(seen_before, "second-run"), WAIT),
                        "the new version did not come back signed in: %r" % self.workbench.cookies[seen_before:])
        with open(self.settings, "rb") as f:
            self.assertEqual(f.read(), chosen_settings)
        self.assertIsNone(self.main_window(new_pid), "the updated program opened its window unasked")
        # Started again, it shows its window where the user left it, and the start ends at once.
        third = self.launch("third-launch")
        self.assertEqual(third.wait(WAIT), 0)
        new_wid = wait_until(lambda: self.main_window(new_pid), WAIT)
        self.assertTrue(new_wid, "the new version does not show its window when started again")
        self.assertTrue(wait_until(lambda: self.place(new_wid) == LAST_PLACE, WAIT),
                        "the window state was not kept: %r" % self.x.info(new_wid))
        self.assertEqual([pid for pid, _ in self.installed_copies()], [new_pid])
        self.x.painted_screenshot(os.path.join(self.out, "updated.png"), new_wid)
        # The verified download was the installer's to remove, with its folder.
        self.assertEqual(self.copies_of(published, self.tmp), [], "the downloaded installer was left behind")

        os.kill(new_pid, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: not self.installed_copies(), WAIT), "the new version did not end")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--old-run", "--old-version", "--new-run", "--new-version", "--regions", "--endpoint",
                 "--ca-file", "--key", "--pki-script", "--out-dir"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("old_run", "new_run", "key", "pki_script", "out_dir"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    os.makedirs(ARGS.out_dir, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The real per-user installer of this build in a throw-away HOME under Xvfb with a private bus:
it installs, the installed program is started from its desktop entry (gio launch) and shows its
window with the class the entry names, its own link-scheme registration keeps the installer's
entry, and --uninstall leaves nothing of ours but the settings and the sign-in data.

Usage: test_installed_program.py --run <dravlen-V-linux-x86_64.run> --out-dir <folder>
"""

import argparse
import os
import signal
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness.session import WAIT, DesktopSession, wait_until  # noqa: E402
from harness.x11 import X11  # noqa: E402

RUN = OUT_DIR = None
APP_ID = "com.dravlen.desktop"


class InstalledProgramTest(unittest.TestCase):
    def setUp(self):
        self.out = os.path.join(OUT_DIR, self._testMethodName)
        self.session = DesktopSession(self.out)
        self.addCleanup(self.session.close)
        self.addCleanup(self.stop_installed_copies)
        self.x = X11(self.session.env())
        self.root = os.path.join(self.session.data_home, "dravlen")
        self.entry = os.path.join(self.session.data_home, "applications", APP_ID + ".desktop")

    def installer(self, *args):
        return subprocess.run(["sh", RUN, *args], env=self.session.env(), capture_output=True, text=True,
                              timeout=WAIT * 4, cwd=self.session.home)

    def installed_copies(self):
        versions = os.path.realpath(os.path.join(self.root, "versions"))
        pids = []
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                try:
                    if os.readlink("/proc/%s/exe" % pid).startswith(versions + os.sep):
                        pids.append(int(pid))
                except OSError:
                    pass
        return pids

    def stop_installed_copies(self):
        for pid in self.installed_copies():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def our_files(self):
        """Every file and link in the session's folders, as paths relative to the session root."""
        found = []
        for folder, dirs, files in os.walk(self.session.root):
            for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
                found.append(os.path.relpath(os.path.join(folder, name), self.session.root))
        return sorted(found)

    def test_install_launch_from_the_entry_and_uninstall(self):
        done = self.installer()
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.entry) as f:
            installed_entry = f.read()
        self.assertIn("StartupWMClass=", installed_entry)
        self.assertEqual(subprocess.run(["desktop-file-validate", self.entry]).returncode, 0)

        subprocess.run(["gio", "launch", self.entry], env=self.session.env(), check=True, timeout=WAIT,
                       cwd=self.session.home)
        self.assertTrue(wait_until(lambda: len(self.installed_copies()) == 1, WAIT), "the program did not start")
        pid = self.installed_copies()[0]
        self.assertEqual(os.path.realpath("/proc/%d/exe" % pid),
                         os.path.realpath(os.path.join(self.root, "current", "dravlen")))

        def window():
            for wid in self.x.windows_of(pid):
                info = self.x.info(wid)
                if info.get("width", 0) * info.get("height", 0) > 10000:
                    return wid
            return None
        self.assertTrue(wait_until(lambda: window() is not None, WAIT), "no window")
        wid = window()
        wm_class = installed_entry.split("StartupWMClass=")[1].split("\n")[0]
        self.assertEqual(self.x.wm_class(wid)[1], wm_class)
        self.x.painted_screenshot(os.path.join(self.out, "installed.png"), wid)

        # The program registered its link scheme at start: it made itself the handler and kept the
        # installer's entry, which launches it through the stable path.
        mimeapps = os.path.join(self.session.config_home, "mimeapps.list")

        def registered():
            with open(mimeapps) as f:
                return "x-scheme-handler/dravlen=%s.desktop;" % APP_ID in f.read()
        self.assertTrue(wait_until(registered, WAIT), "the link scheme was not registered")
        with open(self.entry) as f:
            self.assertEqual(f.read(), installed_entry)

        refused = self.installer("--uninstall")
        self.assertNotEqual(refused.returncode, 0)
        self.assertEqual(len(refused.stderr.strip().splitlines()), 1, refused.stderr)

        os.kill(pid, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: not self.installed_copies(), WAIT), "the program did not end")
        done = self.installer("--uninstall")
        self.assertEqual(done.returncode, 0, done.stderr)
        kept_prefixes = ("config/%s/" % APP_ID, "data/%s/" % APP_ID)
        harness_files = {"config/mimeapps.list", "data/applications/mimeinfo.cache",
                         "session-bus.conf", "caught-urls.txt"}
        left = [f for f in self.our_files()
                if not f.startswith(kept_prefixes) and f not in harness_files
                and not f.startswith(("runtime/", "data/applications/dravlen-e2e-url-catcher",
                                      "cache/mesa_shader_cache/"))]  # the GL driver's, not ours
        self.maxDiff = None
        self.assertEqual(left, [])
        self.assertTrue(os.path.exists(os.path.join(self.session.config_home, APP_ID, ".window-state.json")),
                        "the settings were not kept")
        self.assertFalse(os.path.exists(os.path.join(self.session.cache_home, APP_ID)))


def main():
    global RUN, OUT_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--out-dir", required=True)
    args, rest = parser.parse_known_args()
    RUN, OUT_DIR = os.path.abspath(args.run), os.path.abspath(args.out_dir)
    os.makedirs(OUT_DIR, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

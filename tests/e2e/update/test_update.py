#!/usr/bin/python3
"""The shell's silent self-update, end to end: the real program of the e2e build, laid out as the
per-user installer lays it out (with the mark that lets it update itself), asks a loopback
HTTPS release server (trusted through a throw-away CA made here) for the release manifest,
downloads a stand-in installer signed with the test-only key, checks it and starts it. The
installer is a small /bin/sh script that records how it was started.

Usage: test_update.py --shell <dravlen> --endpoint <https URL built in> --ca-file <CA path built in>
                      --key <minisign secret key> --pki-script <make_test_pki.sh> --out-dir <folder>
"""

import argparse
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)
from harness import installed  # noqa: E402
from harness.session import WAIT, DesktopSession, wait_until  # noqa: E402
from harness.x11 import X11  # noqa: E402
from release_server import ReleaseServer, trusted_test_pki  # noqa: E402
from update_thread import fetching_thread, wait_until_over  # noqa: E402

SHELL = OUT_DIR = ENDPOINT = CA_FILE = KEY = PKI_SCRIPT = None
RUNNING_VERSION = "1.0.0"
INSTALLER_PATH = "/releases/dravlen-1.0.1.run"

INSTALLER = """#!/bin/sh
# Stand-in installer: records how it was started, then ends.
{ printf '%s\\n' "$0" "$@"; pwd; } > "{record}.part" && mv "{record}.part" "{record}"
"""

# Stand-in installer of the fast kind: starts the program again at once (as a real one does when it
# has replaced the files), notes the new copy's process id, then records how it was started.
RESTARTING_INSTALLER = """#!/bin/sh
"{shell}" >"{new_log}" 2>&1 &
echo $! > "{new_pid}"
{ printf '%s\\n' "$0" "$@"; pwd; } > "{record}.part" && mv "{record}.part" "{record}"
"""
PLATFORM_KEY = "linux-x86_64-run"


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.out = os.path.join(OUT_DIR, self._testMethodName)
        os.makedirs(self.out, exist_ok=True)
        self.session = DesktopSession(self.out)
        self.addCleanup(self.session.close)
        self.x = X11(self.session.env())
        self.tmp = os.path.join(self.session.root, "tmp")
        self.www = os.path.join(self.session.root, "www")
        for d in (self.tmp, self.www):
            os.makedirs(d)
        self.record = os.path.join(self.session.root, "installer-ran.txt")

        pki = trusted_test_pki(self, self.session.root, PKI_SCRIPT, CA_FILE)

        endpoint = urlsplit(ENDPOINT)
        self.manifest_path = endpoint.path
        self.base = "https://%s" % endpoint.netloc
        self.server = ReleaseServer(endpoint.port, os.path.join(pki, "server.pem"), os.path.join(pki, "server.key"))
        self.addCleanup(self.server.close)

        self.installer = os.path.join(self.www, "installer.run")
        with open(self.installer, "w") as f:
            f.write(INSTALLER.replace("{record}", self.record))
        self.signature = self.sign(KEY, self.installer, "1.0.1")
        self.proc = None
        self.shell = self.lay_out(os.path.join(self.session.data_home, "dravlen", "versions", RUNNING_VERSION),
                                  per_user=True)

    @staticmethod
    def lay_out(folder, per_user):
        return installed.lay_out(SHELL, folder, per_user)

    # ---- releases -----------------------------------------------------------------------------

    @staticmethod
    def sign(secret_key, path, version, platform=PLATFORM_KEY):
        """The base64 of the minisign signature file, as the manifest carries it. The trusted
        comment binds it to one release, the way the release process signs:
        minisign -S -s <key> -m <installer> -t "dravlen <version> <platform key>"."""
        sig = path + ".minisig"
        comment = "dravlen %s %s" % (version, platform)
        subprocess.run(["minisign", "-S", "-s", secret_key, "-m", path, "-x", sig, "-t", comment],
                       check=True, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        with open(sig, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def entry(self, signature=None):
        return {"url": self.base + INSTALLER_PATH, "signature": signature or self.signature}

    def publish(self, manifest=None, status=200, installer=True):
        if manifest is not None or status != 200:
            body = json.dumps(manifest).encode() if manifest is not None else b""
            self.server.route(self.manifest_path, body, status, "application/json")
        if installer:
            with open(self.installer, "rb") as f:
                self.server.route(INSTALLER_PATH, f.read())

    def release(self, version="1.0.1", **platforms):
        return {"version": version, "notes": "Fixes.", "pub_date": "2024-05-01T10:00:00Z",
                "platforms": platforms or {"linux-x86_64-run": self.entry(),
                                           "windows-x86_64-nsis": self.entry()}}

    # ---- the program --------------------------------------------------------------------------

    def start(self):
        self.proc = self.session.launch([self.shell], name="shell", TMPDIR=self.tmp)

    def mapped_window(self, pid):
        """The program's main window once it is shown, else None."""
        for w in self.x.windows_of(pid):
            info = self.x.info(w)
            if info.get("width", 0) * info.get("height", 0) > 10000 and info.get("map_state") == "IsViewable":
                return w
        return None

    def screenshot_of_the_page(self, name, wid):
        # Of the window, not the screen: the screen has the window and the root's black from the
        # start, so it shows two colours before the page has painted anything.
        path = os.path.join(self.out, name)
        self.assertGreater(self.x.painted_screenshot(path, wid), 1, "the page painted nothing, see " + path)

    def files_with_installer_bytes(self):
        with open(self.installer, "rb") as f:
            wanted = f.read()
        found = []
        for folder, _, files in os.walk(self.tmp):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as f:
                        if f.read(len(wanted) + 1) == wanted:
                            found.append(path)
                except OSError:
                    pass
        return found

    def expect_install(self):
        self.start()
        self.assertTrue(wait_until(lambda: os.path.exists(self.record), WAIT), "the installer did not run")
        self.assertEqual(self.proc.wait(WAIT), 0, "the program did not end with code 0")
        with open(self.record) as f:
            script, *args, cwd = f.read().splitlines()
        self.assertEqual(args, ["--update"])
        script = os.path.join(cwd, script)
        # The installer that ran is the verified download, in a folder of the program's temporary
        # directory, and it ran there.
        self.assertEqual(os.path.dirname(script), cwd)
        self.assertTrue(script.startswith(self.tmp + os.sep), script)
        self.assertEqual(self.files_with_installer_bytes(), [script])
        self.assertEqual(self.server.requests, [(self.manifest_path, "application/json"),
                                                (INSTALLER_PATH, "application/octet-stream")])

    def start_and_wait_for_the_update_task(self):
        """Starts the program and returns once its update task is over: the known last event
        for anything the task must not do (see update_thread.py)."""
        self.server.hold(self.manifest_path)
        self.start()
        self.assertIsNotNone(self.server.wait_requests(1, WAIT), "the program did not check for updates")
        task = fetching_thread(self.proc.pid)
        self.assertIsNotNone(task, "no thread of the program waits for the manifest")
        self.server.let_through(self.manifest_path)
        self.assertTrue(wait_until_over(self.proc.pid, task), "the update task did not end")

    def expect_no_install(self, expected_paths):
        """The program asks for `expected_paths` (the manifest, perhaps the installer), then keeps
        running with its window up, and starts nothing."""
        self.start_and_wait_for_the_update_task()
        self.assertEqual(self.server.paths(), expected_paths)
        self.assertIsNone(self.proc.poll(), "the program ended")
        wid = wait_until(lambda: self.mapped_window(self.proc.pid), WAIT)
        self.assertTrue(wid, "the main window is not shown")
        self.assertFalse(os.path.exists(self.record), "an installer ran")
        self.assertEqual(self.files_with_installer_bytes(), [], "the refused download was left behind")
        self.screenshot_of_the_page("still-running.png", wid)

    # ---- tests --------------------------------------------------------------------------------

    def test_newer_signed_release_is_installed_and_the_shell_ends(self):
        self.publish(self.release())
        self.expect_install()

    def test_platform_key_without_installer_kind_is_used(self):
        fallback = self.entry(self.sign(KEY, self.installer, "1.0.1", "linux-x86_64"))
        self.publish(self.release(**{"linux-x86_64": fallback, "linux-aarch64-run": self.entry()}))
        self.expect_install()

    def test_old_release_served_as_a_newer_version_is_refused(self):
        # Whoever controls the download host, but not the key, re-announces an old, validly signed
        # installer as 99.0.0: its signed comment names 1.0.1, so it is not even downloaded.
        self.publish(self.release("99.0.0"))
        self.expect_no_install([self.manifest_path])

    def test_signature_for_another_platform_is_refused(self):
        windows = self.entry(self.sign(KEY, self.installer, "1.0.1", "windows-x86_64-nsis"))
        self.publish(self.release(**{PLATFORM_KEY: windows}))
        self.expect_no_install([self.manifest_path])

    def copies_running(self):
        """Process ids of this build's program running in this test's session."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                if os.path.realpath("/proc/%s/exe" % pid) != os.path.realpath(self.shell):
                    continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    env = f.read().split(b"\0")
                with open("/proc/%s/stat" % pid) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        continue
            except OSError:
                continue
            if ("HOME=%s" % self.session.home).encode() in env:
                found.append(int(pid))
        return sorted(found)

    def test_installer_that_restarts_the_program_at_once_leaves_the_new_copy_running(self):
        new_pid_file = os.path.join(self.session.root, "new-copy.pid")
        with open(self.installer, "w") as f:
            f.write(RESTARTING_INSTALLER.replace("{record}", self.record).replace("{shell}", self.shell)
                    .replace("{new_pid}", new_pid_file)
                    .replace("{new_log}", os.path.join(self.out, "new-copy.log")))
        self.signature = self.sign(KEY, self.installer, "1.0.1")
        self.publish(self.release())
        self.server.then(self.manifest_path, b"", 204)  # the new copy finds nothing newer

        def stop_new_copy():
            for pid in self.copies_running():
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
        self.addCleanup(stop_new_copy)

        self.start()
        self.assertTrue(wait_until(lambda: os.path.exists(self.record), WAIT), "the installer did not run")
        self.assertEqual(self.proc.wait(WAIT), 0, "the old copy did not end with code 0")
        with open(new_pid_file) as f:
            new_pid = int(f.read().strip())
        # The new copy did not hand its launch to the dying old one: it runs, it is the only copy,
        # and it shows its window.
        new_wid = wait_until(lambda: self.mapped_window(new_pid), WAIT)
        self.assertTrue(new_wid, "the new copy shows no window")
        self.assertEqual(self.copies_running(), [new_pid])
        self.assertTrue(self.server.wait_requests(3, WAIT), "the new copy did not check for updates")
        self.screenshot_of_the_page("new-copy.png", new_wid)
        # It owns the instance: a third launch hands over to it and ends.
        third = self.session.launch([self.shell], name="third", TMPDIR=self.tmp)
        self.assertEqual(third.wait(WAIT), 0)
        self.assertEqual(self.copies_running(), [new_pid])

    def test_no_content_means_no_update(self):
        self.publish(status=204)
        self.expect_no_install([self.manifest_path])
        # The check went through the fetch helper: the program itself, which lives all session,
        # never loaded the HTTP and TLS libraries.
        # p11-kit is not asked about: it can never be unloaded, so it stays behind whenever GIO
        # scans its modules (it loads each one, TLS backend included, to read what it provides,
        # when a module file is newer than GIO's module cache) and then lets the unused ones go.
        with open("/proc/%d/maps" % self.proc.pid) as f:
            mapped = {line.split()[-1] for line in f if len(line.split()) >= 6}
        stack = sorted(path for path in mapped
                       if re.search(r"/lib(curl|ssl|crypto|gnutls|nettle|hogweed)\.so", path))
        self.assertEqual(stack, [], "the program maps an HTTP or TLS library")

    def test_same_version_is_not_downloaded(self):
        self.publish(self.release(RUNNING_VERSION))
        self.expect_no_install([self.manifest_path])

    def test_missing_platform_entry_is_not_downloaded(self):
        self.publish(self.release(**{"windows-x86_64-nsis": self.entry(), "linux-aarch64-run": self.entry(),
                                     "darwin-x86_64": self.entry()}))
        self.expect_no_install([self.manifest_path])

    def test_missing_installer_is_not_installed(self):
        self.publish(self.release(), installer=False)
        self.expect_no_install([self.manifest_path, INSTALLER_PATH])

    def test_signature_by_another_key_is_refused(self):
        keys = tempfile.mkdtemp(dir=self.session.root)
        other_pub, other_key = os.path.join(keys, "other.pub"), os.path.join(keys, "other.key")
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", other_pub, "-s", other_key],
                       check=True, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        other = self.sign(other_key, self.installer, "1.0.1")
        self.publish(self.release(**{"linux-x86_64-run": self.entry(other)}))
        self.start_and_wait_for_the_update_task()
        # Whether the download is skipped up front is the updater's business; nothing may run.
        self.assertTrue(set(self.server.paths()) <= {self.manifest_path, INSTALLER_PATH}, self.server.paths())
        self.assertIsNone(self.proc.poll(), "the program ended")
        wid = wait_until(lambda: self.mapped_window(self.proc.pid), WAIT)
        self.assertTrue(wid, "the main window is not shown")
        self.assertFalse(os.path.exists(self.record), "an installer ran")
        self.assertEqual(self.files_with_installer_bytes(), [])

    def test_packaged_program_does_not_update_itself(self):
        # Where the Debian package puts it: the package manager updates it, and a per-user copy
        # installed beside it would shadow the package for this user.
        self.shell = self.lay_out(os.path.join(self.session.root, "usr", "lib", "dravlen"), per_user=False)
        self.publish(self.release())
        self.start()
        self.assertTrue(wait_until(lambda: self.mapped_window(self.proc.pid) or self.server.requests, WAIT),
                        "the main window is not shown")
        # The update task starts right after the window and the tray, and asks at once; nothing
        # shows its absence, so the wait for a request that must not come is bounded.
        self.assertIsNone(self.server.wait_requests(1, 10), "the packaged program asked for an update")
        self.assertIsNone(self.proc.poll(), "the program ended")
        self.assertFalse(os.path.exists(self.record), "an installer ran")

    def test_installer_altered_after_signing_is_refused(self):
        with open(self.installer, "a") as f:
            f.write("echo altered\n")
        self.publish(self.release())
        self.expect_no_install([self.manifest_path, INSTALLER_PATH])


def main():
    global SHELL, OUT_DIR, ENDPOINT, CA_FILE, KEY, PKI_SCRIPT
    parser = argparse.ArgumentParser()
    for name in ("--shell", "--endpoint", "--ca-file", "--key", "--pki-script", "--out-dir"):
        parser.add_argument(name, required=True)
    args, rest = parser.parse_known_args()
    SHELL = os.path.abspath(args.shell)
    OUT_DIR = os.path.abspath(args.out_dir)
    ENDPOINT, CA_FILE, KEY, PKI_SCRIPT = args.endpoint, args.ca_file, args.key, args.pki_script
    os.makedirs(OUT_DIR, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

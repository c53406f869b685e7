"""A private desktop session: Xvfb on a free display, a session bus, a throw-away HOME with its
XDG folders, a stand-in URL handler, and the processes started in it. Everything is bounded in
time and removed on close."""

import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HARNESS_DIR = os.path.dirname(os.path.abspath(__file__))
CATCHER_ID = "dravlen-e2e-url-catcher.desktop"
CAUGHT_SCHEMES = ("http", "https", "mailto", "tel")


def _read_line(stream, timeout):
    """One line from a pipe, or None after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([stream], [], [], left)
        if not ready:
            return None
        chunk = os.read(stream.fileno(), 256)
        if not chunk:
            return None
        data += chunk
    return data.decode().strip()


# The upper bound of every wait for an event. Waits end as soon as the event comes, so the bound
# costs nothing on a quiet machine; it is set far above what a test needs there so that only a real
# failure reaches it, also with both cores busy and other builds running beside the tests.
WAIT = 90


class SessionUnavailable(Exception):
    """The machine cannot run this session at all (a program is missing, no user to run it as):
    a reason to skip, never a failure of the program under test."""


def require(*programs):
    missing = [p for p in programs if not shutil.which(p)]
    if missing:
        raise SessionUnavailable("not installed: " + ", ".join(missing))


def wait_until(predicate, timeout, interval=0.1):
    """Polls `predicate` until it returns a truthy value; returns that value or None."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def wait_settled(read, predicate, timeout=WAIT, interval=0.3):
    """What `read` returns once `predicate` holds for it and two reads in a row agree (a window
    manager applies a move or resize in several steps); None after `timeout`."""
    last = [None]

    def settled():
        now = read()
        stable = now is not None and now == last[0] and predicate(now)
        last[0] = now
        return now if stable else None

    return wait_until(settled, timeout, interval=interval)


def run_session_tests(configure, skip_code=77):
    """The command line of a session test file: --shell <program> --out-dir <folder> [tests].
    `configure(shell, out_dir)` takes the two; the tests named (or all) then run. Exits 1 on a
    failure, and with `skip_code` when everything asked for was skipped (the machine cannot run
    the session), so the test driver does not count that as a pass."""
    import argparse
    import unittest

    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--out-dir", required=True)
    args, rest = parser.parse_known_args()
    configure(os.path.abspath(args.shell), args.out_dir)
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(skip_code if result.testsRun and len(result.skipped) == result.testsRun else 0)


class DesktopSession:
    def __init__(self, out_dir, screen="1600x1000x24"):
        self.out_dir = out_dir
        os.makedirs(out_dir, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="dravlen-e2e-")
        self.home = os.path.join(self.root, "home")
        self.config_home = os.path.join(self.root, "config")
        self.data_home = os.path.join(self.root, "data")
        self.cache_home = os.path.join(self.root, "cache")
        self.runtime_dir = os.path.join(self.root, "runtime")
        for d in (self.home, self.config_home, self.data_home, self.cache_home, self.runtime_dir):
            os.makedirs(d, mode=0o700)
        os.chmod(self.runtime_dir, 0o700)
        self.caught_urls_file = os.path.join(self.root, "caught-urls.txt")
        self._processes = []
        self._services = []
        self.display = None
        self.bus_address = None
        try:
            self._start_x(screen)
            self._start_bus()
            self._install_url_catcher()
        except BaseException:
            self.close()
            raise

    # ---- services -----------------------------------------------------------------------

    def _start_x(self, screen):
        read_fd, write_fd = os.pipe()
        proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self._services.append(proc)
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            number = _read_line(pipe, WAIT)
        if not number:
            raise RuntimeError("Xvfb did not report a display")
        self.display = ":" + number

    def _start_bus(self):
        # A bus without service activation: nothing of the host (portals, accessibility bus) is
        # started behind the test's back, and only the stand-ins a test starts answer.
        config = os.path.join(self.root, "session-bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><listen>unix:path=%s</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/>%s</policy></busconfig>\n"
                    % (os.path.join(self.runtime_dir, "bus"), self._bus_connect_rule()))
        proc = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self._base_env(), **self.identity())
        self._services.append(proc)
        address = _read_line(proc.stdout, WAIT)
        if not address:
            raise RuntimeError("dbus-daemon did not report its address")
        self.bus_address = address

    def _install_url_catcher(self):
        apps = os.path.join(self.data_home, "applications")
        os.makedirs(apps)
        mime = ";".join("x-scheme-handler/" + s for s in CAUGHT_SCHEMES) + ";"
        with open(os.path.join(apps, CATCHER_ID), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=URL catcher\nNoDisplay=true\n"
                    "Exec=/usr/bin/python3 %s %s %%u\nMimeType=%s\n"
                    % (os.path.join(HARNESS_DIR, "url_catcher.py"), self.caught_urls_file, mime))
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in CAUGHT_SCHEMES:
                f.write("x-scheme-handler/%s=%s\n" % (s, CATCHER_ID))

    # ---- environment and processes ------------------------------------------------------

    def _base_env(self):
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_CONFIG_DIRS": "/etc/xdg",
            "NO_AT_BRIDGE": "1",
            "GTK_THEME": "Adwaita",
            "GDK_BACKEND": "x11",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        }
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def _bus_connect_rule(self):
        """Who besides the bus's own user may connect (a policy rule; none by default)."""
        return ""

    def identity(self):
        """Popen's arguments that set whom the session's processes run as: the test's own user
        here; a session that cannot run as root passes another."""
        return {}

    def runnable(self, program):
        """`program` as the session's processes can run it: they are the test's own user here."""
        return program

    def env(self, **extra):
        env = self._base_env()
        env.update(extra)
        return env

    def launch(self, argv, name="app", **extra_env):
        """Starts a program in the session; its output goes to <out_dir>/<name>.log."""
        log = open(os.path.join(self.out_dir, name + ".log"), "wb")
        proc = subprocess.Popen(argv, env=self.env(**extra_env), stdout=log, stderr=subprocess.STDOUT,
                                cwd=self.home, start_new_session=True, **self.identity())
        log.close()
        self._processes.append(proc)
        return proc

    def start_desktop_services(self, timeout=WAIT, body_markup=False):
        """Starts the stand-in notification server (one that reads markup in bodies with
        `body_markup`) and launcher-badge listener; returns a function that reads what they
        observed so far (a list of dicts)."""
        path = os.path.join(self.root, "desktop-services.jsonl")
        self.launch(["/usr/bin/python3", os.path.join(HARNESS_DIR, "desktop_services.py"), path]
                    + (["body-markup"] if body_markup else []), name="desktop-services")

        def observed():
            try:
                with open(path, encoding="utf-8") as f:
                    return [json.loads(line) for line in f if line.strip()]
            except FileNotFoundError:
                return []

        if not wait_until(lambda: any(e["kind"] == "ready" for e in observed()), timeout):
            raise RuntimeError("the stand-in desktop services did not start")
        return observed

    def start_window_manager(self):
        """Starts a light window manager (openbox) on the session's display and returns once it
        manages the screen: windows then get frames, placement, maximising and a normal geometry
        to return to, as on a desktop."""
        self.launch(["openbox", "--sm-disable"], name="window-manager")
        x = ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]

        def managed():
            done = subprocess.run(x, env=self.env(), capture_output=True, text=True, timeout=WAIT)
            return done.returncode == 0 and "window id #" in done.stdout

        if not wait_until(managed, WAIT):
            raise RuntimeError("the window manager did not take the screen")

    def start_panel(self, height):
        """Starts a panel that reserves `height` pixels along the bottom of the screen (needs the
        window manager) and returns the work area (x, y, width, height) the desktop then reports."""
        ready = os.path.join(self.root, "panel-ready.txt")
        self.launch(["/usr/bin/python3", os.path.join(HARNESS_DIR, "panel.py"), str(height), ready], name="panel")

        def reported():
            try:
                with open(ready, encoding="utf-8") as f:
                    numbers = [int(v) for v in f.read().split()]
                return tuple(numbers) if len(numbers) == 4 else None
            except FileNotFoundError:
                return None

        area = wait_until(reported, WAIT)
        if area is None:
            raise RuntimeError("the window manager did not reserve the panel's edge")
        return area

    @staticmethod
    def _caught_lines(path):
        try:
            with open(path, encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def caught_urls(self):
        return self._caught_lines(self.caught_urls_file)

    def caught_painting_switches(self):
        """The engine's painting switch as each opened link's handler found it ("-": absent)."""
        return self._caught_lines(self.caught_urls_file + ".env")

    def link_handlers_running(self):
        """How many of this session's link handlers have started and not yet ended."""
        mine = self.caught_urls_file.encode()
        count = 0
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    argv = f.read().split(b"\0")
            except OSError:
                continue
            count += mine in argv
        return count

    def caught_until(self, marker, occurrence=1, timeout=WAIT):
        """Everything caught before a known last link: waits until `marker` has been caught for
        the `occurrence`-th time and no handler of the session still runs, then returns what was
        caught, less that one `marker`. None if that does not happen within `timeout`.

        A program opens links one after another, and each handler has started (the desktop's
        launch returns once it runs) before the next link is opened; but every handler is a
        process of its own, so their lines can land in any order. Once the marker's line is there
        and no handler is left running, every link opened before the marker has been written."""
        def settled():
            caught = self.caught_urls()
            return caught.count(marker) >= occurrence and self.link_handlers_running() == 0 and caught
        caught = wait_until(settled, timeout)
        if not caught:
            return None
        caught.remove(marker)
        return caught

    @staticmethod
    def _stop(proc, grace=5):
        if proc.poll() is not None:
            return
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except (ProcessLookupError, PermissionError):
            proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                proc.kill()
            proc.wait(grace)

    def stop(self, proc):
        self._stop(proc)

    def close(self):
        for proc in reversed(self._processes):
            self._stop(proc)
        for proc in reversed(self._services):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(5)
            if proc.stdout:
                proc.stdout.close()
        self._processes = []
        self._services = []
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


if __name__ == "__main__":
    with DesktopSession(sys.argv[1] if len(sys.argv) > 1 else tempfile.gettempdir()) as s:
        print(s.display, s.bus_address, s.root)

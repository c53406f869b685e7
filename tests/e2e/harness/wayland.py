"""Real Wayland desktop sessions for end-to-end tests: the compositors users run, each on its own
throw-away runtime folder and private session bus, driven from outside through the desktop's own
interfaces (sway's IPC, GNOME Shell's D-Bus API, the tray over D-Bus) and photographed with the
compositor's own screenshot path.

Both compositors refuse to run, or misbehave, as root, and CI runs as root: the session's
processes then run as an unprivileged user of their own (created on first use); the test itself
stays root and reaches the session's sockets and files as the owner of everything.
"""

import glob
import json
import os
import pwd
import re
import shutil
import subprocess

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from .session import WAIT, DesktopSession, SessionUnavailable, require, wait_until  # noqa: F401

SESSION_USER = "dravlen-e2e"
SCREEN = (1600, 1000)


def session_identity():
    """(uid, gid) the session runs as: the caller's own unless that is root."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(SESSION_USER)
    except KeyError:
        useradd = shutil.which("useradd") or "/usr/sbin/useradd"
        done = subprocess.run([useradd, "--system", "--no-create-home", "--home-dir", "/nonexistent",
                               "--shell", "/usr/sbin/nologin", SESSION_USER],
                              capture_output=True, text=True, timeout=WAIT)
        # Another test may have created it in the meantime.
        if done.returncode not in (0, 9):
            raise SessionUnavailable("cannot create the session user: " + done.stderr.strip())
        entry = pwd.getpwnam(SESSION_USER)
    return entry.pw_uid, entry.pw_gid


def _reachable_by(uid, gid, path):
    """Whether the user can run `path`: every folder above it searchable and the file executable."""
    if uid == os.geteuid():
        return os.access(path, os.X_OK)
    done = subprocess.run(["setpriv", "--reuid", str(uid), "--regid", str(gid), "--clear-groups",
                           "test", "-x", path], capture_output=True, timeout=WAIT)
    return done.returncode == 0


class WaylandSession(DesktopSession):
    """A DesktopSession without an X server: the compositor a subclass starts is the display."""

    def __init__(self, out_dir):
        self.uid, self.gid = session_identity()
        self.wayland_display = None
        super().__init__(out_dir)
        try:
            self._hand_over_folders()  # what the base wrote after the bus started
            self.start_compositor()
        except BaseException:
            self.close()
            raise

    def _start_x(self, screen):
        # No X server; the bus, started next, runs as the session's user and needs its folders.
        self._hand_over_folders()

    def _hand_over_folders(self):
        for folder, _, files in os.walk(self.root):
            os.chown(folder, self.uid, self.gid)
            for name in files:
                os.chown(os.path.join(folder, name), self.uid, self.gid)

    def _bus_connect_rule(self):
        # The test drives the session from its own (root) process.
        return '<allow user="root"/>' if self.uid != os.geteuid() else ""

    def identity(self):
        if self.uid == os.geteuid():
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def _base_env(self):
        env = super()._base_env()
        env.pop("DISPLAY", None)
        env["GDK_BACKEND"] = "wayland"
        env["XDG_SESSION_TYPE"] = "wayland"
        if self.wayland_display:
            env["WAYLAND_DISPLAY"] = self.wayland_display
        return env

    def user_file(self, path, text, mode=0o644):
        """Writes a file the session's processes own, creating its folders."""
        folder = os.path.dirname(path)
        os.makedirs(folder, exist_ok=True)
        top = folder
        while top != self.root and top.startswith(self.root):
            os.chown(top, self.uid, self.gid)
            top = os.path.dirname(top)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, mode)
        os.chown(path, self.uid, self.gid)
        return path

    def runnable(self, program):
        """`program`, or a copy of it inside the session when its user cannot reach the original
        (a build tree in root's home)."""
        if _reachable_by(self.uid, self.gid, program):
            return program
        copy = os.path.join(self.root, "bin", os.path.basename(program))
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copy2(program, copy)
        os.chown(os.path.dirname(copy), self.uid, self.gid)
        os.chown(copy, self.uid, self.gid)
        return copy

    def _wait_socket(self, proc, what):
        def socket():
            if proc.poll() is not None:
                raise RuntimeError("%s ended with %s before it took the display (see its log in %s)"
                                   % (what, proc.returncode, self.out_dir))
            names = [os.path.basename(p) for p in glob.glob(os.path.join(self.runtime_dir, "wayland-*"))
                     if not p.endswith(".lock")]
            return sorted(names)[0] if names else None

        name = wait_until(socket, WAIT)
        if not name:
            raise RuntimeError(what + " did not open a Wayland display")
        self.wayland_display = name

    def screenshot(self, path):
        raise NotImplementedError

    def start_compositor(self):
        raise NotImplementedError


class SwaySession(WaylandSession):
    """sway on its headless backend with waybar as its bar: waybar's tray module is a real
    StatusNotifierHost and brings its own StatusNotifierWatcher."""

    def start_compositor(self):
        require("sway", "swaymsg", "waybar", "grim")
        bar = self.user_file(os.path.join(self.config_home, "waybar", "config"), json.dumps({
            "layer": "top", "position": "top", "height": 30,
            "modules-left": ["sway/workspaces"], "modules-right": ["tray"],
            "tray": {"icon-size": 22, "spacing": 8}}))
        style = self.user_file(os.path.join(self.config_home, "waybar", "style.css"),
                               "window#waybar { background: #2b303b; color: #ffffff; }\n")
        # Floating: a tiling layout would give the window the whole screen and no size of its own.
        config = self.user_file(os.path.join(self.config_home, "sway", "config"),
                                "output HEADLESS-1 resolution %dx%d position 0 0\n" % SCREEN +
                                "for_window [app_id=\".*\"] floating enable\n")
        self.sway = self.launch(["sway", "-c", config], name="sway", WLR_BACKENDS="headless",
                                WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        self._wait_socket(self.sway, "sway")
        found = wait_until(lambda: glob.glob(os.path.join(self.runtime_dir, "sway-ipc.*.sock")), WAIT)
        if not found:
            raise RuntimeError("sway opened no IPC socket")
        self.swaysock = found[0]
        # Started by the test rather than from sway's bar block, so that its output has a log.
        self.waybar = self.launch(["waybar", "-c", bar, "-s", style], name="waybar", SWAYSOCK=self.swaysock)

    def swaymsg(self, *args, kind="command"):
        done = subprocess.run(["swaymsg", "-s", self.swaysock, "-r", "-t", kind, *args],
                              capture_output=True, text=True, timeout=WAIT)
        if done.returncode != 0:
            raise RuntimeError("swaymsg %s: %s%s" % (" ".join(args), done.stdout, done.stderr))
        return json.loads(done.stdout)

    def views(self, pid):
        """sway's nodes of the windows of process `pid` that are on screen (a hidden window has no
        node)."""
        found = []

        def walk(node):
            if node.get("pid") == pid and node.get("type") in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg(kind="get_tree"))
        return found

    def screenshot(self, path, rect=None):
        argv = ["grim"]
        if rect:
            argv += ["-g", "%d,%d %dx%d" % (rect["x"], rect["y"], rect["width"], rect["height"])]
        subprocess.run(argv + [path], env=self.env(), capture_output=True, timeout=WAIT, check=True)
        return path


# A test-only GNOME Shell extension that turns on the Shell's unsafe mode: with it, the Shell's own
# Eval and Screenshot D-Bus methods answer a test (GNOME's test tooling uses the same switch). It
# adds no tray and no StatusNotifierWatcher.
DRIVER_UUID = "dravlen-e2e-driver@tests.invalid"
DRIVER_JS = """
let wasUnsafe = false;
function init() {}
function enable() { wasUnsafe = global.context.unsafe_mode; global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = wasUnsafe; }
"""


class GnomeShellSession(WaylandSession):
    """GNOME Shell as a headless Wayland compositor with one virtual monitor, and no tray: no
    StatusNotifierWatcher, no XEmbed manager (no X server at all)."""

    def start_compositor(self):
        require("gnome-shell")
        ext = os.path.join(self.data_home, "gnome-shell", "extensions", DRIVER_UUID)
        self.user_file(os.path.join(ext, "metadata.json"), json.dumps({
            "uuid": DRIVER_UUID, "name": "test driver", "description": "unsafe mode for tests",
            "shell-version": [self.shell_major()]}))
        self.user_file(os.path.join(ext, "extension.js"), DRIVER_JS)
        # The settings live in a throw-away key file instead of the user's dconf database.
        self.user_file(os.path.join(self.config_home, "glib-2.0", "settings", "keyfile"),
                       "[org/gnome/shell]\nenabled-extensions=['%s']\nwelcome-dialog-last-shown-version='999'\n"
                       % DRIVER_UUID)
        self.shell = self.launch(
            ["gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "%dx%d" % SCREEN],
            name="gnome-shell", GSETTINGS_BACKEND="keyfile",
            # Where systemd runs the Shell asks logind on the system bus for the session, and
            # fails to start without one; the private session bus stands in: no logind there.
            DBUS_SYSTEM_BUS_ADDRESS=self.bus_address)
        self._wait_socket(self.shell, "GNOME Shell")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        if not wait_until(lambda: self._eval_ready(), WAIT):
            raise RuntimeError("GNOME Shell's Eval did not answer (the test extension did not load)")
        # The Shell opens on the overview; a user's first window shows on the desktop.
        wait_until(lambda: self.eval("Main.layoutManager._startingUp === false"), WAIT)
        self.eval("Main.overview.hide(); true")

    @staticmethod
    def shell_major():
        done = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True, timeout=WAIT)
        return done.stdout.split()[-1].split(".")[0]

    def _eval_ready(self):
        if self.shell.poll() is not None:
            raise RuntimeError("GNOME Shell ended with %s (see its log)" % self.shell.returncode)
        try:
            return self.eval("true") is True
        except RuntimeError:
            return False

    def call(self, name, path, iface, method, args, reply_type):
        return self.bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply_type),
                                  Gio.DBusCallFlags.NONE, WAIT * 1000, None)

    def eval(self, code):
        """Runs JavaScript in the Shell; returns its JSON result."""
        try:
            reply = self.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                              GLib.Variant("(s)", (code,)), "(bs)")
        except GLib.Error as e:
            raise RuntimeError(str(e))
        ok, result = reply.unpack()
        if not ok:
            raise RuntimeError("Eval failed: " + result)
        return json.loads(result) if result else None

    def screenshot(self, path):
        # The Shell writes the file as the session's user.
        shot = os.path.join(self.root, "shot.png")
        self.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                      "Screenshot", GLib.Variant("(bbs)", (False, False, shot)), "(bs)")
        # Opaque, as grim's and X's captures are: the page readers compare plain RGB colours.
        subprocess.run(["convert", shot, "-alpha", "off", path], capture_output=True, timeout=WAIT, check=True)
        os.unlink(shot)
        return path

    def close(self):
        bus = getattr(self, "bus", None)
        if bus is not None:
            bus.close_sync(None)
            self.bus = None
        super().close()


class WestonSession(WaylandSession):
    """weston 10's desktop shell with its panel, and no tray. Its headless backend has no seat,
    so nothing could click a window there: weston runs as a window of the session's Xvfb instead
    (its x11 backend, one output the size of the screen), and xdotool's clicks on that window
    reach the compositor as a pointer's. Observed through weston's debug scopes: the scene graph
    (where each view is) and the protocol log (what each client asked)."""

    OUTSIDE = 16

    def __init__(self, out_dir, screen=(1280, 800)):
        self.screen = screen
        super().__init__(out_dir)

    def _start_x(self, screen):
        # A strip right of weston's window: x11 backends learn of the pointer from its entering
        # their window, so each click first comes in from outside.
        DesktopSession._start_x(self, "%dx%dx24" % (self.screen[0] + self.OUTSIDE, self.screen[1]))
        self._hand_over_folders()

    def start_compositor(self):
        require("weston", "weston-debug", "weston-screenshooter", "xdotool")
        ini = self.user_file(os.path.join(self.config_home, "weston.ini"),
                             "[core]\nidle-time=0\n[shell]\nlocking=false\n")
        width, height = self.screen
        self.weston = self.launch(
            ["weston", "--backend=x11-backend.so", "--use-pixman", "--width=%d" % width, "--height=%d" % height,
             "--debug", "--config=" + ini, "--socket=wayland-dravlen"],
            name="weston", DISPLAY=self.display)
        self._wait_socket(self.weston, "weston")
        self.protocol_log = os.path.join(self.root, "protocol.log")
        self.launch(["weston-debug", "-o", self.protocol_log, "proto"], name="weston-debug")
        if not wait_until(lambda: os.path.exists(self.protocol_log), WAIT):
            raise RuntimeError("weston's protocol log did not start")

    def scene_graph(self):
        done = subprocess.run(["weston-debug", "scene-graph"], env=self.env(), capture_output=True, text=True,
                              timeout=WAIT)
        return done.stdout

    def views(self, pid):
        """The views of process `pid` that weston shows: [{"title", "layer", "surface": (x0, y0,
        x1, y1), "window": (x0, y0, x1, y1)}]. A minimised or unmapped toplevel has none; "window"
        is the part GTK marks opaque, its window without the shadows."""
        found, layer, view = [], None, None
        for line in self.scene_graph().splitlines():
            text = line.strip()
            m = re.match(r"Layer (\d+)", text)
            if m:
                layer = int(m.group(1))
                continue
            if text.startswith("View "):
                m = re.match(r"View \d+ \(role xdg_toplevel, PID (\d+),.*top-level window '([^']*)'", text)
                view = {"title": m.group(2), "layer": layer} if m and int(m.group(1)) == pid else None
                if view:
                    found.append(view)
                continue
            m = re.match(r"\[?(position|opaque): \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)", text)
            if m and view is not None:
                box = tuple(int(v) for v in m.groups()[1:])
                if m.group(1) == "position":
                    view["surface"] = box
                elif "window" not in view:
                    view["window"] = box
        return found

    def requests(self, pattern):
        """The protocol log's requests whose text matches `pattern` (a regular expression)."""
        try:
            with open(self.protocol_log, encoding="utf-8", errors="replace") as f:
                return [line for line in f if " rq " in line and re.search(pattern, line)]
        except FileNotFoundError:
            return []

    def _pointer(self, *steps):
        env = {"DISPLAY": self.display, "PATH": "/usr/bin:/bin"}
        outside = self.screen[0] + self.OUTSIDE // 2
        for argv in (["mousemove", str(outside), "10"],) + steps:
            subprocess.run(["xdotool", *argv], env=env, capture_output=True, timeout=WAIT, check=True)

    def click(self, x, y):
        """A primary-button click at (x, y) on weston's output."""
        self._pointer(["mousemove", str(x), str(y)], ["click", "1"])

    def drag(self, x, y, to_x, to_y):
        """The primary button pressed at (x, y), moved to (to_x, to_y) and let go there."""
        self._pointer(["mousemove", str(x), str(y)], ["mousedown", "1"], ["mousemove", str((x + to_x) // 2),
                      str((y + to_y) // 2)], ["mousemove", str(to_x), str(to_y)], ["mouseup", "1"])

    def screenshot(self, path):
        """weston's own capture of its output (the screenshooter the debug switch allows)."""
        before = set(os.listdir(self.home))
        subprocess.run(["weston-screenshooter"], env=self.env(), cwd=self.home, capture_output=True, timeout=WAIT,
                       **self.identity())
        shot = wait_until(lambda: [n for n in os.listdir(self.home) if n.endswith(".png") and n not in before], WAIT)
        if not shot:
            raise RuntimeError("weston's screenshooter wrote no picture")
        subprocess.run(["convert", os.path.join(self.home, shot[0]), "-alpha", "off", path], capture_output=True,
                       timeout=WAIT, check=True)
        os.unlink(os.path.join(self.home, shot[0]))
        return path

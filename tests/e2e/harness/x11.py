"""Observing and driving windows from outside, as a user would: titles, map state, geometry,
clicks and screenshots through the X server (xdotool, xprop, xwininfo, ImageMagick's import)."""

import ctypes
import ctypes.util
import os
import re
import subprocess
import time

from .session import WAIT, wait_until


class X11:
    def __init__(self, env):
        self.env = env

    def _run(self, *argv, timeout=WAIT):
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        return done.stdout if done.returncode == 0 else ""

    def windows_of(self, pid, visible_only=True):
        args = ["xdotool", "search"]
        if visible_only:
            args.append("--onlyvisible")
        out = self._run(*args, "--pid", str(pid))
        return [int(w) for w in out.split()]

    def titled_windows(self, pid, title, visible_only=True):
        return [w for w in self.windows_of(pid, visible_only) if self.title(w) == title]

    def main_window(self, pid, title):
        """The program's window titled `title`, mapped or not, or None. GDK's 10x10 client
        leader carries the same title and is never mapped; the real window is the larger one."""
        sized = []
        for w in self.titled_windows(pid, title, visible_only=False):
            info = self.info(w)
            area = info.get("width", 0) * info.get("height", 0)
            if area > 100:
                sized.append((area, w))
        return max(sized)[1] if sized else None

    def geometry(self, wid):
        """(x, y, width, height) of the window's own area, frame left out."""
        info = self.info(wid)
        return (info.get("x"), info.get("y"), info.get("width"), info.get("height"))

    def frame(self, wid):
        """(left, right, top, bottom) of the frame the window manager draws (_NET_FRAME_EXTENTS)."""
        out = self._run("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS")
        numbers = [int(v) for v in out.split("=")[-1].split(",")] if "=" in out else []
        return tuple(numbers) if len(numbers) == 4 else (0, 0, 0, 0)

    def place(self, wid, x, y, width, height):
        """Resizes and moves the window as a user dragging its edge and title bar would."""
        self._run("xdotool", "windowsize", str(wid), str(width), str(height))
        self._run("xdotool", "windowmove", str(wid), str(x), str(y))

    def maximized(self, wid):
        return {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"} <= self.wm_state(wid)

    def title(self, wid):
        out = self._run("xprop", "-id", str(wid), "_NET_WM_NAME")
        m = re.search(r'= "(.*)"', out)
        if m:
            return m.group(1)
        out = self._run("xprop", "-id", str(wid), "WM_NAME")
        m = re.search(r'= "(.*)"', out)
        return m.group(1) if m else None

    def info(self, wid):
        out = self._run("xwininfo", "-id", str(wid))
        fields = {}
        for key, name in (("Absolute upper-left X", "x"), ("Absolute upper-left Y", "y"),
                          ("Width", "width"), ("Height", "height")):
            m = re.search(r"%s:\s+(-?\d+)" % key, out)
            if m:
                fields[name] = int(m.group(1))
        m = re.search(r"Map State:\s+(\w+)", out)
        fields["map_state"] = m.group(1) if m else None
        return fields

    def icon_sizes(self, wid):
        """The (width, height) of each image in the window's _NET_WM_ICON."""
        out = self._run("xprop", "-id", str(wid), "_NET_WM_ICON", timeout=WAIT)
        return [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", out)]

    def wm_class(self, wid):
        out = self._run("xprop", "-id", str(wid), "WM_CLASS")
        return re.findall(r'"([^"]*)"', out)

    def click(self, wid, x, y, modifiers=()):
        """Primary-button click at (x, y) inside the window, holding the given keys."""
        self._run("xdotool", "mousemove", "--window", str(wid), str(x), str(y))
        for key in modifiers:
            self._run("xdotool", "keydown", key)
        self._run("xdotool", "click", "1")
        for key in reversed(modifiers):
            self._run("xdotool", "keyup", key)

    def click_in_place(self):
        """Primary-button click where the pointer already is: no move of the pointer first."""
        self._run("xdotool", "click", "1")

    def _client_message(self, wid, message_type, data, to_root=False):
        """Sends a 32-bit ClientMessage about window `wid` through libX11: to the window itself,
        or to the root window where the window manager listens. `data` holds atom names (str) or
        numbers, at most five."""
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        dpy = x.XOpenDisplay(self.env["DISPLAY"].encode())
        if not dpy:
            raise RuntimeError("cannot open the display")
        try:
            event = Event()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = wid
            event.xclient.message_type = x.XInternAtom(dpy, message_type.encode(), 0)
            event.xclient.format = 32
            for i, value in enumerate(data):
                event.xclient.data[i] = x.XInternAtom(dpy, value.encode(), 0) if isinstance(value, str) else value
            if to_root:
                mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
                x.XSendEvent(dpy, x.XDefaultRootWindow(dpy), 0, mask, ctypes.byref(event))
            else:
                x.XSendEvent(dpy, wid, 0, 0, ctypes.byref(event))
            x.XFlush(dpy)
        finally:
            x.XCloseDisplay(dpy)

    def request_close(self, wid):
        """Asks the window to close as a window manager does (WM_DELETE_WINDOW): the toolkit turns
        it into a close request the program may refuse. (xdotool's windowclose destroys the window
        instead, which no user action does.)"""
        self._client_message(wid, "WM_PROTOCOLS", ["WM_DELETE_WINDOW", 0])  # 0: CurrentTime

    def wm_state(self, wid):
        """The window manager's states of the window (_NET_WM_STATE), e.g. {"MAXIMIZED_VERT"}."""
        out = self._run("xprop", "-id", str(wid), "_NET_WM_STATE")
        return set(re.findall(r"_NET_WM_STATE_(\w+)", out))

    def set_maximized(self, wid, on):
        """Asks the window manager to maximise the window or to give it back its normal size, as
        its title-bar button does (a _NET_WM_STATE message to the root window)."""
        # 1/0: _NET_WM_STATE_ADD/_REMOVE; the last 1 marks a normal application's request.
        self._client_message(wid, "_NET_WM_STATE", [1 if on else 0, "_NET_WM_STATE_MAXIMIZED_VERT",
                                                    "_NET_WM_STATE_MAXIMIZED_HORZ", 1], to_root=True)

    def screenshot(self, path, wid=None):
        """The screen, or the part of it that a window covers. Taken from the root window: the
        web view draws through the compositor, which a capture of the window alone can miss."""
        argv = ["import", "-window", "root"]
        if wid:
            g = self.info(wid)
            argv += ["-crop", "%dx%d+%d+%d" % (g["width"], g["height"], g["x"], g["y"]), "+repage"]
        subprocess.run(argv + [path], env=self.env, capture_output=True, timeout=WAIT)
        return path

    @staticmethod
    def colours(path):
        done = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True, text=True, timeout=WAIT)
        try:
            return int(done.stdout.strip())
        except ValueError:
            return 0

    def painted_screenshot(self, path, wid=None, timeout=WAIT):
        """A screenshot once something is drawn: the web view paints its first frame a moment
        after the window maps. Returns the number of colours in the last capture."""
        deadline = time.monotonic() + timeout
        while True:
            self.screenshot(path, wid)
            count = self.colours(path)
            if count > 1 or time.monotonic() >= deadline:
                return count
            time.sleep(0.25)


# xev's report of a ClientMessage: the window it is about and its type's name.
_CLIENT_MESSAGE = re.compile(r"ClientMessage event, serial \d+, synthetic \w+, window (0x[0-9a-f]+),\s+"
                             r"message_type 0x[0-9a-f]+ \(([A-Za-z0-9_]+)\)")
_MARK = "DRAVLEN_E2E_MARK"


class RootMessages:
    """The ClientMessages that clients send to the root window, where the window manager takes
    requests (EWMH: _NET_ACTIVE_WINDOW asks it to activate a window), as xev sees them. Read in
    spans between marks of the test's own, so that a span holds everything sent before its end."""

    def __init__(self, session, x11, name="root-messages"):
        self.x11 = x11
        self.log = os.path.join(session.out_dir, name + ".log")
        self.marks = 0
        self.read = 0
        session.launch(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"], name=name)
        # xev listens only once it has selected the root window's events: marks until one is seen.
        if not wait_until(lambda: self._mark(wait=1), WAIT):
            raise RuntimeError("xev reported nothing sent to the root window (see %s)" % self.log)
        self.span()

    def _messages(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return [(int(w, 16), kind) for w, kind in _CLIENT_MESSAGE.findall(f.read())]
        except FileNotFoundError:
            return []

    def _mark(self, wait=WAIT):
        self.marks += 1
        mark = (self.marks, _MARK)
        self.x11._client_message(self.marks, _MARK, [], to_root=True)
        seen = wait_until(lambda: mark in self._messages(), wait)
        return bool(seen)

    def span(self):
        """What was sent to the root window since the last span, marks left out."""
        if not self._mark():
            raise RuntimeError("xev stopped reporting (see %s)" % self.log)
        messages = self._messages()
        end = messages.index((self.marks, _MARK))
        span = [m for m in messages[self.read:end] if m[1] != _MARK]
        self.read = end + 1
        return span

    def activations(self, wid):
        """How many times the window manager was asked to activate `wid` since the last span."""
        return sum(1 for w, kind in self.span() if w == wid and kind == "_NET_ACTIVE_WINDOW")

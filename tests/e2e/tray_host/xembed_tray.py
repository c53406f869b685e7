#!/usr/bin/python3
"""Stand-in XEmbed system tray (the freedesktop.org system tray protocol) for the X display in
DISPLAY: it takes the _NET_SYSTEM_TRAY_S<n> selection, announces itself, docks every icon that asks
into a visible strip at the top-left of the screen, and records one JSON line per observation in
the file given as the only argument: "ready", "docked" (icon window id), "undocked".

Written against libX11 through ctypes so it needs nothing beyond the X libraries already present.
Ends on SIGTERM.
"""

import ctypes
import ctypes.util
import json
import select
import signal
import sys

X = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong

ClientMessage, DestroyNotify, UnmapNotify, ReparentNotify = 33, 17, 18, 21
StructureNotifyMask = 1 << 17
SubstructureNotifyMask = 1 << 19
CurrentTime = 0
SYSTEM_TRAY_REQUEST_DOCK = 0
XEMBED_EMBEDDED_NOTIFY = 0
ICON_SIZE = 24


class ClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class WindowChangeEvent(ctypes.Structure):
    """The common head of DestroyNotify, UnmapNotify and ReparentNotify."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", Window), ("window", Window), ("parent", Window)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessageEvent), ("change", WindowChangeEvent),
                ("pad", ctypes.c_long * 24)]


X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultScreen.argtypes = [ctypes.c_void_p]
X.XRootWindow.restype = Window
X.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XInternAtom.restype = Atom
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XCreateSimpleWindow.restype = Window
X.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
X.XSetSelectionOwner.argtypes = [ctypes.c_void_p, Atom, Window, ctypes.c_ulong]
X.XGetSelectionOwner.restype = Window
X.XGetSelectionOwner.argtypes = [ctypes.c_void_p, Atom]
X.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
X.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
X.XReparentWindow.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int]
X.XMoveResizeWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
X.XMapWindow.argtypes = [ctypes.c_void_p, Window]
X.XMapRaised.argtypes = [ctypes.c_void_p, Window]
X.XFlush.argtypes = [ctypes.c_void_p]
X.XPending.argtypes = [ctypes.c_void_p]
X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
X.XConnectionNumber.argtypes = [ctypes.c_void_p]


def client_message(window, message_type, data):
    ev = XEvent()
    ev.client.type = ClientMessage
    ev.client.window = window
    ev.client.message_type = message_type
    ev.client.format = 32
    for i, v in enumerate(data):
        ev.client.l[i] = v
    return ev


def main(path):
    out = open(path, "a", buffering=1)

    def record(entry):
        out.write(json.dumps(entry) + "\n")

    dpy = X.XOpenDisplay(None)
    if not dpy:
        raise SystemExit("cannot open the display")
    screen = X.XDefaultScreen(dpy)
    root = X.XRootWindow(dpy, screen)
    selection = X.XInternAtom(dpy, b"_NET_SYSTEM_TRAY_S%d" % screen, False)
    manager = X.XInternAtom(dpy, b"MANAGER", False)
    opcode = X.XInternAtom(dpy, b"_NET_SYSTEM_TRAY_OPCODE", False)
    xembed = X.XInternAtom(dpy, b"_XEMBED", False)

    strip = X.XCreateSimpleWindow(dpy, root, 0, 0, ICON_SIZE * 8, ICON_SIZE, 0, 0, 0xffffff)
    X.XSelectInput(dpy, strip, SubstructureNotifyMask | StructureNotifyMask)
    X.XMapRaised(dpy, strip)
    X.XSetSelectionOwner(dpy, selection, strip, CurrentTime)
    if X.XGetSelectionOwner(dpy, selection) != strip:
        raise SystemExit("another system tray owns the selection")
    ev = client_message(root, manager, [CurrentTime, selection, strip, 0, 0])
    X.XSendEvent(dpy, root, False, StructureNotifyMask, ctypes.byref(ev))
    X.XFlush(dpy)
    record({"kind": "ready", "strip": strip})

    docked = []
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    fd = X.XConnectionNumber(dpy)
    event = XEvent()
    while not stop:
        while X.XPending(dpy):
            X.XNextEvent(dpy, ctypes.byref(event))
            if event.type == ClientMessage and event.client.message_type == opcode \
                    and event.client.l[1] == SYSTEM_TRAY_REQUEST_DOCK:
                icon = event.client.l[2] & 0xffffffff
                X.XSelectInput(dpy, icon, StructureNotifyMask)
                X.XReparentWindow(dpy, icon, strip, ICON_SIZE * len(docked), 0)
                X.XMoveResizeWindow(dpy, icon, ICON_SIZE * len(docked), 0, ICON_SIZE, ICON_SIZE)
                X.XMapRaised(dpy, icon)
                notify = client_message(icon, xembed, [CurrentTime, XEMBED_EMBEDDED_NOTIFY, 0, strip, 0])
                X.XSendEvent(dpy, icon, False, 0, ctypes.byref(notify))
                X.XFlush(dpy)
                docked.append(icon)
                record({"kind": "docked", "window": icon})
            elif event.type in (DestroyNotify, UnmapNotify, ReparentNotify):
                w = event.change.window
                gone = event.type == DestroyNotify or (event.type == ReparentNotify and event.change.parent != strip)
                if event.type == UnmapNotify and w in docked:
                    record({"kind": "unmapped", "window": w})
                if gone and w in docked:
                    docked.remove(w)
                    record({"kind": "undocked", "window": w})
        try:
            select.select([fd], [], [], 0.2)
        except InterruptedError:
            pass


if __name__ == "__main__":
    main(sys.argv[1])

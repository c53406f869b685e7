"""What a window manager's close button does: a WM_DELETE_WINDOW message to the window, which the
toolkit turns into a close request the program may refuse. (xdotool's windowclose destroys the
window instead, which no user action does.)"""

import ctypes
import ctypes.util

_X = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
_X.XOpenDisplay.restype = ctypes.c_void_p
_X.XOpenDisplay.argtypes = [ctypes.c_char_p]
_X.XInternAtom.restype = ctypes.c_ulong
_X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_X.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_X.XFlush.argtypes = [ctypes.c_void_p]
_X.XCloseDisplay.argtypes = [ctypes.c_void_p]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def request_close(display, window):
    dpy = _X.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("cannot open display %s" % display)
    try:
        ev = _ClientMessage()
        ev.type = 33  # ClientMessage
        ev.window = window
        ev.message_type = _X.XInternAtom(dpy, b"WM_PROTOCOLS", False)
        ev.format = 32
        ev.l[0] = _X.XInternAtom(dpy, b"WM_DELETE_WINDOW", False)
        ev.l[1] = 0  # CurrentTime
        _X.XSendEvent(dpy, window, False, 0, ctypes.byref(ev))
        _X.XFlush(dpy)
    finally:
        _X.XCloseDisplay(dpy)

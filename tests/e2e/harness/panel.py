#!/usr/bin/python3
"""A desktop panel along the bottom edge of the screen, as XFCE's or LXDE's: a dock window that
reserves its height through _NET_WM_STRUT_PARTIAL, so the window manager leaves it out of the
work area it places and maximises windows in (EWMH, "_NET_WM_STRUT_PARTIAL",
https://specifications.freedesktop.org/wm-spec/latest/ar01s05.html#id-1.6.14).

Usage: panel.py <height in pixels> <file written once the work area excludes the panel>
"""

import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401


def main():
    height = int(sys.argv[1])
    ready = sys.argv[2]
    geometry = Gdk.Display.get_default().get_monitor(0).get_geometry()
    width, screen_height = geometry.width, geometry.height
    win = Gtk.Window(type=Gtk.WindowType.TOPLEVEL, title="panel")
    win.set_type_hint(Gdk.WindowTypeHint.DOCK)
    win.set_decorated(False)
    win.set_default_size(width, height)
    win.move(0, screen_height - height)
    win.realize()
    xid = str(win.get_window().get_xid())
    # left, right, top, bottom, then start/end pairs of each; only the bottom is reserved.
    strut = [0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1]
    for name, values in (("_NET_WM_STRUT_PARTIAL", strut), ("_NET_WM_STRUT", strut[:4])):
        subprocess.run(["xprop", "-id", xid, "-f", name, "32c", "-set", name, ",".join(map(str, values))], check=True)
    win.show_all()

    def reserved():
        monitor = Gdk.Display.get_default().get_monitor(0)
        area = monitor.get_workarea()
        if area.height <= screen_height - height:
            with open(ready, "w", encoding="utf-8") as f:
                f.write("%d %d %d %d\n" % (area.x, area.y, area.width, area.height))
            return False
        return True

    GLib.timeout_add(100, reserved)
    Gtk.main()


if __name__ == "__main__":
    main()

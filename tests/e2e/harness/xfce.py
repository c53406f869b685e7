"""An XFCE desktop for end-to-end tests: xfwm4 and XFCE's panel with its notification area on the
session's X server and bus. The panel's systray plugin is a real StatusNotifierItem host and
owns the StatusNotifierWatcher; its settings come from xfconfd, started here because the
session's bus starts no services by itself."""

import os
import subprocess

from .session import WAIT, DesktopSession, SessionUnavailable, require, wait_until

XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"
WATCHER = "org.kde.StatusNotifierWatcher"
PANEL_HEIGHT = 32

# XFCE's own first-start layout keeps its panel along the top edge; this one holds only the
# notification area, so the program's item is the one icon the panel shows.
PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="%d"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
""" % PANEL_HEIGHT


class XfceSession(DesktopSession):
    def __init__(self, out_dir, screen="1600x1000x24"):
        require("xfwm4", "xfce4-panel", "xprop", "xdotool", "dbus-send")
        if not os.access(XFCONFD, os.X_OK):
            raise SessionUnavailable("not installed: xfconf (%s)" % XFCONFD)
        super().__init__(out_dir, screen=screen)
        try:
            self._start_desktop()
        except BaseException:
            self.close()
            raise

    def _start_desktop(self):
        channels = os.path.join(self.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channels)
        with open(os.path.join(channels, "xfce4-panel.xml"), "w", encoding="utf-8") as f:
            f.write(PANEL_XML)
        self.launch([XFCONFD], name="xfconfd")
        if not wait_until(lambda: self.name_has_owner("org.xfce.Xfconf"), WAIT):
            raise RuntimeError("xfconfd did not take its bus name")
        # Without a compositor: the window manager's placement, frames and maximising are what
        # the tests look at, and screenshots come from the X server either way.
        self.window_manager = self.launch(["xfwm4", "--compositor=off", "--sm-client-disable"], name="xfwm4")
        if not wait_until(self._managed, WAIT):
            raise RuntimeError("xfwm4 did not take the screen (see its log in %s)" % self.out_dir)
        self.panel = self.launch(["xfce4-panel", "--sm-client-disable"], name="xfce4-panel")
        if not wait_until(lambda: self.name_has_owner(WATCHER) and self.work_area()[1] >= PANEL_HEIGHT, WAIT):
            raise RuntimeError("the panel did not host a tray and reserve its edge (see its log in %s)" % self.out_dir)

    def _x(self, *argv):
        done = subprocess.run(argv, env=self.env(), capture_output=True, text=True, timeout=WAIT)
        return done.stdout if done.returncode == 0 else ""

    def _managed(self):
        if self.window_manager.poll() is not None:
            raise RuntimeError("xfwm4 ended with %s (see its log in %s)" % (self.window_manager.returncode, self.out_dir))
        return "window id #" in self._x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")

    def name_has_owner(self, name):
        out = self._x("dbus-send", "--bus=" + self.bus_address, "--print-reply", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name)
        return "boolean true" in out

    def work_area(self):
        """(x, y, width, height) of the desktop's work area as the window manager announces it."""
        out = self._x("xprop", "-root", "_NET_WORKAREA")
        numbers = [int(v) for v in out.split("=", 1)[-1].replace(",", " ").split()] if "=" in out else []
        return tuple(numbers[:4]) if len(numbers) >= 4 else (0, 0, 0, 0)

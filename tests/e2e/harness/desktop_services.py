#!/usr/bin/python3
"""Stand-in desktop services on the private session bus: a notification server that records each
Notify call and, when the test clicks one (its Click method), answers as a server does after a
click on a notification's body: ActivationToken, then ActionInvoked with "default", then
NotificationClosed (freedesktop.org Desktop Notifications 1.2, "Signals"); and a listener for
launcher badge updates (LauncherEntry). Every observation is one JSON line in the file given as the
first argument; "ready" comes first once the name is owned. The server says it reads markup in
bodies ("body-markup", as GNOME Shell and KDE Plasma do, see freedesktop.org Desktop
Notifications, "Markup") when the second argument is "body-markup".

Run by DesktopSession.start_desktop_services(); ends on SIGTERM."""

import json
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="com.dravlen.Test.Notifications">
    <method name="Click"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""


def main(path, capabilities):
    out = open(path, "a", buffering=1)
    loop = GLib.MainLoop()
    counter = [0]

    def record(entry):
        out.write(json.dumps(entry) + "\n")

    def on_call(conn, sender, obj, iface, method, params, invocation):
        if method == "Notify":
            app, _, icon, summary, body, actions, hints, timeout = params.unpack()
            counter[0] += 1
            record({"kind": "notify", "id": counter[0], "app": app, "icon": icon, "summary": summary, "body": body,
                    "actions": actions, "hints": {k: str(v) for k, v in hints.items()}})
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "Click":
            nid, token = params.unpack()
            path_, iface_ = "/org/freedesktop/Notifications", "org.freedesktop.Notifications"
            conn.emit_signal(None, path_, iface_, "ActivationToken", GLib.Variant("(us)", (nid, token)))
            conn.emit_signal(None, path_, iface_, "ActionInvoked", GLib.Variant("(us)", (nid, "default")))
            conn.emit_signal(None, path_, iface_, "NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "dravlen-e2e", "1", "1.2")))
        else:
            invocation.return_value(None)

    def on_launcher(conn, sender, path_, iface, signal_name, params):
        app_uri, props = params.unpack()
        record({"kind": "launcher", "path": path_, "app_uri": app_uri, "properties": props})

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for info in Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces:
        bus.register_object("/org/freedesktop/Notifications", info, on_call, None, None)
    bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                         Gio.DBusSignalFlags.NONE, on_launcher)

    def acquired(*_):
        record({"kind": "ready"})

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1], ["actions", "body"] + sys.argv[2:3])

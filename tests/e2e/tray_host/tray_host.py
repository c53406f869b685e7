#!/usr/bin/python3
"""Stand-in StatusNotifierWatcher and tray host on the private session bus.

It owns org.kde.StatusNotifierWatcher, accepts item registrations and records, one JSON line each
in the file given as the only argument: "ready" once the name is owned, "registered" (service,
sender, bus name and object path of the item), "unregistered" when an item's name goes away, and
"signal" for every NewTitle/NewToolTip/NewIcon/NewStatus an item sends and every signal of
its dbusmenu (ItemsPropertiesUpdated, LayoutUpdated), which tell a host to redraw the menu. Tests read the file and
talk to the items themselves through TrayClient (tray_client.py).

Run it with TrayClient.start_host(session); it ends on SIGTERM, which takes the watcher away.
"""

import json
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

ITEM_SIGNALS = ("NewTitle", "NewToolTip", "NewIcon", "NewStatus", "NewAttentionIcon", "NewOverlayIcon")


def main(path):
    out = open(path, "a", buffering=1)
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = {}  # service string -> name watch id

    def record(entry):
        out.write(json.dumps(entry) + "\n")

    def emit(name, value):
        bus.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", name,
                        GLib.Variant("(s)", (value,)))

    def on_call(conn, sender, obj, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # Items register either with a bus name (path is the default) or with an object path
            # (the bus name is the caller's).
            if service.startswith("/"):
                bus_name, object_path = sender, service
            else:
                bus_name, object_path = service, "/StatusNotifierItem"
            key = bus_name + object_path
            record({"kind": "registered", "service": service, "sender": sender,
                    "bus_name": bus_name, "path": object_path})
            if key not in items:
                def vanished(_conn, _name, key=key):
                    Gio.bus_unwatch_name(items.pop(key))
                    record({"kind": "unregistered", "service": key})
                    emit("StatusNotifierItemUnregistered", key)
                items[key] = Gio.bus_watch_name_on_connection(
                    bus, bus_name, Gio.BusNameWatcherFlags.NONE, None, vanished)
            emit("StatusNotifierItemRegistered", key)
            invocation.return_value(None)
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get(conn, sender, obj, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", list(items))
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_item_signal(conn, sender, path_, iface, name, params):
        record({"kind": "signal", "name": name, "sender": sender, "path": path_,
                "args": list(params.unpack()) if params is not None else []})

    info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
    bus.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)
    for iface in ("org.kde.StatusNotifierItem", "com.canonical.dbusmenu"):
        bus.signal_subscribe(None, iface, None, None, None, Gio.DBusSignalFlags.NONE, on_item_signal)

    def acquired(*_):
        record({"kind": "ready"})

    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1])
